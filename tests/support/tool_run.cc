/*
 * Runs the built binary inside a throwaway directory tree for tests. The constructor makes home,
 * tmp and work directories and seeds env. run puts the binary path before the arguments and passes
 * the quoted line to shell, which runs it under /bin/sh with only env set and both streams
 * redirected to files.
 */
#include "tool_run.h"

#include <cstdlib>

#include "util/file.h"
#include "util/process.h"
#include "util/shell.h"

namespace kelpforge::testing {

std::string toolPath() { return KELPFORGE_BIN; }

std::string fixturePath(const std::string& name) {
  return std::string(KELPFORGE_FIXTURES) + "/" + name;
}

Sandbox::Sandbox() {
  util::makeDirectories(temp_ / "home");
  util::makeDirectories(temp_ / "tmp");
  util::makeDirectories(temp_ / "work");
  cwd = temp_ / "work";
  env["HOME"] = temp_ / "home";
  env["TMPDIR"] = temp_ / "tmp";
  // Copied only when set, so commands resolve through the caller's PATH and reuse its zig caches.
  for (const char* name : {"PATH", "ZIG_GLOBAL_CACHE_DIR", "ZIG_LOCAL_CACHE_DIR"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
}

ToolRun Sandbox::shell(const std::string& commandLine) const {
  std::vector<std::string> envArgs = {"env", "-i"};
  for (const auto& [name, value] : env) envArgs.push_back(name + "=" + value);
  // Each call overwrites these two files, so calls on one sandbox must not overlap.
  std::string out = temp_ / "stdout";
  std::string err = temp_ / "stderr";
  // Standard input is /dev/null, so a command that reads from it gets end of file instead of
  // waiting.
  std::string line = "cd " + util::shellQuote(cwd) + " && " + util::shellLine(envArgs) +
                     " /bin/sh -c " + util::shellQuote(commandLine) + " >" +
                     util::shellQuote(out) + " 2>" + util::shellQuote(err) + " </dev/null";
  ToolRun run;
  run.status = util::runCaptured(line).status;
  run.out = util::readFile(out);
  run.err = util::readFile(err);
  return run;
}

ToolRun Sandbox::run(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {toolPath()};
  command.insert(command.end(), args.begin(), args.end());
  return shell(util::shellLine(command));
}

}  // namespace kelpforge::testing
