/*
 * Turns driver settings into build options, then derives from them the C compiler and the Nim
 * command line. toBuildOptions fixes the target as <arch>-linux-musl. resolveCc returns --cc, or,
 * when zig is on PATH, writes a wrapper beside the sysroot and returns that. nimCommand passes the
 * chosen compiler to Nim as both the clang executable and the linker, so resolveCc has to run
 * first.
 */
#include "build/compiler.h"

#include <cstdlib>

#include "sysroot/flags.h"
#include "sysroot/generated.h"
#include "util/error.h"
#include "util/file.h"
#include "util/path.h"

namespace kelpforge::build {

namespace {

// Checks each PATH entry for a regular file named zig; empty entries are skipped rather than read
// as the current directory, and a directory named zig does not count.
bool zigOnPath() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && util::isRegularFile(util::joinPath(dir, "zig"))) return true;
    // The last entry has no colon after it, so it is checked above before giving up.
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

BuildOptions toBuildOptions(const driver::Settings& settings) {
  BuildOptions opts;
  opts.root = settings.root;
  opts.cc = settings.cc;
  opts.output = settings.output;
  opts.nim = settings.nim;
  opts.target = settings.arch + "-linux-musl";
  opts.nimArgs = settings.nimArgs;
  opts.libMap = settings.libMap;
  opts.pkgs = settings.pkgs;
  opts.release = !settings.debug;
  opts.dryRun = settings.dryRun;
  opts.quiet = settings.quiet;
  return opts;
}

std::string zigWrapperPath(const BuildOptions& opts) {
  return util::joinPath(util::parentDirectory(opts.root), "zigcc-" + opts.target);
}

std::string resolveCc(const BuildOptions& opts) {
  if (!opts.cc.empty()) return opts.cc;
  if (!zigOnPath()) {
    throw util::FatalError("no C compiler for musl: install zig (used as `zig cc -target " +
                           opts.target + "`) or pass --cc with a musl-targeting compiler");
  }
  std::string wrapper = zigWrapperPath(opts);
  sysroot::writeWrapper(wrapper, opts.target);
  return wrapper;
}

std::vector<std::string> nimCommand(const BuildOptions& opts, const std::string& source,
                                    const std::vector<detect::LibraryNeed>& needs,
                                    const std::string& cc) {
  std::vector<std::string> command = {opts.nim, "c"};
  if (opts.release) command.push_back("-d:release");
  command.insert(command.end(), opts.nimArgs.begin(), opts.nimArgs.end());
  command.push_back("--cc:clang");
  command.push_back("--clang.exe:" + cc);
  command.push_back("--clang.linkerexe:" + cc);
  // User nimArgs sit before the sysroot flags, and the output and source come last; the overrides
  // come only from dlopen needs that have a package.
  for (std::string& flag : sysroot::nimFlags(opts.root, detect::dynlibOverrides(needs), {})) {
    command.push_back(std::move(flag));
  }
  if (!opts.output.empty()) command.push_back("-o:" + opts.output);
  command.push_back(source);
  return command;
}

}  // namespace kelpforge::build
