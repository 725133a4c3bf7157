// Signed indexes and verified packages, seen from the command line.
#include <gtest/gtest.h>

#include "apk_builder.h"
#include "test_mirror.h"
#include "tool_run.h"
#include "util/file.h"

namespace kelpforge::testing {
namespace {

// Each test gets a fresh mirror and sandbox, and the constructor calls trustTestMirror on the
// sandbox before any test body runs.
class Trust : public ::testing::Test {
 protected:
  Trust() { trustTestMirror(box); }

  // Appends the mirror URL, branch, repository and the sandbox's root directory after the test's
  // own arguments, so every invocation targets the same root.
  ToolRun run(std::vector<std::string> args, const std::string& branch = "edge",
              const std::string& repo = "main") {
    args.insert(args.end(), {"-m", mirror.url(), "-b", branch, "--repo", repo, "-r", box / "root"});
    return box.run(args);
  }
  // The tool's cache lives under the sandbox's cache/kelpforge directory, and path is relative to
  // the mirror root, as in edge/main/x86_64/APKINDEX.tar.gz.
  std::string cached(const std::string& path) const { return box / "cache/kelpforge/" + path; }
  // A null key is how these tests produce an unsigned index.
  void publish(const std::vector<BuiltPackage>& packages, const SigningKey* key) {
    publishRepository(mirror.root(), "edge", "main", "x86_64", packages, key);
  }
  // Builds a signed package holding one library at usr/lib/lib<name>.a, the path the tests check
  // after an install.
  static BuiltPackage package(const std::string& name) {
    PackageSpec spec;
    spec.name = name;
    spec.files = {TarEntry::file("usr/lib/lib" + name + ".a", "!<arch>\n" + name)};
    return buildPackage(spec, &testSigningKey());
  }

  TestMirror mirror;
  Sandbox box;
};

// The fixture's signature names a key the tool does not know, so the refusal must leave neither
// the cached index nor its .new file behind.
TEST_F(Trust, OlderAlpineIndexSignedByAKeyThatIsNotBuiltIn) {
  const std::string path = "v3.4/community/x86_64/APKINDEX.tar.gz";
  std::string original = util::readFile(fixturePath("alpine/v3.4-community-x86_64/APKINDEX.tar.gz"));
  mirror.put(path, original);
  ToolRun r = run({"search", "-q", "geany"}, "v3.4", "community");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: refusing the index of community/x86_64: signed by an unknown key "
                   "alpine-devel@lists.alpinelinux.org-4a6a0840.rsa.pub (trust it with "
                   "--keys-dir, or pass --allow-untrusted)\n");
  EXPECT_FALSE(util::isRegularFile(cached(path)));
  EXPECT_FALSE(util::isRegularFile(cached(path) + ".new"));

  // The same index is accepted with --allow-untrusted, and search finds the package.
  r = run({"search", "-q", "geany", "--allow-untrusted"}, "v3.4", "community");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("geany"), std::string::npos);

  // Signed again with a key of ours, the same index is trusted through --keys-dir.
  std::string body = withoutFirstMember(original);
  mirror.put(path, signatureMember(testSigningKey(), body) + body);
  r = run({"search", "-q", "geany", "--keys-dir", testKeysDir()}, "v3.4", "community");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("geany"), std::string::npos);
}

// Installs alpha from a good index and keeps copies of the cached index and the registry. Three
// bad indexes for beta must then each fail with status 1 and leave the cache, root and registry
// exactly as they were.
TEST_F(Trust, RefusedIndexesChangeNothing) {
  publish({package("alpha")}, &testSigningKey());
  ASSERT_EQ(run({"add", "-q", "alpha", "--keys-dir", testKeysDir()}).status, 0);
  const std::string archivePath = "edge/main/x86_64/APKINDEX.tar.gz";
  const std::string older = util::readFile(cached(archivePath));
  const std::string registry = util::readFile(box / "root/.kelpforge/installed.tsv");

  std::string good = indexArchive(package("beta").record, &testSigningKey());
  std::string flipped = good;
  // Changes one bit 30 bytes from the end, which the tool must report as a bad signature for the
  // test key.
  flipped[flipped.size() - 30] ^= 0x01;
  struct Case {
    std::string archive;
    std::vector<std::string> extra;
    std::string problem;
  };
  // The first case omits --keys-dir, so the test key is unknown. The other two trust it, so those
  // failures come only from the altered bytes or the missing signature.
  const Case cases[] = {
      {good, {}, "signed by an unknown key test@kelpforge-1.rsa.pub (trust it with --keys-dir, "
                 "or pass --allow-untrusted)"},
      {flipped, {"--keys-dir", testKeysDir()}, "bad signature for key test@kelpforge-1.rsa.pub"},
      {indexArchive(package("beta").record, nullptr), {"--keys-dir", testKeysDir()},
       "not signed (pass --allow-untrusted for a mirror of your own)"},
  };
  // Beta is on the mirror in every case, so any failure comes from the index.
  mirror.put("edge/main/x86_64/beta-1.0-r0.apk", package("beta").bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    mirror.put(archivePath, c.archive);
    // Without --refresh the index cached by the alpha install would be used and no refusal would
    // occur.
    std::vector<std::string> args = {"add", "beta", "--refresh"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fetching index: main/x86_64\nkelpforge: refusing the index of main/x86_64: " +
                         c.problem + "\n");
    EXPECT_EQ(util::readFile(cached(archivePath)), older);
    EXPECT_FALSE(util::isRegularFile(cached(archivePath) + ".new"));
    EXPECT_FALSE(util::isRegularFile(box / "root/usr/lib/libbeta.a"));
    EXPECT_EQ(util::readFile(box / "root/.kelpforge/installed.tsv"), registry);
  }
}

