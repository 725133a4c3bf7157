#pragma once

#include "apk_builder.h"

namespace kelpforge::testing {

// kelpdemo-static: libkelpdemo.a (built from examples/kelpdemo with the zig
// on PATH, once per test process) and its header, as an Alpine-shaped package.
const BuiltPackage& kelpdemoPackage();

// Path of a file below examples/.
std::string examplePath(const std::string& name);

}  // namespace kelpforge::testing
