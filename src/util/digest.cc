/*
 * Wraps OpenSSL's EVP digest context inside Digest, keeping it in Context so the header needs no
 * OpenSSL include. The constructor picks and initialises the algorithm, update feeds bytes, and
 * finish returns the raw result. digestOf, hexEncode and base64Encode are one-shot helpers.
 */
#include "util/digest.h"

#include <openssl/evp.h>

#include "util/error.h"

namespace kelpforge::util {

struct Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

const EVP_MD* algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
  }
  // Reached only for a value outside the enum, which then hashes with SHA-256.
  return EVP_sha256();
}

}  // namespace

Digest::Digest(DigestKind kind) : context_(std::make_unique<Context>()) {
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, algorithm(kind), nullptr) != 1) {
    throw InternalError("cannot start a message digest");
  }
}

Digest::~Digest() = default;

void Digest::update(std::string_view data) {
  EVP_DigestUpdate(context_->ctx, data.data(), data.size());
}

// Returns 20, 32 or 64 bytes for SHA-1, SHA-256 or SHA-512.
std::string Digest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context_->ctx, out, &size);
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string digestOf(DigestKind kind, std::string_view data) {
  Digest digest(kind);
  digest.update(data);
  return digest.finish();
}

std::string hexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The high nibble comes first: byte 0xA5 becomes "a5".
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a NUL that the
  // resize drops. For 4 bytes, the buffer is 9 and the result is 8 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace kelpforge::util
