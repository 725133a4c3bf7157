#pragma once

#include <stdexcept>
#include <string>

namespace kelpforge::util {

// The one kind of failure the tool reports to its user: a message without
// program prefix, printed once at the top level.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A broken assumption inside the program itself, not a user-facing failure.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// "<system text>\nAdditional info: <path>", the form every failed system call
// is reported in.
std::string osErrorMessage(int error, const std::string& path);

[[noreturn]] void throwOsError(int error, const std::string& path);

}  // namespace kelpforge::util
