/*
 * Keeps a per-repository cache of index archives under cacheDir/branch/repo/arch and turns them
 * into one merged package index. For each repository, loadIndex decides whether the cached archive
 * can be used. If not, it downloads a replacement into a .new file and verifies its signature
 * before it replaces the old archive, then extracts the APKINDEX text when that is missing. Every
 * text is opened first so the merged index can be sized once, and the texts are then parsed in
 * repository order. untar builds a shell tar command and runs it on the process's own output
 * streams.
 */
#include "repo/index_fetch.h"

#include <ctime>
#include <map>

#include "repo/download.h"
#include "repo/trust.h"
#include "util/error.h"
#include "util/file.h"
#include "util/output.h"
#include "util/path.h"
#include "util/process.h"
#include "util/shell.h"

namespace kelpforge::repo {

namespace {

int64_t nanoseconds(const timespec& t) {
  // Folds a timespec into one nanosecond count; for example, {2, 500} gives 2000000500.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::string repoCacheDir(const RepoConfig& config, const std::string& repo) {
  return util::joinPath(util::joinPath(util::joinPath(config.cacheDir, config.branch), repo),
                        config.arch);
}

bool isStale(const std::string& archive) {
  if (!util::isRegularFile(archive)) return true;
  auto modified = util::modificationTime(archive);
  // A modification time that cannot be read counts as stale, which forces a fetch.
  if (!modified) return true;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A day is 86400000000000 ns. An archive modified 86401 s ago is stale, while one dated in the
  // future has a negative age and stays fresh.
  return nanoseconds(now) - nanoseconds(*modified) > kIndexFreshSeconds * int64_t{1000000000};
}

index::PackageIndex loadIndex(const RepoConfig& config, bool refresh) {
  // Read once, and only when signatures are checked at all.
  std::map<std::string, std::string> keys;
  if (!config.allowUntrusted) keys = trustedKeys(config.keysDir);
  // A cached archive may have come in under --allow-untrusted: it only counts
  // when it passes today's check.
  auto trusted = [&](const std::string& archive) {
    return config.allowUntrusted || checkIndexSignature(archive, keys).verdict == Signature::Good;
  };
  std::vector<std::shared_ptr<const index::IndexSource>> sources;
  size_t bytes = 0;
  for (const std::string& repo : config.repos) {
    std::string dir = repoCacheDir(config, repo);
    std::string archive = util::joinPath(dir, "APKINDEX.tar.gz");
    std::string indexFile = util::joinPath(dir, "APKINDEX");
    // The short-circuit order matters: trusted() is reached only after isStale has found a regular
    // file.
    if (refresh || isStale(archive) || !trusted(archive)) {
      progress(config, "fetching index: " + repo + "/" + config.arch);
      // Checked before it may replace the archive we have.
      std::string fetched = archive + ".new";
      download(repoUrl(config, repo) + "/APKINDEX.tar.gz", fetched, wantsProgressLine(config));
      if (!config.allowUntrusted) {
        try {
          verifyIndexArchive(fetched, keys, config, repo);
        } catch (...) {
          // The .new file is dropped on any verification failure, so the older archive stays in
          // place.
          util::removeFile(fetched);
          throw;
        }
      }
      util::renameFile(fetched, archive);
      // The old text came from the archive just replaced; removing it forces re-extraction below.
      util::removeFile(indexFile);
    }
    if (!util::isRegularFile(indexFile)) untar(archive, dir, {"APKINDEX"});
    sources.push_back(index::openIndexFile(indexFile, repo));
    bytes += sources.back()->text.size();
  }
  // Sized once for every repository: no table grows while parsing.
  index::PackageIndex merged;
  merged.reserve(index::expectedRecords(bytes));
  // Each source is moved into the index, which leaves the vector's pointers empty afterwards.
  for (auto& source : sources) index::parseIndexInto(merged, std::move(source));
  return merged;
}

std::string untarCommand(const std::string& archive, const std::string& dir,
                         const std::vector<std::string>& members) {
  std::string line = "tar -xzf " + util::shellQuote(archive) + " -C " + util::shellQuote(dir);
  for (const std::string& member : members) line += " " + util::shellQuote(member);
  // .PKGINFO and .SIGN.* are package metadata and are never wanted in a sysroot. The warning flag
  // silences notices about unknown extended-header keywords.
  return line + " --exclude=.PKGINFO --exclude=.SIGN.* --warning=no-unknown-keyword";
}

void untar(const std::string& archive, const std::string& dir,
           const std::vector<std::string>& members) {
  util::makeDirectories(dir);
  // tar writes to our terminal; what we printed must come first.
  util::flushOut();
  if (util::runInherited(untarCommand(archive, dir, members)) != 0) {
    throw util::FatalError("tar failed on " + archive);
  }
}

}  // namespace kelpforge::repo
