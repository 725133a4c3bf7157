#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/environment.h"

namespace kelpforge::driver {

// Every option and positional argument of one run, defaults filled in.
struct Settings {
  std::string root;
  std::string mirror = "https://dl-cdn.alpinelinux.org/alpine";
  std::string branch = "v3.21";
  std::string arch = "x86_64";
  std::string cc;
  std::string output;
  std::string nim = "nim";
  std::vector<std::string> repos = {"main", "community"};
  std::vector<std::string> libs;
  std::vector<std::string> args;
  std::vector<std::string> nimArgs;
  std::vector<std::string> pkgs;
  std::map<std::string, std::string> libMap;
  std::string keysDir;  // more trusted public keys
  bool noDeps = false;
  bool refresh = false;
  bool quiet = false;
  bool help = false;
  bool debug = false;
  bool dryRun = false;
  bool allowUntrusted = false;  // accept unsigned indexes and records without checksums
};

// `arguments` exclude the program name. Usage errors raise util::FatalError.
Settings parseSettings(const std::vector<std::string>& arguments,
                       const util::Environment& environment);

// <data dir>/kelpforge/sysroot, the data dir being $XDG_DATA_HOME or
// $HOME/.local/share.
std::string defaultRoot(const util::Environment& environment);

}  // namespace kelpforge::driver
