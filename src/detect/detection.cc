/*
 * Turns a probe's lists of linked and dlopen-loaded library names into a Detection: the needs,
 * each with its Alpine package, and the names no package is known for. detectLibraries runs the
 * probe, inspect reads its output directory, and classify does the filtering and the package
 * lookup. uniquePackages derives the install list from the needs, and dynlibOverrides derives the
 * libraries Nim should link statically instead of loading at run time.
 */
#include "detect/detection.h"

#include <algorithm>
#include <string_view>

#include "util/text.h"

namespace kelpforge::detect {

namespace {

// classify drops these names before any other check.
constexpr std::string_view kSystemLibs[] = {"c",    "m",       "rt",   "dl",
                                            "pthread", "util", "resolv", "crypt"};

struct KnownPackage {
  std::string_view library;
  std::string_view package;
};

// Searched in order with exact, case-sensitive matches; some packages serve more than one library,
// such as ssl and crypto, or ncurses and ncursesw.
constexpr KnownPackage kKnownPackages[] = {
    {"sqlite3", "sqlite-static"},     {"mysqlclient", "mariadb-dev"},
    {"pq", "libpq-dev"},              {"uv", "libuv-static"},
    {"ssl", "openssl-libs-static"},   {"z", "zlib-static"},
    {"xml2", "libxml2-dev"},          {"yaml", "yaml-static"},
    {"crypto", "openssl-libs-static"}, {"readline", "readline-static"},
    {"bz2", "bzip2-static"},          {"gmp", "gmp-dev"},
    {"sodium", "libsodium-static"},   {"expat", "expat-static"},
    {"ncursesw", "ncurses-static"},   {"lzma", "xz-static"},
    {"pcre2-8", "pcre2-dev"},         {"ffi", "libffi-dev"},
    {"curl", "curl-static"},          {"zstd", "zstd-static"},
    {"brotlidec", "brotli-static"},   {"ncurses", "ncurses-static"},
    {"brotlienc", "brotli-static"},   {"pcre", "pcre-dev"},
};

}  // namespace

const char* howName(NeedHow how) { return how == NeedHow::Link ? "link" : "dlopen"; }

bool isSystemLib(const std::string& name) {
  return std::find(std::begin(kSystemLibs), std::end(kSystemLibs), name) != std::end(kSystemLibs);
}

std::string knownPackage(const std::string& name) {
  for (const KnownPackage& known : kKnownPackages) {
    if (known.library == name) return std::string(known.package);
  }
  return {};
}

Detection classify(const ProbeOutput& output, const LibMap& libMap) {
  Detection detection;
  auto add = [&](const std::string& name, NeedHow how) {
    if (isSystemLib(name)) return;
    for (const LibraryNeed& need : detection.needs) {
      // The first sighting wins, and link names are added before dlopen names, so a library that
      // is both linked and loaded stays Link.
      if (need.name == name) return;
    }
    auto mapped = libMap.find(name);
    // A --map entry replaces the table entry even when its value is empty, and an empty value
    // marks the library as unmapped.
    std::string package = mapped != libMap.end() ? mapped->second : knownPackage(name);
    if (package.empty()) util::appendUnique(detection.unmapped, name);
    detection.needs.push_back({name, how, std::move(package)});
  };
  for (const std::string& name : output.linkNames) add(name, NeedHow::Link);
  for (const std::string& name : output.dlopenNames) add(name, NeedHow::Dlopen);
  return detection;
}

Detection inspect(const std::string& probeDir, const LibMap& libMap) {
  Detection detection = classify(readProbeOutput(probeDir), libMap);
  detection.probeDir = probeDir;
  return detection;
}

Detection detectLibraries(const std::string& source, const std::vector<std::string>& nimArgs,
                          const std::string& nim, const LibMap& libMap) {
  return inspect(probe(source, nimArgs, nim), libMap);
}

std::vector<std::string> uniquePackages(const std::vector<LibraryNeed>& needs) {
  std::vector<std::string> packages;
  for (const LibraryNeed& need : needs) {
    // Needs without a package are skipped, so unmapped libraries are never installed.
    if (!need.package.empty()) util::appendUnique(packages, need.package);
  }
  return packages;
}

std::vector<std::string> dynlibOverrides(const std::vector<LibraryNeed>& needs) {
  std::vector<std::string> names;
  for (const LibraryNeed& need : needs) {
    // For example, ssl loaded with openssl-libs-static is returned, while a linked z or a loaded
    // foo with no package is not.
    if (need.how == NeedHow::Dlopen && !need.package.empty()) names.push_back(need.name);
  }
  return names;
}

}  // namespace kelpforge::detect
