#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"

namespace kelpforge::sysroot {

std::string includeDir(const std::string& root);  // <root>/usr/include
std::string libDir(const std::string& root);      // <root>/usr/lib
std::string staticLibPath(const std::string& root, const std::string& name);  // <root>/usr/lib/lib<name>.a
bool hasStaticLib(const std::string& root, const std::string& name);

// Full paths of the *.a files in usr/lib, lib and usr/lib64, in bytewise order.
std::vector<std::string> staticArchives(const std::string& root);

// What the libs command prints.
std::string libsReport(const std::string& root);

void libs(const driver::Settings& settings);

}  // namespace kelpforge::sysroot
