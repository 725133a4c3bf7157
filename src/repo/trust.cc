/*
 * Decides whether an index archive carries a valid RSA signature from a known key. trustedKeys
 * builds the name-to-PEM map that checkIndexSignature looks keys up in. checkIndexSignature finds
 * the signature entry in the archive's first gzip member, hashes the bytes of the remaining
 * members with that entry's digest kind, and verifies the result through OpenSSL's EVP interface.
 * verifyIndexArchive turns any verdict but Good into a FatalError naming the repository and
 * architecture.
 */
#include "repo/trust.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>

#include "repo/builtin_keys.h"
#include "util/digest.h"
#include "util/error.h"
#include "util/file.h"
#include "util/gzip_members.h"
#include "util/path.h"
#include "util/tar_entries.h"

namespace kelpforge::repo {

using util::FatalError;

namespace {

// Deleters let unique_ptr release OpenSSL objects on every return path, including early failures.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Returns null when the buffer cannot be wrapped or the text is not a PEM public key. The BIO
// reads pem's bytes in place, so pem must outlive it; this holds because both end with this call.
std::unique_ptr<EVP_PKEY, PkeyDeleter> publicKey(const std::string& pem) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return std::unique_ptr<EVP_PKEY, PkeyDeleter>(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

struct SignatureEntry {
  util::DigestKind digest;
  const EVP_MD* md;
  std::string keyName;
  std::string signature;
};

// ".SIGN.RSA.<key>" signs with SHA-1, ".SIGN.RSA256." with SHA-256,
// ".SIGN.RSA512." with SHA-512.
std::optional<SignatureEntry> signatureEntry(const util::TarFile& file) {
  struct Kind {
    std::string_view prefix;
    util::DigestKind digest;
    const EVP_MD* (*md)();
  };
  static const Kind kinds[] = {{".SIGN.RSA512.", util::DigestKind::Sha512, EVP_sha512},
                               {".SIGN.RSA256.", util::DigestKind::Sha256, EVP_sha256},
                               {".SIGN.RSA.", util::DigestKind::Sha1, EVP_sha1}};
  for (const Kind& kind : kinds) {
    // The name must start with the prefix and be longer than it, so an empty key name is rejected.
    // For example, ".SIGN.RSA256.k.rsa.pub" gives Sha256 and the key name "k.rsa.pub".
    if (file.name.rfind(kind.prefix, 0) == 0 && file.name.size() > kind.prefix.size()) {
      return SignatureEntry{kind.digest, kind.md(), file.name.substr(kind.prefix.size()),
                            std::string(file.content)};
    }
  }
  return std::nullopt;
}

// Verifies a precomputed digest with PKCS#1 v1.5 padding; setting the signature digest makes
// OpenSSL compare it with the DigestInfo inside the signature. Any failure, such as an unparsable
// PEM or a non-RSA key, yields false rather than an error.
bool rsaVerify(const std::string& pem, const EVP_MD* md, const std::string& digest,
               const std::string& signature) {
  auto key = publicKey(pem);
  if (!key) return false;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1 &&
         EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                         digest.size()) == 1;
}

}  // namespace

std::map<std::string, std::string> trustedKeys(const std::string& keysDir) {
  std::map<std::string, std::string> keys;
  // Built-in keys go in first. Files from keysDir are stored with operator[], so a file whose base
  // name matches a built-in key replaces it.
  for (const auto& [name, pem] : builtinKeys()) keys.emplace(name, pem);
  if (keysDir.empty()) return keys;
  if (!util::isDirectory(keysDir)) throw FatalError("no such keys directory: " + keysDir);
  for (const std::string& path : util::filesWithSuffix(keysDir, ".rsa.pub")) {
    std::string pem = util::readFile(path);
    // Each file is parsed here, so a bad key fails with its path instead of later showing up as a
    // Bad verdict.
    if (!publicKey(pem)) throw FatalError("not a PEM public key: " + path);
    keys[std::string(util::baseName(path))] = std::move(pem);
  }
  return keys;
}

SignatureCheck checkIndexSignature(const std::string& archive,
                                   const std::map<std::string, std::string>& keys) {
  std::optional<SignatureEntry> entry;
  std::optional<util::Digest> digest;
  // Only the first member is inflated; its signature covers every byte after it.
  auto wantMore = [&](const std::vector<util::GzipMember>& members) {
    // With no member yet there is nothing to scan, so it returns true. Once the first member is
    // present, it takes the first signature entry among that member's tar files and returns false.
    if (members.empty()) return true;
    for (const util::TarFile& file : util::tarFiles(members.front().content)) {
      if ((entry = signatureEntry(file))) break;
    }
    // The digest exists exactly when an entry was found. This lets the byte callback skip hashing
    // for unsigned archives, and lets finish() below run without a check.
    if (entry) digest.emplace(entry->digest);
    return false;
  };
  auto members = util::splitGzipMembers(archive, wantMore, [&](std::string_view bytes) {
    if (digest) digest->update(bytes);
  });
  SignatureCheck check;
  // A failed split, such as input that is not gzip, or a missing signature entry both leave the
  // default NotSigned verdict with an empty key name.
  if (!members || !entry) return check;
  check.keyName = entry->keyName;
  // Keys are matched only by the name the entry carries; a different key filed under a trusted
  // name reaches rsaVerify and comes out Bad.
  auto key = keys.find(entry->keyName);
  if (key == keys.end()) {
    check.verdict = Signature::UnknownKey;
    return check;
  }
  check.verdict = rsaVerify(key->second, entry->md, digest->finish(), entry->signature)
                      ? Signature::Good
                      : Signature::Bad;
  return check;
}

void verifyIndexArchive(const std::string& archive, const std::map<std::string, std::string>& keys,
                        const RepoConfig& config, const std::string& repo) {
  SignatureCheck check = checkIndexSignature(archive, keys);
  std::string problem;
  // For example, an unknown key k for repo main and arch x86_64 gives "refusing the index of
  // main/x86_64: signed by an unknown key k (trust it ...)".
  switch (check.verdict) {
    case Signature::Good:
      return;
    case Signature::NotSigned:
      problem = "not signed (pass --allow-untrusted for a mirror of your own)";
      break;
    case Signature::UnknownKey:
      problem = "signed by an unknown key " + check.keyName +
                " (trust it with --keys-dir, or pass --allow-untrusted)";
      break;
    case Signature::Bad:
      problem = "bad signature for key " + check.keyName;
      break;
  }
  throw FatalError("refusing the index of " + repo + "/" + config.arch + ": " + problem);
}

}  // namespace kelpforge::repo
