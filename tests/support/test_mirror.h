#pragma once

#include <memory>
#include <string>

#include "mirror_server.h"
#include "temp_dir.h"
#include "test_pki.h"

namespace kelpforge::testing {

// The CA every good TestMirror's certificate comes from, written to a file
// for SSL_CERT_FILE.
const std::string& testCaFile();

// A mirror tree in a temporary directory, served over HTTPS on loopback.
class TestMirror {
 public:
  enum class Certificate { Good, OtherCa, WrongHost };
  explicit TestMirror(Certificate certificate = Certificate::Good);

  const std::string& root() const { return dir_.path(); }
  const std::string& caFile() const { return testCaFile(); }
  std::string url() const { return server_->url(); }
  MirrorServer& server() { return *server_; }

  // Copies a file into the tree at `path` (relative to the mirror root).
  void put(const std::string& path, const std::string& content);

 private:
  TempDir dir_;
  std::unique_ptr<MirrorServer> server_;
};

}  // namespace kelpforge::testing

namespace kelpforge::testing {

class Sandbox;

// Points the sandbox's runs at the test CA and a cache inside the sandbox.
void trustTestMirror(Sandbox& box);

// A directory holding the public half of testSigningKey(), for --keys-dir.
const std::string& testKeysDir();

// Sets a file's modification time to `secondsAgo` before now.
void setAge(const std::string& path, double secondsAgo);

}  // namespace kelpforge::testing
