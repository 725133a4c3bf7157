#pragma once

#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kelpforge::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A scratch world for running the built binary: a private HOME, TMPDIR and
// working directory, and an environment that holds only what a test puts in
// it (plus PATH and the zig cache of the calling environment).
class Sandbox {
 public:
  Sandbox();

  const std::string& dir() const { return temp_.path(); }
  std::string operator/(const std::string& name) const { return temp_ / name; }

  // Runs the tool with `args` in `cwd` (default: the sandbox's work
  // directory) and collects both streams separately.
  ToolRun run(const std::vector<std::string>& args) const;
  // Runs any shell command line in the same environment.
  ToolRun shell(const std::string& commandLine) const;

  std::map<std::string, std::string> env;
  std::string cwd;

 private:
  TempDir temp_;
};

// Path of the kelpforge binary under test.
std::string toolPath();

// Path of a file below tests/fixtures.
std::string fixturePath(const std::string& name);

}  // namespace kelpforge::testing
