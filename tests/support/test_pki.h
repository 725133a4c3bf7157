#pragma once

#include <string>
#include <vector>

namespace kelpforge::testing {

struct CertifiedKey {
  std::string certPem;
  std::string keyPem;
};

// A throw-away certificate authority for the tests' HTTPS servers.
class TestCa {
 public:
  explicit TestCa(const std::string& commonName = "kelpforge test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& certPem() const { return certPem_; }

  // A server certificate for the given names ("DNS:localhost", "IP:127.0.0.1").
  CertifiedKey issue(const std::string& subjectAltNames) const;

 private:
  void* key_;   // EVP_PKEY
  void* cert_;  // X509
  std::string certPem_;
};

// A fresh RSA key pair in PEM: private key and public key.
struct RsaKeyPair {
  std::string privatePem;
  std::string publicPem;
};
RsaKeyPair generateRsaKey(int bits = 2048);

}  // namespace kelpforge::testing
