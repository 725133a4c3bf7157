#pragma once

#include <string>
#include <vector>

namespace kelpforge::build {

// What an executable needs at run time: its program interpreter and the
// shared libraries of its NEEDED entries. Empty for a fully static file, and
// for anything that is not a little-endian ELF file.
std::vector<std::string> runtimeNeeds(const std::string& path);

}  // namespace kelpforge::build
