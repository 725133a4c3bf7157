# Needs no C library beyond musl itself.
import std/[os, strutils]

let who = if paramCount() > 0: paramStr(1) else: "world"
echo "hello, ", who, " (", "static".toUpperAscii, ")"
