/*
 * Pure string handling of slash-separated paths; nothing touches the file system.
 */
#include "util/path.h"

namespace kelpforge::util {

namespace {

std::string_view dropTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string joinPath(std::string_view base, std::string_view name) {
  // For base "/", trimming leaves "", and the added slash gives "/b".
  if (base.empty()) return std::string(name);
  std::string_view trimmed = dropTrailingSlashes(base);
  std::string joined(trimmed);
  joined += '/';
  joined += name;
  return joined;
}

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentDirectory(std::string_view path) {
  std::string_view trimmed = dropTrailingSlashes(path);
  // A path of only slashes is the root; an empty path is the current directory.
  if (trimmed.empty()) return path.empty() ? "." : "/";
  size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Slashes before the last component are dropped too: "a//b" gives "a".
  std::string_view parent = dropTrailingSlashes(trimmed.substr(0, slash));
  return parent.empty() ? "/" : std::string(parent);
}

}  // namespace kelpforge::util
