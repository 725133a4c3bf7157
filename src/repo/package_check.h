#pragma once

#include <string>
#include <string_view>

namespace kelpforge::repo {

// What one read of a package file tells about it.
struct PackageFileDigest {
  bool wellFormed = false;   // gzip members with a .PKGINFO were found
  std::string signatureName;  // name of the .SIGN.* entry of a leading signature member
  std::string signature;      // its bytes
  std::string control;        // the control member as stored
  std::string controlSha1;    // raw SHA-1 of `control`
  std::string datahash;       // from .PKGINFO, lower-case hex; empty when absent
  std::string dataSha256;     // hex SHA-256 of everything after the control member
};

// Reads the package file once: signature and control members are inflated,
// the data that follows is only hashed.
PackageFileDigest digestPackageFile(const std::string& path);

// Whether the index can vouch for a file: its checksum is Alpine's "Q1" form.
bool isVerifiableChecksum(std::string_view checksum);

// Whether the file is what `checksum` ("Q1" + base64 of the control member's
// SHA-1) describes, and its data is what its own .PKGINFO datahash says.
bool matchesChecksum(const PackageFileDigest& digest, std::string_view checksum);

}  // namespace kelpforge::repo
