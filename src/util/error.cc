/*
 * Builds the message text for failed system calls and throws it as a FatalError.
 */
#include "util/error.h"

#include <cstring>

namespace kelpforge::util {

std::string osErrorMessage(int error, const std::string& path) {
  const char* text = error != 0 ? std::strerror(error) : nullptr;
  // An error of 0 or an empty system text becomes "unknown OS error".
  std::string message = text != nullptr && *text != '\0' ? text : "unknown OS error";
  return message + "\nAdditional info: " + path;
}

void throwOsError(int error, const std::string& path) {
  throw FatalError(osErrorMessage(error, path));
}

}  // namespace kelpforge::util
