#pragma once

#include <map>
#include <string>
#include <vector>

#include "detect/detection.h"
#include "driver/settings.h"

namespace kelpforge::build {

// What a build reads of the settings.
struct BuildOptions {
  std::string root;
  std::string cc;      // empty: a zig wrapper is written and used
  std::string output;  // empty: the Nim compiler's default
  std::string nim;
  std::string target;  // <arch>-linux-musl
  std::vector<std::string> nimArgs;
  std::map<std::string, std::string> libMap;
  std::vector<std::string> pkgs;
  bool release = true;
  bool dryRun = false;
  bool quiet = false;
};

BuildOptions toBuildOptions(const driver::Settings& settings);

// <parent of the sysroot>/zigcc-<target>
std::string zigWrapperPath(const BuildOptions& opts);

// --cc as given, or else the zig wrapper, written afresh; fails when zig is
// not on PATH either.
std::string resolveCc(const BuildOptions& opts);

// The Nim command of the build, one element per argument.
std::vector<std::string> nimCommand(const BuildOptions& opts, const std::string& source,
                                    const std::vector<detect::LibraryNeed>& needs,
                                    const std::string& cc);

}  // namespace kelpforge::build
