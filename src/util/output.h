#pragma once

#include <string_view>

namespace kelpforge::util {

// Results: buffered standard output, flushed before children run and at exit.
void printOut(std::string_view text);

// Progress, notices and errors: standard error, written at once.
void printErr(std::string_view text);

// Flushes standard output; raises FatalError when it could not be written
// (a reader that went away is not counted as a failure).
void flushOut();

}  // namespace kelpforge::util
