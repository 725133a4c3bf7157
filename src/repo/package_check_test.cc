/*
 * Checks digestPackageFile and matchesChecksum first on real package fixtures against their own
 * index. It then checks a freshly built signed package that is corrupted, truncated or replaced,
 * and finally an unsigned build of the same package.
 */
#include "repo/package_check.h"

#include <gtest/gtest.h>

#include "apk_builder.h"
#include "index/package_index.h"
#include "temp_dir.h"
#include "tool_run.h"
#include "util/file.h"

namespace kelpforge::repo {
namespace {

using testing::fixturePath;
using testing::TempDir;

TEST(PackageCheck, RealPackagesMatchTheirIndexRecords) {
  index::PackageIndex records =
      index::parseIndex(util::readFile(fixturePath("alpine/packages/APKINDEX")), "main");
  for (const char* file : {"curl-7.83.1-r1", "strace-5.14-r0", "strace-5.17-r0"}) {
    std::string path = fixturePath(std::string("alpine/packages/") + file + ".apk");
    // The name is everything before the first '-', so "strace-5.14-r0" gives "strace".
    std::string name = std::string(file).substr(0, std::string(file).find('-'));
    PackageFileDigest digest = digestPackageFile(path);
    ASSERT_TRUE(digest.wellFormed) << file;
    EXPECT_EQ(digest.signatureName,
              ".SIGN.RSA.alpine-devel@lists.alpinelinux.org-6165ee59.rsa.pub");
    EXPECT_EQ(digest.datahash, digest.dataSha256) << file;
    // 64 hex characters make one SHA-256.
    EXPECT_EQ(digest.datahash.size(), 64u);
    const index::Package* record = records.find(name);
    ASSERT_NE(record, nullptr);
    // The index holds one strace record: only its version matches.
    bool same = record->version == std::string(file).substr(name.size() + 1);
    // The version is whatever follows "<name>-", for example "5.14-r0". matchesChecksum must agree
    // with that prediction in both directions.
    EXPECT_EQ(matchesChecksum(digest, record->checksum), same) << file;
  }
}

TEST(PackageCheck, TamperedPackages) {
  testing::PackageSpec spec;
  spec.name = "demo";
  spec.files = {testing::TarEntry::file("usr/lib/libdemo.a", std::string(5000, 'a'))};
  testing::BuiltPackage built = buildPackage(spec, &testing::testSigningKey());
  std::string checksum(index::parseIndex(built.record, "main").find("demo")->checksum);
  TempDir dir;
  auto check = [&](const std::string& bytes) {
    util::writeFileAtomic(dir / "p.apk", bytes);
    return matchesChecksum(digestPackageFile(dir / "p.apk"), checksum);
  };
  EXPECT_TRUE(check(built.bytes));
  std::string dataChanged = built.bytes;
  // Flipping one bit near the end changes the data stream but not the control member, so only the
  // datahash comparison fails.
  dataChanged[dataChanged.size() - 10] ^= 1;
  EXPECT_FALSE(check(dataChanged)) << "data no longer matches datahash";
  // Keeping half the file cuts off the data, so the data digest no longer matches the datahash.
  EXPECT_FALSE(check(built.bytes.substr(0, built.bytes.size() / 2)));
  EXPECT_FALSE(check("not a package at all"));
  EXPECT_FALSE(check(""));
  // A checksum without the Q1 prefix cannot be verified, whatever else it looks like.
  EXPECT_FALSE(isVerifiableChecksum("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_FALSE(matchesChecksum(digestPackageFile(dir / "p.apk"), ""));

  testing::BuiltPackage unsigned_ = buildPackage(spec, nullptr);
  util::writeFileAtomic(dir / "u.apk", unsigned_.bytes);
  PackageFileDigest digest = digestPackageFile(dir / "u.apk");
  EXPECT_TRUE(digest.signatureName.empty());
  // The signature member is not part of the checksum, so an unsigned build with an identical
  // control member matches the signed build's record.
  EXPECT_TRUE(matchesChecksum(digest, checksum)) << "same control member, no signature";
}

}  // namespace
}  // namespace kelpforge::repo
