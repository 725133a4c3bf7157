#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::util {

// Owns one file descriptor and closes it when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A whole file mapped read-only into memory, unmapped with the object.
class MappedFile {
 public:
  MappedFile() = default;
  // Fails with "cannot open: <path>".
  explicit MappedFile(const std::string& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Stat-based tests follow symbolic links.
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
std::optional<int64_t> regularFileSize(const std::string& path);
std::optional<timespec> modificationTime(const std::string& path);

// Whole file as bytes; fails with "cannot open: <path>".
std::string readFile(const std::string& path);

// Writes a temporary file beside `path` and renames it over `path`, so readers
// see the old or the new content, never a mix; the temporary file is removed
// when anything fails. Without `mode` the file gets 0666 less the umask.
void writeFileAtomic(const std::string& path, std::string_view content,
                     std::optional<mode_t> mode = std::nullopt);

// mkdir -p.
void makeDirectories(const std::string& path);

// Removes a file; a missing file is no error.
void removeFile(const std::string& path);

// Removes a directory tree without following symbolic links inside it; a
// missing path is no error.
void removeTree(const std::string& path);

void renameFile(const std::string& from, const std::string& to);

// Regular files (links followed) directly inside `directory` whose names end
// in `suffix` and do not begin with ".", as full paths in bytewise order.
std::vector<std::string> filesWithSuffix(const std::string& directory, const std::string& suffix);

}  // namespace kelpforge::util
