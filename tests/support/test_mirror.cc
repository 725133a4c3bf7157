/*
 * Sets up the HTTPS test mirror and the shared trust material that tests point the tool at. One CA
 * per process issues the certificates, and its PEM is written once to a temporary file. TestMirror
 * picks a good, foreign-CA or wrong-name certificate and starts a MirrorServer over its own
 * temporary directory.
 */
#include "test_mirror.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "apk_builder.h"
#include "tool_run.h"
#include "util/file.h"
#include "util/path.h"

namespace kelpforge::testing {

namespace {

TestCa& sharedCa() {
  // Created on first use and kept for the whole process, so every Good mirror chains to the CA
  // that testCaFile() writes out.
  static TestCa ca;
  return ca;
}

}  // namespace

const std::string& testCaFile() {
  // The directory is static too, so the file lasts until the process exits.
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
    // A fresh CA absent from testCaFile(), so a client that trusts only that file rejects this
    // mirror.
    TestCa other("another CA");
    key = other.issue(names);
  } else if (certificate == Certificate::WrongHost) {
    key = sharedCa().issue("DNS:wrong.example");
  } else {
    key = sharedCa().issue(names);
  }
  // dir_ is declared before server_, so the root exists when the server starts, and the server is
  // destroyed before the directory.
  server_ = std::make_unique<MirrorServer>(dir_.path(), key);
}

void TestMirror::put(const std::string& path, const std::string& content) {
  writeTestFile(util::joinPath(dir_.path(), path), content);
}

}  // namespace kelpforge::testing

namespace kelpforge::testing {

const std::string& testKeysDir() {
  static TempDir dir;
  static std::string path = [] {
    const SigningKey& key = testSigningKey();
    util::writeFileAtomic(dir / key.name, key.publicPem);
    return dir.path();
  }();
  return path;
}

void trustTestMirror(Sandbox& box) {
  box.env["SSL_CERT_FILE"] = testCaFile();
  box.env["XDG_CACHE_HOME"] = box / "cache";
}

void setAge(const std::string& path, double secondsAgo) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Works in nanoseconds: e.g. secondsAgo = 1.5 subtracts 1500000000 ns, and the result becomes
  // both the access and the modification time.
  long long total = now.tv_sec * 1000000000LL + now.tv_nsec -
                    static_cast<long long>(secondsAgo * 1e9);
  timespec times[2] = {{total / 1000000000, total % 1000000000},
                       {total / 1000000000, total % 1000000000}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace kelpforge::testing
