#include "index/closure.h"

#include <unordered_set>

#include "util/error.h"

namespace kelpforge::index {

namespace {

struct ClosureWalk {
  const PackageIndex& index;
  bool withDeps;
  std::unordered_set<std::string> visited;
  std::vector<Package> result;

  void visit(const std::string& dependency, const std::string& neededBy) {
    if (!dependency.empty() && dependency.front() == '!') return;
    std::string name = providerOf(index, dependency);
    if (name.empty()) {
      std::string message = "no package provides '" + std::string(stripVersion(dependency)) + "'";
      if (!neededBy.empty()) message += " (needed by " + neededBy + ")";
      throw util::FatalError(message);
    }
    if (!visited.insert(name).second) return;
    const Package* package = index.find(name);
    KF_CHECK(package != nullptr);
    if (withDeps) {
      for (const std::string& entry : package->depends) visit(entry, name);
    }
    result.push_back(*package);
  }
};

}  // namespace

std::string providerOf(const PackageIndex& index, std::string_view dependency) {
  std::string key(stripVersion(dependency));
  if (index.find(key) != nullptr) return key;
  auto provider = index.providers.find(key);
  return provider == index.providers.end() ? std::string() : provider->second;
}

std::vector<Package> closure(const PackageIndex& index, const std::vector<std::string>& names,
                             bool withDeps) {
  ClosureWalk walk{index, withDeps, {}, {}};
  for (const std::string& name : names) walk.visit(name, "");
  return std::move(walk.result);
}

}  // namespace kelpforge::index
