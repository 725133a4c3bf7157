/*
 * A constant greeting string and the sum of two integers.
 */
#include "kelpdemo.h"

const char *kelpdemo_greeting(void) { return "hello from libkelpdemo"; }

int kelpdemo_add(int a, int b) { return a + b; }
