#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelpforge::util {

enum class DigestKind { Sha1, Sha256, Sha512 };

// A streaming message digest.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(std::string_view data);
  // The raw digest bytes; the object is spent afterwards.
  std::string finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string digestOf(DigestKind kind, std::string_view data);
std::string hexEncode(std::string_view bytes);
std::string base64Encode(std::string_view bytes);

}  // namespace kelpforge::util
