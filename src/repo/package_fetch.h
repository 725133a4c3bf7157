#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"
#include "index/package_index.h"
#include "repo/repo_config.h"

namespace kelpforge::repo {

// "<name>-<version>.apk"; refuses names from the index that would not make
// one plain file name.
std::string packageFileName(const index::Package& package);

// The package file in the cache, downloaded unless a cached copy matches the
// index record; fails when what arrived does not match it.
std::string fetchPackage(const RepoConfig& config, const index::Package& package);

// Unpacks a package file into the sysroot.
void unpackPackage(const std::string& file, const std::string& root);

// Installs whatever of `names` the registry does not hold, with dependencies;
// returns the names of the packages unpacked, in order.
std::vector<std::string> ensurePackages(const std::string& root, const RepoConfig& config,
                                        const std::vector<std::string>& names);

// The add command.
void add(const driver::Settings& settings, const RepoConfig& config);

}  // namespace kelpforge::repo
