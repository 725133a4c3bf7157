#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::testing {

// One member of a tar segment.
struct TarEntry {
  std::string name;
  std::string content;
  char type = '0';          // '0' file, '2' symbolic link, '5' directory
  std::string linkTarget;   // for links
  unsigned mode = 0644;
  // Extended header records written before the entry.
  std::map<std::string, std::string> pax;

  static TarEntry file(std::string name, std::string content, unsigned mode = 0644);
  static TarEntry symlink(std::string name, std::string target);
  static TarEntry directory(std::string name);
};

// Tar blocks for the entries; with `endOfArchive` the two zero blocks follow.
std::string tarSegment(const std::vector<TarEntry>& entries, bool endOfArchive);

// One complete gzip member holding `data`.
std::string gzipMember(std::string_view data);

// An RSA key that signs indexes and packages; `name` is the file name the
// public key goes by (e.g. "test@kelpforge-1.rsa.pub").
struct SigningKey {
  std::string name;
  std::string privatePem;
  std::string publicPem;
};
// A key pair made once per test process.
const SigningKey& testSigningKey();
// A second, unrelated key pair.
const SigningKey& otherSigningKey();

// The first gzip member of a signed file: a tar segment holding
// .SIGN.RSA.<key name>, an RSA/SHA-1 signature over `signedBytes`.
// `kind` is "RSA" (SHA-1), "RSA256" or "RSA512".
std::string signatureMember(const SigningKey& key, std::string_view signedBytes,
                            const std::string& kind = "RSA");

// The bytes of a gzip file after its first member: what an index signature covers.
std::string withoutFirstMember(const std::string& bytes);

// APKINDEX.tar.gz made of `apkindex` (and a DESCRIPTION), signed with `key`
// unless it is null.
std::string indexArchive(const std::string& apkindex, const SigningKey* key);

// A package shaped like Alpine's: signature, control (.PKGINFO with datahash)
// and data gzip members, PAX headers carrying APK-TOOLS.checksum.SHA1.
struct PackageSpec {
  std::string name;
  std::string version = "1.0-r0";
  std::string description = "test package";
  std::vector<std::string> depends;
  std::vector<std::string> provides;
  std::vector<TarEntry> files;
  bool datahash = true;  // whether .PKGINFO names the data member's SHA-256
};

struct BuiltPackage {
  std::string fileName;  // name-version.apk
  std::string bytes;
  std::string record;    // its index record, ending in an empty line
};

BuiltPackage buildPackage(const PackageSpec& spec, const SigningKey* key);

// Writes packages and a signed index for them below
// <mirrorRoot>/<branch>/<repo>/<arch>/.
void publishRepository(const std::string& mirrorRoot, const std::string& branch,
                       const std::string& repo, const std::string& arch,
                       const std::vector<BuiltPackage>& packages, const SigningKey* key);

}  // namespace kelpforge::testing
