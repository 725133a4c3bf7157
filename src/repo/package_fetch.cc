/*
 * Turns index records into package files in the per-repository cache and unpacks them into a
 * sysroot. fetchPackage reuses a cached file only when it passes the same size and checksum check
 * a download must pass, and it removes a download that fails that check. install loads the index
 * and resolves the requested names through closure. It fetches and unpacks each package in the
 * resolved order, then records them all in the sysroot registry. ensurePackages installs only the
 * names the registry lacks, and add is the command-line entry point.
 */
#include "repo/package_fetch.h"

#include <cstdio>

#include "index/closure.h"
#include "repo/download.h"
#include "repo/index_fetch.h"
#include "repo/package_check.h"
#include "sysroot/registry.h"
#include "util/error.h"
#include "util/file.h"
#include "util/output.h"
#include "util/path.h"
#include "util/text.h"

namespace kelpforge::repo {

using util::FatalError;

namespace {

// Shows control characters as \xNN so that a hostile name cannot drive the terminal.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Each control byte becomes four characters; for example, 0x1b gives "\x1b", and the five-byte
    // buffer leaves room for the terminating NUL.
    if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Slashes, blanks and control characters have no place in a file name.
bool unsafeComponent(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '/' || c == ' ' || c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A cached or downloaded file is good when its length and, where the index
// gives one, its checksum agree with the record.
enum class FileCheck { Good, WrongSize, WrongChecksum, NoDatahash };

// With a verified index the data must be vouched for too, through .PKGINFO's datahash.
FileCheck checkFile(const std::string& path, const index::Package& package, bool sizeKnown,
                    bool requireDatahash) {
  // Size is checked first because it needs no read of the contents.
  if (sizeKnown && util::regularFileSize(path) != package.size) return FileCheck::WrongSize;
  // This is reachable only with allowUntrusted, since fetchPackage refuses unverifiable records
  // otherwise.
  if (!isVerifiableChecksum(package.checksum)) return FileCheck::Good;
  PackageFileDigest digest = digestPackageFile(path);
  if (!matchesChecksum(digest, package.checksum)) return FileCheck::WrongChecksum;
  if (requireDatahash && digest.datahash.empty()) return FileCheck::NoDatahash;
  return FileCheck::Good;
}

}  // namespace

std::string packageFileName(const index::Package& package) {
  // Refusing empty, ".", ".." and any slash keeps the result a single file name inside the
  // repository cache directory.
  if (package.name.empty() || package.name == "." || package.name == ".." ||
      unsafeComponent(package.name) || unsafeComponent(package.version)) {
    throw FatalError("refusing package '" + printable(package.name) + "' version '" +
                     printable(package.version) + "' from the index: not a safe file name");
  }
  return std::string(package.name) + "-" + std::string(package.version) + ".apk";
}

std::string fetchPackage(const RepoConfig& config, const index::Package& package) {
  std::string fileName = packageFileName(package);
  const std::string name(package.name);
  const std::string repo(package.repo);
  if (!config.allowUntrusted && !isVerifiableChecksum(package.checksum)) {
    throw FatalError(name + ": the index lists no checksum for it, so it cannot be "
                     "verified (pass --allow-untrusted to take it anyway)");
  }
  // Without allowUntrusted, a matching control checksum is not enough: the data must also be
  // covered by a datahash.
  bool requireDatahash = !config.allowUntrusted;
  std::string path = util::joinPath(repoCacheDir(config, repo), fileName);
  if (util::isRegularFile(path) &&
      checkFile(path, package, true, requireDatahash) == FileCheck::Good) {
    return path;
  }

  progress(config, "downloading " + name + " " + std::string(package.version) + " (" +
                       util::kibText(package.size) + ")");
  download(repoUrl(config, repo) + "/" + fileName, path, wantsProgressLine(config));
  // A record size of 0 skips the size check on a fresh download.
  switch (checkFile(path, package, package.size > 0, requireDatahash)) {
    case FileCheck::Good:
      return path;
    case FileCheck::WrongSize:
      // Each failing download is removed, so a later run does not take it for a cache hit.
      util::removeFile(path);
      throw FatalError(name + ": size mismatch against the index");
    case FileCheck::WrongChecksum:
      util::removeFile(path);
      throw FatalError(name + ": checksum mismatch against the index");
    case FileCheck::NoDatahash:
      util::removeFile(path);
      throw FatalError(name + ": the package names no data hash, so its contents cannot be "
                       "verified (pass --allow-untrusted to take it anyway)");
  }
  // Reached only for a value outside the four enumerators.
  return path;
}

void unpackPackage(const std::string& file, const std::string& root) { untar(file, root, {}); }

namespace {

std::vector<index::Package> install(const std::string& root, const RepoConfig& config,
                                    const std::vector<std::string>& names, bool refresh,
                                    bool withDeps) {
  index::PackageIndex packageIndex = loadIndex(config, refresh);
  std::vector<index::Package> packages = index::closure(packageIndex, names, withDeps);
  // Packages are unpacked in the order closure returned them.
  for (const index::Package& package : packages) unpackPackage(fetchPackage(config, package), root);
  // The registry is written once, after every package has been unpacked.
  sysroot::recordInstalled(root, packages);
  return packages;
}

}  // namespace

std::vector<std::string> ensurePackages(const std::string& root, const RepoConfig& config,
                                        const std::vector<std::string>& names) {
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!sysroot::isInstalled(root, name)) missing.push_back(name);
  }
  std::vector<std::string> installed;
  // When nothing is missing, the index is never loaded and nothing is fetched.
  if (missing.empty()) return installed;
  // No forced refresh, and dependencies always follow.
  for (const index::Package& package : install(root, config, missing, false, true)) {
    installed.emplace_back(package.name);
  }
  return installed;
}

void add(const driver::Settings& settings, const RepoConfig& config) {
  if (settings.args.empty()) throw FatalError("add: name at least one package");
  std::vector<index::Package> packages =
      install(settings.root, config, settings.args, settings.refresh, !settings.noDeps);
  if (!settings.quiet) {
    util::printErr("unpacked " + std::to_string(packages.size()) + " package(s) into " +
                   settings.root + "\n");
  }
}

}  // namespace kelpforge::repo
