#pragma once

#include <map>
#include <optional>
#include <string>

namespace kelpforge::util {

// A snapshot of environment variables. "Set but empty" and "unset" differ.
class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}

  static Environment fromProcess();

  std::optional<std::string> get(const std::string& name) const;
  // The value, or empty when unset.
  std::string valueOr(const std::string& name, const std::string& fallback = "") const;

 private:
  std::map<std::string, std::string> variables_;
};

}  // namespace kelpforge::util
