#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelpforge::index {

// One record of Alpine's index.
struct Package {
  std::string name;         // P
  std::string version;      // V
  std::string arch;         // A
  std::string description;  // T
  std::string origin;       // o
  std::string license;      // L
  int64_t size = 0;         // S, bytes of the package file; 0 when unreadable
  std::string checksum;     // C
  std::vector<std::string> depends;   // D, constraints kept as written
  std::vector<std::string> provides;  // p
  std::string repo;         // the repository whose index held the record
};

// The merged index: records in the order their names first appeared, with
// hash lookups by name and by provided name.
class PackageIndex {
 public:
  // Replaces a record of the same name in place, or appends.
  void put(Package package);
  const Package* find(std::string_view name) const;
  const std::vector<Package>& packages() const { return packages_; }
  size_t size() const { return packages_.size(); }

  // Provided name (version cut off) → package; every package provides itself.
  std::unordered_map<std::string, std::string> providers;

 private:
  std::vector<Package> packages_;
  std::unordered_map<std::string, size_t> positions_;
};

PackageIndex parseIndex(std::string_view text, const std::string& repo);

// Entries of `from` replace same-named entries of `into`.
void mergeIndex(PackageIndex& into, const PackageIndex& from);

// The part before the first '<', '=', '>' or '~'.
std::string_view stripVersion(std::string_view dependency);

}  // namespace kelpforge::index
