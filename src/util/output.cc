/*
 * Writes results through stdio's buffer and diagnostics straight to descriptor 2; flushOut turns a
 * failed flush of standard output into FatalError.
 */
#include "util/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/error.h"

namespace kelpforge::util {

void printOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void printErr(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Other errors end the write silently without throwing.
      return;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void flushOut() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  int error = errno;
  std::clearerr(stdout);
  // The error flag is cleared first, so a later flush starts clean.
  if (error == EPIPE) return;
  throw FatalError(std::string("cannot write to standard output: ") + std::strerror(error));
}

}  // namespace kelpforge::util
