#pragma once

#include "driver/settings.h"
#include "index/package_index.h"
#include "repo/repo_config.h"

namespace kelpforge::index {

// Packages whose name, or else description, holds `query` (already lower
// case), compared case-insensitively, as the lines `search` prints.
std::string searchResults(const PackageIndex& index, const std::string& query);

// The record lines `show` prints for one package.
std::string showText(const Package& package, const repo::RepoConfig& config);

// The search and show commands; `settings.args` are the words after the command.
void search(const driver::Settings& settings, const repo::RepoConfig& config);
void show(const driver::Settings& settings, const repo::RepoConfig& config);

}  // namespace kelpforge::index
