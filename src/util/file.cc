/*
 * Wraps POSIX file calls for the rest of the tool: owning handles for descriptors and read-only
 * mappings, stat-based queries, whole-file reads, atomic writes through a temporary file and
 * rename, recursive directory creation and removal, and suffix-filtered listings. Failures to open
 * a file for reading or for the temporary write raise FatalError with "cannot open: <path>"; other
 * system errors go through throwOsError with the path involved. removeTree lstats the root and
 * hands a directory descriptor to removeContents, which recurses through descriptors.
 */
#include "util/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "util/error.h"
#include "util/path.h"

namespace kelpforge::util {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Takes the other descriptor before closing the current one, so `other` is left empty and the
  // old descriptor is closed once.
  if (this != &other) reset(other.release());
  return *this;
}

// Hands the descriptor out without closing it; the object is left at -1, so its destructor then
// does nothing.
int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// Follows symbolic links, so a dangling link reads as absent and the queries below give false or
// nullopt for it.
std::optional<struct stat> statOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// write() may take only part of the buffer, so the loop advances by the amount written until
// nothing is left; EINTR retries, any other error throws.
void writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwOsError(errno, path);
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
}

mode_t currentUmask() {
  // umask() can only be read by setting it, so the old mask is written straight back.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Removes the entries of the open directory `fd`, then nothing else: the
// caller removes the directory itself. Works relative to directory
// descriptors so that a symbolic link is never followed into.
void removeContents(int fd, const std::string& path) {
  // The DIR now owns `fd`; if fdopendir fails the descriptor is closed by hand, with errno saved
  // first because close may change it.
  DirHandle handle(::fdopendir(fd), ::closedir);
  if (!handle) {
    int error = errno;
    ::close(fd);
    throwOsError(error, path);
  }
  DIR* dir = handle.get();
  while (true) {
    // readdir returns null both at the end and on error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) throwOsError(errno, path);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = joinPath(path, name);
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link to a directory is not a directory, so it is unlinked as a
    // file and its target is untouched; an entry gone since readdir is skipped.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      throwOsError(errno, child);
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry became a link or non-directory
      // after the fstatat. The recursive call takes ownership of childFd.
      int childFd = ::openat(::dirfd(dir), entry->d_name,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) throwOsError(errno, child);
      removeContents(childFd, child);
      if (::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        throwOsError(errno, child);
      }
    } else if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT) {
      throwOsError(errno, child);
    }
  }
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) throw FatalError("cannot open: " + path);
  size_ = static_cast<size_t>(st.st_size);
  // mmap rejects a length of zero, so an empty file keeps data_ null and view() yields an empty
  // view.
  if (size_ == 0) return;
  // Populated at once: one call instead of a page fault per page.
  data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (data_ == MAP_FAILED) {
    data_ = nullptr;
    throwOsError(errno, path);
  }
}

// The source is left with null data and size 0, so its destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

bool isRegularFile(const std::string& path) {
  auto st = statOf(path);
  return st && S_ISREG(st->st_mode);
}

bool isDirectory(const std::string& path) {
  auto st = statOf(path);
  return st && S_ISDIR(st->st_mode);
}

std::optional<int64_t> regularFileSize(const std::string& path) {
  auto st = statOf(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return static_cast<int64_t>(st->st_size);
}

std::optional<timespec> modificationTime(const std::string& path) {
  auto st = statOf(path);
  if (!st) return std::nullopt;
  return st->st_mtim;
}

std::string readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw FatalError("cannot open: " + path);
  struct stat st {};
  std::string content;
  // The size is only a capacity hint: the loop reads to end of file, so pipes and files whose
  // reported size is wrong still come back whole.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    content.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwOsError(errno, path);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

void writeFileAtomic(const std::string& path, std::string_view content,
                     std::optional<mode_t> mode) {
  // mkostemp replaces the six X's in place, so `temp` holds the real name afterwards; staying
  // beside `path` keeps it on one file system for the rename.
  std::string temp = path + ".tmp.XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) throw FatalError("cannot open: " + path);
  try {
    writeAll(fd.get(), content, path);
    // mkostemp creates the file as 0600, so the mode is always set; with a umask of 022 the
    // default is 0666 & ~022 = 0644.
    mode_t bits = mode ? *mode : (0666 & ~currentUmask());
    if (::fchmod(fd.get(), bits) != 0) throwOsError(errno, path);
    // Released before close so UniqueFd does not close it again; a close error aborts before the
    // rename.
    if (::close(fd.release()) != 0) throwOsError(errno, path);
    renameFile(temp, path);
  } catch (...) {
    ::unlink(temp.c_str());
    // Any failure, the rename included, removes the temporary file and rethrows the original
    // exception.
    throw;
  }
}

void makeDirectories(const std::string& path) {
  if (path.empty() || isDirectory(path)) return;
  std::string prefix;
  size_t pos = 0;
  // Tries each prefix ending before a slash, then the whole path: "a/b/c" gives mkdir on "a",
  // "a/b", "a/b/c". The <= bound lets slash = size() cover the last part.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    pos = slash + 1;
    // A leading slash gives an empty prefix and doubled slashes a prefix ending in '/'; both are
    // skipped.
    if (prefix.empty() || prefix.back() == '/') continue;
    // EEXIST is accepted even for a file; the final check catches that, and a file mid-path makes
    // the next mkdir fail with ENOTDIR.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) throwOsError(errno, prefix);
  }
  if (!isDirectory(path)) throwOsError(ENOTDIR, path);
}

void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwOsError(errno, path);
}

void removeTree(const std::string& path) {
  struct stat st {};
  // lstat, not stat: a link given as the root is itself unlinked and never followed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throwOsError(errno, path);
  }
  if (!S_ISDIR(st.st_mode)) {
    removeFile(path);
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throwOsError(errno, path);
  removeContents(fd, path);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) throwOsError(errno, path);
}

void renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throwOsError(errno, to);
}

std::vector<std::string> filesWithSuffix(const std::string& directory, const std::string& suffix) {
  std::vector<std::string> matches;
  DirHandle dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return matches;
  while (struct dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    // The size test runs before substr so the offset never underflows; an empty suffix matches
    // every name.
    if (name.empty() || name.front() == '.' || name.size() < suffix.size() ||
        name.substr(name.size() - suffix.size()) != suffix) {
      continue;
    }
    std::string full = joinPath(directory, name);
    // Links are followed, so a link to a regular file is listed under its own name and a dangling
    // link is dropped.
    if (isRegularFile(full)) matches.push_back(std::move(full));
  }
  // std::string compares bytes, so uppercase names sort before lowercase.
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace kelpforge::util
