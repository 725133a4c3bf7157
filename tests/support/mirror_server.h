#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

namespace kelpforge::testing {

// What the server does for one path instead of serving the file plainly.
struct Fault {
  enum class Kind {
    Status,      // answer with `status` and `reason`, no file
    RedirectTo,  // 302 to `location`
    Chunked,     // the file with chunked transfer encoding
    ShortBody,   // announce the whole length, send half, close
    Reset,       // announce the whole length, send half, reset the connection
    Slow,        // the file in `chunkBytes` pieces with `delayMs` pauses
    Body,        // `body` instead of the file
  };
  Kind kind = Kind::Status;
  int status = 404;
  std::string reason = "Not Found";
  std::string location;
  size_t chunkBytes = 0;
  int delayMs = 0;
  std::string body;

  static Fault statusCode(int status, std::string reason);
  static Fault redirectTo(std::string location);
  static Fault slow(size_t chunkBytes, int delayMs);
  static Fault withBody(std::string body);
  static Fault of(Kind kind);
};

// A small HTTPS server on 127.0.0.1 serving a directory laid out like an
// Alpine mirror, with a plain-HTTP twin for redirect tests. Paths of the form
// /redirect/<n>/<rest> answer with a chain of n redirects ending at /<rest>.
// It runs on its own thread and answers one connection at a time.
class MirrorServer {
 public:
  MirrorServer(std::string root, const CertifiedKey& certificate);
  ~MirrorServer();
  MirrorServer(const MirrorServer&) = delete;
  MirrorServer& operator=(const MirrorServer&) = delete;

  std::string url() const;      // https://127.0.0.1:<port>
  std::string httpUrl() const;  // http://127.0.0.1:<port>
  int port() const { return httpsPort_; }

  void setFault(const std::string& path, Fault fault);
  void clearFaults();
  // Paths of the requests served so far, in order.
  std::vector<std::string> requests() const;
  void clearRequests();

 private:
  void serve();
  void handle(int fd, bool tls);

  std::string root_;
  void* ctx_ = nullptr;  // SSL_CTX
  int httpsListen_ = -1;
  int httpListen_ = -1;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace kelpforge::testing
