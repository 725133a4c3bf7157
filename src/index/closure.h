#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/package_index.h"

namespace kelpforge::index {

// The package that satisfies `dependency` (constraint ignored): its own name
// first, then the provider map. Empty when nothing does.
std::string providerOf(const PackageIndex& index, std::string_view dependency);

// The packages needed for `names`, each once, dependencies before the
// packages that need them (depth-first post-order). Conflicts ("!name") are
// skipped; a dependency nothing provides raises FatalError.
std::vector<Package> closure(const PackageIndex& index, const std::vector<std::string>& names,
                             bool withDeps);

}  // namespace kelpforge::index
