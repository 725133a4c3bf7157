/*
 * Tests the signature checks against real index fixtures, archives built and signed with test
 * keys, and broken key directories. Archives are first written to a temporary file because
 * checkIndexSignature and verifyIndexArchive take a path. trustedKeys is rebuilt for each check,
 * so a keys directory only affects the call it is passed to. A test key becomes trusted once its
 * public PEM is written under its own name into a keys directory.
 */
#include "repo/trust.h"

#include <gtest/gtest.h>

#include "apk_builder.h"
#include "repo/builtin_keys.h"
#include "temp_dir.h"
#include "tool_run.h"
#include "util/error.h"
#include "util/file.h"

namespace kelpforge::repo {
namespace {

using testing::fixturePath;
using testing::TempDir;

// File name of the first built-in key, which signs the main index fixture.
const std::string kAlpineX86 = "alpine-devel@lists.alpinelinux.org-6165ee59.rsa.pub";

// Checks the bytes against the built-in keys plus those of keysDir, when it is given.
SignatureCheck checkBytes(const std::string& bytes, const std::string& keysDir = "") {
  TempDir dir;
  util::writeFileAtomic(dir / "APKINDEX.tar.gz", bytes);
  return checkIndexSignature(dir / "APKINDEX.tar.gz", trustedKeys(keysDir));
}

// The file name is the key's name, which becomes its trusted key name. The returned directory is
// meant for trustedKeys.
std::string keysDirWith(const TempDir& dir, const testing::SigningKey& key) {
  testing::writeTestFile(dir / ("keys/" + key.name), key.publicPem);
  return dir / "keys";
}

TEST(Trust, BuiltInKeysAreAlpines) {
  ASSERT_EQ(builtinKeys().size(), 2u);
  EXPECT_EQ(builtinKeys()[0].first, kAlpineX86);
  EXPECT_EQ(builtinKeys()[1].first, "alpine-devel@lists.alpinelinux.org-616ae350.rsa.pub");
  EXPECT_EQ(builtinKeys()[0].second,
            util::readFile(fixturePath("alpine/keys/" + std::string(builtinKeys()[0].first))));
}

TEST(Trust, RealIndexes) {
  SignatureCheck main = checkIndexSignature(
      fixturePath("alpine/v3.22-main-x86_64/APKINDEX.tar.gz"), trustedKeys(""));
  EXPECT_EQ(main.verdict, Signature::Good);
  EXPECT_EQ(main.keyName, kAlpineX86);

  std::string old = util::readFile(fixturePath("alpine/v3.4-community-x86_64/APKINDEX.tar.gz"));
  // This older index is signed by a key outside the built-ins, so the verdict is UnknownKey while
  // the entry's key name is still reported.
  SignatureCheck community = checkBytes(old);
  EXPECT_EQ(community.verdict, Signature::UnknownKey);
  EXPECT_EQ(community.keyName, "alpine-devel@lists.alpinelinux.org-4a6a0840.rsa.pub");

  // The same index, signed again with a key of ours.
  const testing::SigningKey& key = testing::testSigningKey();
  // A new first member signs the remaining members, which follow it unchanged. The same index now
  // names the test key, which stays unknown until its keys directory is supplied.
  std::string resigned = testing::signatureMember(key, testing::withoutFirstMember(old)) +
                         testing::withoutFirstMember(old);
  EXPECT_EQ(checkBytes(resigned).verdict, Signature::UnknownKey);
  TempDir dir;
  EXPECT_EQ(checkBytes(resigned, keysDirWith(dir, key)).verdict, Signature::Good);
}

TEST(Trust, MadeUpIndexes) {
  const testing::SigningKey& key = testing::testSigningKey();
  TempDir dir;
  std::string keys = keysDirWith(dir, key);
  std::string text = "P:a\nV:1\n\n";
  // Each prefix kind (SHA-1, SHA-256, SHA-512) must verify when the signature member is rebuilt
  // for that kind.
  for (const char* kind : {"RSA", "RSA256", "RSA512"}) {
    std::string body = testing::withoutFirstMember(testing::indexArchive(text, &key));
    EXPECT_EQ(checkBytes(testing::signatureMember(key, body, kind) + body, keys).verdict,
              Signature::Good)
        << kind;
  }
  std::string signedIndex = testing::indexArchive(text, &key);
  std::string tampered = signedIndex;
  // Flipping one bit near the end changes bytes the signature covers, so the hash no longer
  // matches.
  tampered[tampered.size() - 12] ^= 0x01;
  EXPECT_EQ(checkBytes(tampered, keys).verdict, Signature::Bad);
  SignatureCheck unsignedIndex = checkBytes(testing::indexArchive(text, nullptr), keys);
  EXPECT_EQ(unsignedIndex.verdict, Signature::NotSigned);
  // Input that is not gzip cannot be split, so it counts as unsigned rather than raising an error.
  EXPECT_EQ(checkBytes("not gzip", keys).verdict, Signature::NotSigned);
  // Signed by another key that happens to carry our key's name.
  testing::SigningKey impostor = testing::otherSigningKey();
  impostor.name = key.name;
  // Lookup is by name only, so the impostor reaches verification and fails there as Bad, not
  // UnknownKey.
  EXPECT_EQ(checkBytes(testing::indexArchive(text, &impostor), keys).verdict, Signature::Bad);
}

TEST(Trust, KeysDirectoryProblems) {
  TempDir dir;
  // A keys path that is not a directory fails before any file is read.
  EXPECT_THROW(trustedKeys(dir / "missing"), util::FatalError);
  testing::writeTestFile(dir / "keys/junk.rsa.pub", "not a key");
  try {
    trustedKeys(dir / "keys");
    ADD_FAILURE() << "no error";
  } catch (const util::FatalError& e) {
    // The message names the offending file by its full path.
    EXPECT_EQ(std::string(e.what()), "not a PEM public key: " + (dir / "keys/junk.rsa.pub"));
  }
}

TEST(Trust, VerifyMessages) {
  RepoConfig config;
  config.arch = "x86_64";
  TempDir dir;
  // Returns the FatalError message, or an empty string when the archive is accepted.
  auto messageFor = [&](const std::string& bytes) {
    util::writeFileAtomic(dir / "index", bytes);
    try {
      verifyIndexArchive(dir / "index", trustedKeys(config.keysDir), config, "main");
    } catch (const util::FatalError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const testing::SigningKey& key = testing::testSigningKey();
  // config.keysDir is still empty, so only the built-in keys are trusted and the test key is
  // unknown.
  EXPECT_EQ(messageFor(testing::indexArchive("P:a\n", &key)),
            "refusing the index of main/x86_64: signed by an unknown key " + key.name +
                " (trust it with --keys-dir, or pass --allow-untrusted)");
  EXPECT_EQ(messageFor(testing::indexArchive("P:a\n", nullptr)),
            "refusing the index of main/x86_64: not signed (pass --allow-untrusted for a mirror "
            "of your own)");
  config.keysDir = keysDirWith(dir, key);
  testing::SigningKey impostor = testing::otherSigningKey();
  impostor.name = key.name;
  EXPECT_EQ(messageFor(testing::indexArchive("P:a\n", &impostor)),
            "refusing the index of main/x86_64: bad signature for key " + key.name);
  // The same key, now in keysDir, is accepted and nothing is thrown.
  EXPECT_EQ(messageFor(testing::indexArchive("P:a\n", &key)), "");
}

}  // namespace
}  // namespace kelpforge::repo
