#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"
#include "index/package_index.h"

namespace kelpforge::sysroot {

// One row of the installed-package registry.
struct InstalledEntry {
  std::string name;
  std::string version;
  std::string repo;
};

// <root>/.kelpforge/installed.tsv
std::string registryPath(const std::string& root);

// The rows in file order; none when the file is missing. Lines may end in
// LF, CR LF or CR; blank, "#" and short lines are skipped.
std::vector<InstalledEntry> readInstalled(const std::string& root);

bool isInstalled(const std::string& root, const std::string& name);

// Replaces the registry with `entries`, sorted by name, atomically.
void writeInstalled(const std::string& root, const std::vector<InstalledEntry>& entries);

// Puts each package's row in place of any row of its name and writes the registry.
void recordInstalled(const std::string& root, const std::vector<index::Package>& packages);

// The list command.
void list(const driver::Settings& settings);

}  // namespace kelpforge::sysroot
