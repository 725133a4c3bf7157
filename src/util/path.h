#pragma once

#include <string>
#include <string_view>

namespace kelpforge::util {

// Joins with a single "/": trailing slashes of the base are dropped and an
// empty base gives the bare name.
std::string joinPath(std::string_view base, std::string_view name);

// The last component: everything after the last "/" (empty for "dir/").
std::string_view baseName(std::string_view path);

// The directory holding the last component, after dropping trailing slashes;
// "." for a bare relative name, "/" for a name right below the root.
std::string parentDirectory(std::string_view path);

}  // namespace kelpforge::util
