#pragma once

#include <string>

namespace kelpforge::util {

struct CapturedRun {
  // Exit status, or 128 plus the signal number when a signal ended the child.
  int status = 0;
  // Standard output and standard error, interleaved as written.
  std::string output;
};

// Runs `commandLine` through /bin/sh -c with empty standard input and both
// output streams captured, and waits for it.
CapturedRun runCaptured(const std::string& commandLine);

// Runs `commandLine` through /bin/sh -c on the caller's terminal and returns
// its status as above.
int runInherited(const std::string& commandLine);

}  // namespace kelpforge::util
