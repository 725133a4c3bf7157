/*
 * Reads the process environment once into a sorted map, which Environment then answers lookups
 * from.
 */
#include "util/environment.h"

extern char** environ;

namespace kelpforge::util {

Environment Environment::fromProcess() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Splits at the first '=', so "A=b=c" gives A with the value "b=c". Entries without '=' are
    // skipped, and emplace keeps the first of duplicate names.
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return Environment(std::move(variables));
}

std::optional<std::string> Environment::get(const std::string& name) const {
  auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

std::string Environment::valueOr(const std::string& name, const std::string& fallback) const {
  auto value = get(name);
  return value ? *value : fallback;
}

}  // namespace kelpforge::util
