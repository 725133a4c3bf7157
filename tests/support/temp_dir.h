#pragma once

#include <string>

namespace kelpforge::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path`, creating parent directories.
void writeTestFile(const std::string& path, const std::string& content);

}  // namespace kelpforge::testing
