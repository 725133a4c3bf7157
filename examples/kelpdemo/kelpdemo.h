/* A tiny C library for kelpforge's demo and tests: linked statically from a
   package in the sysroot. */
#ifndef KELPDEMO_H
#define KELPDEMO_H

const char *kelpdemo_greeting(void);
int kelpdemo_add(int a, int b);

#endif
