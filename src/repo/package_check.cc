/*
 * Reads a package file as a series of concatenated gzip members: an optional signature member,
 * then the control member holding .PKGINFO, then the data. Only the leading members are inflated
 * and kept, and every byte after them is fed to a SHA-256 digest. The result records the control
 * member's raw bytes and SHA-1 along with the datahash that .PKGINFO claims. matchesChecksum
 * compares these against an index checksum.
 */
#include "repo/package_check.h"

#include "util/digest.h"
#include "util/gzip_members.h"
#include "util/tar_entries.h"
#include "util/text.h"

namespace kelpforge::repo {

namespace {

bool holdsFile(const util::GzipMember& member, std::string_view prefix) {
  for (const util::TarFile& file : util::tarFiles(member.content)) {
    // rfind(prefix, 0) == 0 is a prefix test on each tar entry name.
    if (file.name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Returns the trimmed value of the first "key=value" line whose trimmed key equals `key`. Lines
// without '=' are skipped, and an absent key gives "".
std::string pkginfoValue(std::string_view pkginfo, std::string_view key) {
  size_t pos = 0;
  while (pos < pkginfo.size()) {
    size_t end = pkginfo.find('\n', pos);
    if (end == std::string_view::npos) end = pkginfo.size();
    std::string_view line = pkginfo.substr(pos, end - pos);
    pos = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (util::trim(line.substr(0, equals)) == key) {
      return std::string(util::trim(line.substr(equals + 1)));
    }
  }
  return {};
}

}  // namespace

PackageFileDigest digestPackageFile(const std::string& path) {
  util::Digest data(util::DigestKind::Sha256);
  // Inflate members until the control member (the one with .PKGINFO) is seen;
  // at most a signature member comes before it.
  auto wantMore = [](const std::vector<util::GzipMember>& members) {
    if (members.empty()) return true;
    // After one member, inflation continues only when that member is a signature, so at most two
    // members are kept.
    return members.size() < 2 && holdsFile(members.back(), ".SIGN.");
  };
  auto members = util::splitGzipMembers(path, wantMore,
                                         [&](std::string_view bytes) { data.update(bytes); });
  PackageFileDigest digest;
  // A file that is not gzip, or that holds no member, stays not wellFormed.
  if (!members || members->empty()) return digest;
  const util::GzipMember& control = members->back();
  std::string pkginfo;
  for (const util::TarFile& file : util::tarFiles(control.content)) {
    if (file.name == ".PKGINFO") pkginfo = std::string(file.content);
  }
  // A control member without .PKGINFO also leaves the digest not wellFormed.
  if (pkginfo.empty()) return digest;
  if (members->size() == 2) {
    for (const util::TarFile& file : util::tarFiles(members->front().content)) {
      if (file.name.rfind(".SIGN.", 0) == 0) {
        digest.signatureName = file.name;
        digest.signature = std::string(file.content);
        break;
      }
    }
  }
  digest.wellFormed = true;
  digest.control = control.compressed;
  digest.controlSha1 = util::digestOf(util::DigestKind::Sha1, control.compressed);
  // Lower-casing lets an upper-case datahash compare equal to the lower-case hex of the data
  // digest.
  digest.datahash = util::toLowerAscii(pkginfoValue(pkginfo, "datahash"));
  digest.dataSha256 = util::hexEncode(data.finish());
  return digest;
}

bool isVerifiableChecksum(std::string_view checksum) { return checksum.substr(0, 2) == "Q1"; }

bool matchesChecksum(const PackageFileDigest& digest, std::string_view checksum) {
  if (!digest.wellFormed || !isVerifiableChecksum(checksum)) return false;
  if ("Q1" + util::base64Encode(digest.controlSha1) != checksum) return false;
  // "Q1" plus the base64 of a 20-byte SHA-1 is 30 characters. A missing datahash is accepted here,
  // and whether one is required is left to the caller.
  return digest.datahash.empty() || digest.datahash == digest.dataSha256;
}

}  // namespace kelpforge::repo
