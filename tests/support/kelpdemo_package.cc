/*
 * Builds the kelpdemo-static test package once per process. It compiles the example C source with
 * zig into a static archive inside a temporary directory, then packs that archive and the example
 * header into a package signed with the test key.
 */
#include "kelpdemo_package.h"

#include <stdexcept>

#include "temp_dir.h"
#include "util/file.h"
#include "util/process.h"
#include "util/shell.h"

namespace kelpforge::testing {

std::string examplePath(const std::string& name) {
  return std::string(KELPFORGE_EXAMPLES) + "/" + name;
}

const BuiltPackage& kelpdemoPackage() {
  // The function-local static runs the lambda only on first use, so later calls return the same
  // package without compiling again; if the lambda throws, the next call tries again.
  static const BuiltPackage package = [] {
    TempDir dir;
    std::string source = examplePath("kelpdemo/kelpdemo.c");
    util::CapturedRun run = util::runCaptured(
        "cd " + util::shellQuote(dir.path()) +
        " && zig cc -target x86_64-linux-musl -O2 -c " + util::shellQuote(source) +
        " -o kelpdemo.o && zig ar rcs libkelpdemo.a kelpdemo.o");
    // The captured compiler output goes into the exception so a failing toolchain shows its own
    // messages.
    if (run.status != 0) throw std::runtime_error("building libkelpdemo.a failed:\n" + run.output);
    PackageSpec spec;
    spec.name = "kelpdemo-static";
    spec.description = "kelpforge demo library (static library)";
    // Each directory entry comes before the entries it holds, and directory names end in a slash.
    spec.files = {TarEntry::directory("usr/"), TarEntry::directory("usr/lib/"),
                  TarEntry::directory("usr/include/"),
                  TarEntry::file("usr/lib/libkelpdemo.a", util::readFile(dir / "libkelpdemo.a")),
                  TarEntry::file("usr/include/kelpdemo.h",
                                 util::readFile(examplePath("kelpdemo/kelpdemo.h")))};
    return buildPackage(spec, &testSigningKey());
  }();
  return package;
}

}  // namespace kelpforge::testing
