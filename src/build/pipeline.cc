/*
 * Runs one static Nim build: probe the source for C libraries, report them, install their Alpine
 * packages and any extra packages into the sysroot, pick a C compiler, then assemble the Nim
 * command and run it through the shell. build fills a caller-owned BuildResult as it goes. A dry
 * run stops before compiling, but its result still holds the detection, the installed packages,
 * the command and the output path. runBuild prints the command on a dry run; otherwise it prints
 * the executable's size and any run-time needs left in it.
 */
#include "build/pipeline.h"

#include "build/static_check.h"
#include "repo/package_fetch.h"
#include "util/error.h"
#include "util/file.h"
#include "util/output.h"
#include "util/path.h"
#include "util/process.h"
#include "util/shell.h"
#include "util/text.h"

namespace kelpforge::build {

using util::FatalError;

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";

void stage(const BuildOptions& opts, const std::string& line) {
  if (!opts.quiet) util::printErr(line + "\n");
}

std::string libraryReport(const detect::Detection& detection) {
  if (detection.needs.empty()) return "no external libraries needed\n";
  std::string text;
  for (const detect::LibraryNeed& need : detection.needs) {
    // One aligned row per need; a need without a package shows UNMAPPED, so the user sees which
    // library needs a --map.
    text += "  " + util::padRight(need.name, 14) + util::padRight(detect::howName(need.how), 8) +
            (need.package.empty() ? "UNMAPPED" : need.package) + "\n";
  }
  return text;
}

}  // namespace

std::string defaultOutput(const std::string& source) {
  std::string_view name = util::baseName(source);
  size_t dot = name.rfind('.');
  // A base name with no dot, or with only dots before its last dot (".nim", "..nim"), is kept
  // whole; "x/.hidden.nim" still becomes "x/.hidden", and "dir.d/app" is untouched.
  if (dot == std::string_view::npos || name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
    return source;
  }
  return source.substr(0, source.size() - (name.size() - dot));
}

void build(const BuildOptions& opts, const repo::RepoConfig& config, const std::string& source,
           BuildResult& result) {
  std::string_view fileName = util::baseName(source);
  if (!util::isRegularFile(source) || fileName.empty() || fileName == "." || fileName == "..") {
    throw FatalError("no such file: " + source);
  }
  stage(opts, "probing " + std::string(fileName) + " " + kEllipsis);
  result.detection = detect::detectLibraries(source, opts.nimArgs, opts.nim, opts.libMap);
  if (!opts.quiet) util::printErr(libraryReport(result.detection));
  if (!result.detection.unmapped.empty()) {
    // The hint names only the first unmapped library, and the build carries on regardless.
    stage(opts, "warning: no Alpine package known for: " + util::join(result.detection.unmapped, ", ") +
                    "\n         map it with --map " + result.detection.unmapped.front() +
                    "=<package>, or the link will fail");
  }

  std::vector<std::string> packages = detect::uniquePackages(result.detection.needs);
  packages.insert(packages.end(), opts.pkgs.begin(), opts.pkgs.end());
  result.installed = repo::ensurePackages(opts.root, config, packages);

  // The compiler is resolved even on a dry run, so a dry run without --cc still needs zig and
  // writes the wrapper.
  std::string cc = resolveCc(opts);
  result.command = nimCommand(opts, source, result.detection.needs, cc);
  result.output = opts.output.empty() ? defaultOutput(source) : opts.output;
  if (opts.dryRun) return;

  stage(opts, std::string("building ") + kEllipsis);
  util::flushOut();
  int status = 0;
  try {
    // A failure to start the shell and a non-zero exit end in the same error.
    status = util::runInherited(util::shellLine(result.command));
  } catch (const FatalError&) {
    status = -1;
  }
  if (status != 0) throw FatalError("the static build failed");
}

void runBuild(const driver::Settings& settings, const repo::RepoConfig& config,
              const std::string& source) {
  BuildOptions opts = toBuildOptions(settings);
  BuildResult result;
  build(opts, config, source, result);
  if (settings.dryRun) {
    util::printOut(util::shellLine(result.command) + "\n");
    return;
  }
  if (!settings.quiet) {
    int64_t size = util::regularFileSize(result.output).value_or(0);
    util::printErr("wrote " + result.output + " (" + util::kibText(size) + ", static)\n");
    std::vector<std::string> needs = runtimeNeeds(result.output);
    if (!needs.empty()) {
      util::printErr("warning: " + std::string(util::baseName(result.output)) +
                     " is not fully static: it needs " + util::join(needs, ", ") + "\n");
    }
  }
}

}  // namespace kelpforge::build
