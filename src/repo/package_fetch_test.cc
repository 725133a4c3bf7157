/*
 * Runs ensurePackages end to end against a test mirror that publishes a signed edge/main/x86_64
 * repository, and runs unpackPackage against a real package fixture. The two published packages
 * are linked only through a shared-library name, so installing top must pull in base through its
 * provides entry. Each test gets its own mirror, cache and root.
 */
#include "repo/package_fetch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apk_builder.h"
#include "repo/download.h"
#include "sysroot/registry.h"
#include "test_mirror.h"
#include "tool_run.h"
#include "util/file.h"

namespace kelpforge::repo {
namespace {

using testing::TempDir;
using testing::TestMirror;

class EnsurePackages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initNetwork();
    ::setenv("SSL_CERT_FILE", testing::testCaFile().c_str(), 1);
  }

  EnsurePackages() {
    testing::PackageSpec base;
    base.name = "base";
    // top depends on this provided name, not on base directly.
    base.provides = {"so:libbase.so.1=1"};
    base.files = {testing::TarEntry::file("usr/lib/libbase.a", "base")};
    testing::PackageSpec top;
    top.name = "top";
    top.depends = {"so:libbase.so.1"};
    top.files = {testing::TarEntry::file("usr/lib/libtop.a", "top")};
    const testing::SigningKey* key = &testing::testSigningKey();
    testing::publishRepository(mirror.root(), "edge", "main", "x86_64",
                               {buildPackage(base, key), buildPackage(top, key)}, key);
    config.mirror = mirror.url();
    config.branch = "edge";
    config.arch = "x86_64";
    config.repos = {"main"};
    config.cacheDir = cache.path();
    // quiet keeps progress output out of test logs, and keysDir holds the key the repository was
    // signed with.
    config.quiet = true;
    config.keysDir = testing::testKeysDir();
  }

  TestMirror mirror;
  TempDir cache;
  TempDir root;
  RepoConfig config;
};

TEST_F(EnsurePackages, InstallsWhatIsMissingWithDependencies) {
  // The duplicated name yields one entry, and the dependency comes before the package that needs
  // it.
  EXPECT_EQ(ensurePackages(root.path(), config, {"top", "top"}),
            (std::vector<std::string>{"base", "top"}));
  EXPECT_EQ(util::readFile(root / "usr/lib/libtop.a"), "top");
  EXPECT_TRUE(sysroot::isInstalled(root.path(), "base"));
}

TEST_F(EnsurePackages, NothingMissingTouchesNothing) {
  ensurePackages(root.path(), config, {"top"});
  std::string registry = sysroot::registryPath(root.path());
  // The registry is aged so that any rewrite would show in its modification time.
  testing::setAge(registry, 1000);
  auto before = util::modificationTime(registry);
  std::string bytes = util::readFile(registry);
  mirror.server().clearRequests();
  // With the cache gone, even loading the index would recreate the directory.
  util::removeTree(cache.path());

  EXPECT_TRUE(ensurePackages(root.path(), config, {"base", "top"}).empty());
  EXPECT_TRUE(ensurePackages(root.path(), config, {}).empty());
  EXPECT_TRUE(mirror.server().requests().empty());
  EXPECT_FALSE(util::isDirectory(cache.path())) << "not even the index was loaded";
  EXPECT_EQ(util::readFile(registry), bytes);
  EXPECT_EQ(util::modificationTime(registry)->tv_sec, before->tv_sec);
}

TEST_F(EnsurePackages, ProvidedNamesAreInstalledEveryTime) {
  for (int i = 0; i < 2; ++i) {
    // A provided name is never itself recorded as installed, so each call installs base again.
    EXPECT_EQ(ensurePackages(root.path(), config, {"so:libbase.so.1"}),
              std::vector<std::string>{"base"});
  }
  // The second round finds a fresh index and a matching package in the cache, so it makes no
  // requests.
  EXPECT_EQ(mirror.server().requests().size(), 2u) << "index and package once, then the cache";
}

TEST(UnpackPackage, RealPackageWithLinksAndModes) {
  TempDir root;
  unpackPackage(testing::fixturePath("alpine/packages/alpine-baselayout-3.2.0-r23.aarch64.apk"),
                root / "sys root");
  struct stat st {};
  ASSERT_EQ(::stat((root / "sys root/etc/crontabs/root").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat((root / "sys root/var/run").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(util::isRegularFile(root / "sys root/.PKGINFO"));
  // Signature keys carry a .pub suffix, and none may be extracted.
  EXPECT_TRUE(util::filesWithSuffix(root / "sys root", ".pub").empty());
}

}  // namespace
}  // namespace kelpforge::repo
