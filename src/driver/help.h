#pragma once

#include <string_view>

namespace kelpforge::driver {

// The usage text printed for --help and for a run without a command.
std::string_view helpText();

}  // namespace kelpforge::driver
