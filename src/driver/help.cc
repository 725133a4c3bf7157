/*
 * Holds the usage text that the driver prints for --help and for a run without a command. The text
 * mirrors other code by hand. The command words must match kCommands in driver.cc, and the option
 * names and short letters must match kOptions in settings.cc. The defaults quoted (branch, arch,
 * repositories, root location) must match the Settings fields and defaultRoot. A change to any of
 * those needs a matching edit here.
 */
#include "driver/help.h"

namespace kelpforge::driver {

// The string_view refers to a raw string literal with static storage, so it stays valid for the
// life of the program.
std::string_view helpText() {
  // Everything inside the raw literal is printed verbatim, indentation and line breaks included.
  // The closing delimiter on its own line supplies the final newline.
  return R"(kelpforge — fully static Nim binaries, dependencies and all

Usage:
  kelpforge <file.nim> [-- <nim args>]   Detect, fetch, build static
  kelpforge detect <file.nim>            Show what it needs, change nothing
  kelpforge add <pkg>...                 Put packages in the sysroot by hand
  kelpforge list                         Show what the sysroot holds
  kelpforge libs                         Show the sysroot's static libraries
  kelpforge search <text>                Search Alpine's index
  kelpforge show <pkg>                   Index record for one package
  kelpforge nimflags [-l lib]            Print nim flags for the sysroot
  kelpforge ccflags [-l lib]             Print cc/clang flags
  kelpforge nimcfg [-o file]             Write a nim.cfg fragment
  kelpforge zigcc [-o file]              Write a `zig cc -target …-musl` wrapper
  kelpforge env                          Shell exports (PKG_CONFIG_*, KELPFORGE_ROOT)
  kelpforge path                         Print the sysroot path
  kelpforge clean                        Remove the sysroot (cache is kept)

Build options:
  -o, --output <path>   Binary to write (default: the source's name)
  -d, --debug           Skip -d:release
  -n, --dry-run         Print the build command instead of running it
      --map <lib=pkg>   Map a library to an Alpine package (repeatable)
      --pkg <name>      Also install this package (repeatable)
      --cc <path>       Compiler to use instead of a generated zig wrapper
      --nim <path>      Nim executable (default: nim)

Sysroot options:
  -r, --root <dir>      Sysroot (default $XDG_DATA_HOME/kelpforge/sysroot)
  -b, --branch <ver>    Alpine branch (default v3.21; `edge` for rolling)
  -a, --arch <arch>     Target arch (default x86_64)
  -m, --mirror <url>    Mirror base URL
      --repo <names>    Comma-separated repositories (default main,community)
      --keys-dir <dir>  Also trust the public keys in this directory
      --allow-untrusted Skip signature checks (own, unsigned mirrors)
  -l, --lib <name>      Add -l<name> to emitted flags (repeatable)
      --no-deps         Do not pull dependencies (add only)
      --refresh         Re-fetch the index even if it is fresh
  -q, --quiet           No progress on stderr
  -h, --help            Show help

Everything after `--` goes to the Nim compiler, for both the probe and the
build, so conditional imports resolve the same way twice:

  kelpforge app.nim -- -d:ssl -d:danger

Indexes must be signed by a trusted key (Alpine's keys are built in) and
packages must match the checksums their index lists; --allow-untrusted
skips the signature check for mirrors of your own.
)";
}

}  // namespace kelpforge::driver
