#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::util {

// POSIX shell quoting: words made of safe characters stay bare, anything else
// goes in single quotes.
std::string shellQuote(std::string_view argument);

std::string shellLine(const std::vector<std::string>& arguments);

}  // namespace kelpforge::util
