/*
 * Gives each test a unique scratch directory that is deleted with its contents on destruction;
 * writeTestFile creates a file's parent directories before writing it.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <stdexcept>

#include "util/file.h"
#include "util/path.h"

namespace kelpforge::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/kelpforge-test.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  try {
    util::removeTree(path_);
  } catch (...) {
  }
}

void writeTestFile(const std::string& path, const std::string& content) {
  util::makeDirectories(util::parentDirectory(path));
  util::writeFileAtomic(path, content);
}

}  // namespace kelpforge::testing
