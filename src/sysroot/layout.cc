/*
 * Derives the standard sysroot paths from a root directory and lists the static archives in it for
 * the libs command. libsReport prints a count line, then every *.a file found by staticArchives
 * with its base name and size.
 */
#include "sysroot/layout.h"

#include <algorithm>

#include "util/error.h"
#include "util/file.h"
#include "util/output.h"
#include "util/path.h"
#include "util/text.h"

namespace kelpforge::sysroot {

std::string includeDir(const std::string& root) { return util::joinPath(root, "usr/include"); }

std::string libDir(const std::string& root) { return util::joinPath(root, "usr/lib"); }

std::string staticLibPath(const std::string& root, const std::string& name) {
  return util::joinPath(libDir(root), "lib" + name + ".a");
}

bool hasStaticLib(const std::string& root, const std::string& name) {
  return util::isRegularFile(staticLibPath(root, name));
}

std::vector<std::string> staticArchives(const std::string& root) {
  std::vector<std::string> archives;
  // All three directories are merged and then sorted as full paths, which puts <root>/lib entries
  // before <root>/usr/lib ones.
  for (const char* dir : {"usr/lib", "lib", "usr/lib64"}) {
    for (std::string& path : util::filesWithSuffix(util::joinPath(root, dir), ".a")) {
      archives.push_back(std::move(path));
    }
  }
  std::stable_sort(archives.begin(), archives.end());
  return archives;
}

std::string libsReport(const std::string& root) {
  std::vector<std::string> archives = staticArchives(root);
  if (archives.empty()) return "no static libraries in " + root + "\n";
  std::string report =
      std::to_string(archives.size()) + " static libraries in " + libDir(root) + ":\n";
  for (const std::string& archive : archives) {
    // An archive that is no longer a regular file by the time it is sized is reported as a missing
    // file (ENOENT) rather than skipped.
    auto size = util::regularFileSize(archive);
    if (!size) util::throwOsError(ENOENT, archive);
    report += "  " + std::string(util::baseName(archive)) + "  (" + util::kibText(*size) + ")\n";
  }
  return report;
}

void libs(const driver::Settings& settings) { util::printOut(libsReport(settings.root)); }

}  // namespace kelpforge::sysroot
