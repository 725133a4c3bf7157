#pragma once

#include <string>
#include <vector>

#include "build/compiler.h"
#include "detect/detection.h"
#include "driver/settings.h"
#include "repo/repo_config.h"

namespace kelpforge::build {

// What one build produced.
struct BuildResult {
  detect::Detection detection;
  std::vector<std::string> installed;  // packages ensurePackages unpacked
  std::vector<std::string> command;    // the Nim build command
  std::string output;                  // the executable reported at the end
};

// Probe, install what the program needs, choose the compiler and compile
// (or stop before compiling on a dry run).
void build(const BuildOptions& opts, const repo::RepoConfig& config, const std::string& source,
           BuildResult& result);

// The build command: runs build() and reports the command or the executable.
void runBuild(const driver::Settings& settings, const repo::RepoConfig& config,
              const std::string& source);

// `source` without the extension of its last component ("src/app.nim" → "src/app").
std::string defaultOutput(const std::string& source);

}  // namespace kelpforge::build
