/*
 * Checks how the cache directory is chosen from the environment and how settings are copied into a
 * RepoConfig.
 */
#include "repo/repo_config.h"

#include <gtest/gtest.h>

namespace kelpforge::repo {
namespace {

std::string cacheDirFor(std::map<std::string, std::string> env) {
  return defaultCacheDir(util::Environment(std::move(env)));
}

TEST(RepoConfig, CacheDirectory) {
  EXPECT_EQ(cacheDirFor({{"HOME", "/home/u"}}), "/home/u/.cache/kelpforge");
  // joinPath drops the trailing slashes of "/c//".
  EXPECT_EQ(cacheDirFor({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c//"}}), "/c/kelpforge");
  // An empty XDG_CACHE_HOME still wins over HOME and gives a relative path.
  EXPECT_EQ(cacheDirFor({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", ""}}), "kelpforge");
  // With no HOME at all, the path is relative to the working directory.
  EXPECT_EQ(cacheDirFor({}), ".cache/kelpforge");
}

TEST(RepoConfig, MadeFromSettings) {
  driver::Settings settings;
  settings.mirror = "https://m.example/alpine/";
  settings.branch = "edge";
  settings.arch = "aarch64";
  settings.repos = {"testing"};
  settings.quiet = true;
  RepoConfig config = makeRepoConfig(settings, util::Environment(std::map<std::string, std::string>{{"XDG_CACHE_HOME", "/c"}}));
  EXPECT_EQ(config.cacheDir, "/c/kelpforge");
  EXPECT_EQ(config.repos, std::vector<std::string>{"testing"});
  EXPECT_TRUE(config.quiet);
  // The URL is concatenated as given: a trailing slash doubles.
  EXPECT_EQ(repoUrl(config, "testing"), "https://m.example/alpine//edge/testing/aarch64");
}

}  // namespace
}  // namespace kelpforge::repo
