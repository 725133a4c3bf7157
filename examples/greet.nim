# Links libkelpdemo, a C library that kelpforge installs from a package.
{.passL: "-lkelpdemo".}

proc kelpdemo_greeting(): cstring {.importc, header: "kelpdemo.h".}
proc kelpdemo_add(a, b: cint): cint {.importc, header: "kelpdemo.h".}

echo kelpdemo_greeting(), "; 2 + 3 = ", kelpdemo_add(2, 3)
