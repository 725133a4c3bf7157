#pragma once

#include <string>

namespace kelpforge::driver {

// Prints "kelpforge: <message>" on standard error and exits with status 1.
[[noreturn]] void die(const std::string& message);

// The whole program: parses, dispatches, and turns every failure into one
// line and status 1. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace kelpforge::driver
