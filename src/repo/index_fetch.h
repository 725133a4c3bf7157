#pragma once

#include <string>
#include <vector>

#include "index/package_index.h"
#include "repo/repo_config.h"

namespace kelpforge::repo {

// Seconds a cached index archive stays fresh.
constexpr long kIndexFreshSeconds = 86400;

// cacheDir/branch/repo/arch: the index archive, its text and package files.
std::string repoCacheDir(const RepoConfig& config, const std::string& repo);

// True when `archive` is not a regular file or is older than a day.
bool isStale(const std::string& archive);

// The merged index of every configured repository, each fetched when stale
// (or always with `refresh`) and extracted when its text is missing.
index::PackageIndex loadIndex(const RepoConfig& config, bool refresh);

// Extracts the gzip-compressed tar `archive` (only `members`, or everything)
// into `dir`, leaving out package metadata; fails with "tar failed on <archive>".
void untar(const std::string& archive, const std::string& dir,
           const std::vector<std::string>& members);

// The shell command line untar runs.
std::string untarCommand(const std::string& archive, const std::string& dir,
                         const std::vector<std::string>& members);

}  // namespace kelpforge::repo
