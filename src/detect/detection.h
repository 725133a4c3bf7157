#pragma once

#include <map>
#include <string>
#include <vector>

#include "detect/probe.h"

namespace kelpforge::detect {

enum class NeedHow { Link, Dlopen };

const char* howName(NeedHow how);  // "link" or "dlopen"

// One C library a program needs and the Alpine package with its static form.
struct LibraryNeed {
  std::string name;
  NeedHow how = NeedHow::Link;
  std::string package;  // empty when no package is known
};

struct Detection {
  std::vector<LibraryNeed> needs;
  std::vector<std::string> unmapped;  // names of the needs without a package
  std::string probeDir;
};

using LibMap = std::map<std::string, std::string>;

// Libraries musl itself provides.
bool isSystemLib(const std::string& name);

// The built-in library → package table; empty when the name is unknown.
std::string knownPackage(const std::string& name);

// Drops system libraries and repeats, records how each library is needed and
// finds its package: --map first, then the built-in table.
Detection classify(const ProbeOutput& output, const LibMap& libMap);

Detection inspect(const std::string& probeDir, const LibMap& libMap);

Detection detectLibraries(const std::string& source, const std::vector<std::string>& nimArgs,
                          const std::string& nim, const LibMap& libMap);

// The non-empty packages of the needs, each once, in order of first appearance.
std::vector<std::string> uniquePackages(const std::vector<LibraryNeed>& needs);

// Run-time loaded libraries that have a package, to be linked statically instead.
std::vector<std::string> dynlibOverrides(const std::vector<LibraryNeed>& needs);

}  // namespace kelpforge::detect
