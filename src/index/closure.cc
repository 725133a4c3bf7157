/*
 * Resolves requested names into index records by a depth-first walk. providerOf maps a dependency
 * to a package name, and ClosureWalk recurses through depends lists when withDeps is set,
 * appending each package after its dependencies. The visited set is keyed on the record's own
 * name, so "D" and "so:libd.so.1" count as one package.
 */
#include "index/closure.h"

#include <unordered_set>

#include "util/error.h"

namespace kelpforge::index {

namespace {

struct ClosureWalk {
  const PackageIndex& index;
  bool withDeps;
  std::unordered_set<std::string_view> visited;  // names as the index holds them
  std::vector<Package> result;

  void visit(std::string_view dependency, std::string_view neededBy) {
    if (!dependency.empty() && dependency.front() == '!') return;
    const Package* package = index.find(providerOf(index, dependency));
    if (package == nullptr) {
      std::string message = "no package provides '" + std::string(stripVersion(dependency)) + "'";
      if (!neededBy.empty()) message += " (needed by " + std::string(neededBy) + ")";
      throw util::FatalError(message);
    }
    // The name is marked before recursing, and that ends cycles: in cycle1→cycle2→cycle1 the
    // second visit of cycle1 returns at once, so cycle2 comes first.
    if (!visited.insert(package->name).second) return;
    if (withDeps) {
      for (std::string_view entry : package->depends) visit(entry, package->name);
    }
    result.push_back(*package);
  }
};

}  // namespace

std::string providerOf(const PackageIndex& index, std::string_view dependency) {
  std::string_view key = stripVersion(dependency);
  if (index.find(key) != nullptr) return std::string(key);
  const std::string_view* provider = index.providers.find(key);
  return provider == nullptr ? std::string() : std::string(*provider);
}

std::vector<Package> closure(const PackageIndex& index, const std::vector<std::string>& names,
                             bool withDeps) {
  ClosureWalk walk{index, withDeps, {}, {}};
  for (const std::string& name : names) walk.visit(name, "");
  return std::move(walk.result);
}

}  // namespace kelpforge::index
