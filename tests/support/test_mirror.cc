#include "test_mirror.h"

#include "util/file.h"
#include "util/path.h"

namespace kelpforge::testing {

namespace {

TestCa& sharedCa() {
  static TestCa ca;
  return ca;
}

}  // namespace

const std::string& testCaFile() {
  static TempDir dir;
  static std::string path = [] {
    std::string file = dir / "test-ca.pem";
    util::writeFileAtomic(file, sharedCa().certPem());
    return file;
  }();
  return path;
}

TestMirror::TestMirror(Certificate certificate) {
  const char* names = "DNS:localhost,IP:127.0.0.1";
  CertifiedKey key;
  if (certificate == Certificate::OtherCa) {
    TestCa other("another CA");
    key = other.issue(names);
  } else if (certificate == Certificate::WrongHost) {
    key = sharedCa().issue("DNS:wrong.example");
  } else {
    key = sharedCa().issue(names);
  }
  server_ = std::make_unique<MirrorServer>(dir_.path(), key);
}

void TestMirror::put(const std::string& path, const std::string& content) {
  writeTestFile(util::joinPath(dir_.path(), path), content);
}

}  // namespace kelpforge::testing