// An index accepted under --allow-untrusted is not trusted later: a run without the flag fetches
// and checks it again and refuses it as unsigned.
TEST_F(Trust, IndexTakenUnderAllowUntrustedIsCheckedAgain) {
  publish({package("alpha")}, nullptr);
  ASSERT_EQ(run({"search", "-q", "alpha", "--allow-untrusted"}).status, 0);
  ToolRun r = run({"search", "alpha", "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "fetching index: main/x86_64\nkelpforge: refusing the index of main/x86_64: not "
                   "signed (pass --allow-untrusted for a mirror of your own)\n");
}

TEST_F(Trust, PackagesNeedAChecksumInAVerifiedIndex) {
  BuiltPackage alpha = package("alpha");
  // Drops the record's first line, leaving a signed index that lists no checksum for alpha.
  std::string record = alpha.record.substr(alpha.record.find('\n') + 1);  // no C: line
  mirror.put("edge/main/x86_64/APKINDEX.tar.gz", indexArchive(record, &testSigningKey()));
  mirror.put("edge/main/x86_64/alpha-1.0-r0.apk", alpha.bytes);
  ToolRun r = run({"add", "-q", "alpha", "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: alpha: the index lists no checksum for it, so it cannot be verified "
                   "(pass --allow-untrusted to take it anyway)\n");
  // Only the index request reached the server, so the package is refused before it is downloaded.
  EXPECT_TRUE(mirror.server().requests().size() == 1u) << "nothing but the index was fetched";

  r = run({"add", "-q", "alpha", "--allow-untrusted"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(util::isRegularFile(box / "root/usr/lib/libalpha.a"));
}

TEST_F(Trust, PackagesNeedADataHashInAVerifiedIndex) {
  PackageSpec spec;
  spec.name = "old";
  spec.files = {TarEntry::file("usr/lib/libold.a", "!<arch>\n")};
  // Both the package and its index are signed with the test key; only the data hash is missing.
  spec.datahash = false;
  publish({buildPackage(spec, &testSigningKey())}, &testSigningKey());
  ToolRun r = run({"add", "-q", "old", "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: old: the package names no data hash, so its contents cannot be "
                   "verified (pass --allow-untrusted to take it anyway)\n");
  // The refused package is not kept in the cache.
  EXPECT_FALSE(util::isRegularFile(cached("edge/main/x86_64/old-1.0-r0.apk")));
  r = run({"add", "-q", "old", "--allow-untrusted"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// --allow-untrusted skips the signature checks but not the index checksum, and the package bytes
// are altered after publishing so they no longer match it.
TEST_F(Trust, ChecksumsAreCheckedEvenWhenUntrusted) {
  BuiltPackage alpha = package("alpha");
  publish({alpha}, nullptr);
  std::string tampered = alpha.bytes;
  tampered[tampered.size() - 40] ^= 0x01;
  mirror.put("edge/main/x86_64/alpha-1.0-r0.apk", tampered);
  ToolRun r = run({"add", "-q", "alpha", "--allow-untrusted"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: alpha: checksum mismatch against the index\n");
  // No registry file exists, because nothing was installed before or during this run.
  EXPECT_FALSE(util::isRegularFile(box / "root/.kelpforge/installed.tsv"));
}

}  // namespace
}  // namespace kelpforge::testing
