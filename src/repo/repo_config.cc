/*
 * Builds the per-run RepoConfig from command settings and the environment. It also supplies the
 * small helpers the fetch code shares: cache location, progress output and repository URLs.
 */
#include "repo/repo_config.h"

#include <unistd.h>

#include "util/output.h"
#include "util/path.h"

namespace kelpforge::repo {

std::string defaultCacheDir(const util::Environment& environment) {
  auto xdg = environment.get("XDG_CACHE_HOME");
  // A set XDG_CACHE_HOME wins even when empty, which yields the relative path "kelpforge". Without
  // HOME, the fallback is ".cache/kelpforge".
  std::string base = xdg ? *xdg : util::joinPath(environment.valueOr("HOME"), ".cache");
  return util::joinPath(base, "kelpforge");
}

RepoConfig makeRepoConfig(const driver::Settings& settings, const util::Environment& environment) {
  RepoConfig config;
  config.mirror = settings.mirror;
  config.branch = settings.branch;
  config.arch = settings.arch;
  config.repos = settings.repos;
  config.cacheDir = defaultCacheDir(environment);
  config.quiet = settings.quiet;
  config.keysDir = settings.keysDir;
  config.allowUntrusted = settings.allowUntrusted;
  return config;
}

void progress(const RepoConfig& config, const std::string& message) {
  if (!config.quiet) util::printErr(message + "\n");
}

bool wantsProgressLine(const RepoConfig& config) {
  // isatty returns 1 only for a terminal.
  return !config.quiet && ::isatty(STDERR_FILENO) == 1;
}

std::string repoUrl(const RepoConfig& config, const std::string& repo) {
  return config.mirror + "/" + config.branch + "/" + repo + "/" + config.arch;
}

}  // namespace kelpforge::repo
