#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"
#include "util/environment.h"

namespace kelpforge::repo {

// Where packages come from and where downloads are kept, for one run.
struct RepoConfig {
  std::string mirror;
  std::string branch;
  std::string arch;
  std::vector<std::string> repos;
  std::string cacheDir;
  bool quiet = false;
  std::string keysDir;          // trusted beside Alpine's built-in keys
  bool allowUntrusted = false;  // skip index signatures; accept records without checksums
};

RepoConfig makeRepoConfig(const driver::Settings& settings, const util::Environment& environment);

// $XDG_CACHE_HOME/kelpforge, or $HOME/.cache/kelpforge.
std::string defaultCacheDir(const util::Environment& environment);

// One line on standard error unless quiet.
void progress(const RepoConfig& config, const std::string& message);

// Whether downloads draw a live progress line: not quiet, and standard error
// is a terminal.
bool wantsProgressLine(const RepoConfig& config);

// mirror/branch/repo/arch, concatenated as given.
std::string repoUrl(const RepoConfig& config, const std::string& repo);

}  // namespace kelpforge::repo
