#pragma once

#include <map>
#include <string>

#include "repo/repo_config.h"

namespace kelpforge::repo {

// Public keys by file name: Alpine's built-in keys, then the *.rsa.pub files
// of `keysDir` (when it is not empty).
std::map<std::string, std::string> trustedKeys(const std::string& keysDir);

enum class Signature { Good, NotSigned, UnknownKey, Bad };

struct SignatureCheck {
  Signature verdict = Signature::NotSigned;
  std::string keyName;  // from the .SIGN.RSA*.<key name> entry
};

// Reads an index archive once and checks the RSA signature of its first gzip
// member over the bytes of all the others.
SignatureCheck checkIndexSignature(const std::string& archive,
                                   const std::map<std::string, std::string>& keys);

// Raises FatalError naming the repository, the key and the fault unless the
// archive is signed by one of `keys`.
void verifyIndexArchive(const std::string& archive, const std::map<std::string, std::string>& keys,
                        const RepoConfig& config, const std::string& repo);

}  // namespace kelpforge::repo
