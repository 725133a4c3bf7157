#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace kelpforge::repo {

// Alpine's public signing keys, built in: (file name, PEM text).
const std::vector<std::pair<std::string_view, std::string_view>>& builtinKeys();

}  // namespace kelpforge::repo
