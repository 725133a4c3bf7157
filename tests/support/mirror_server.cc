/*
 * Serves a directory tree over HTTPS and plain HTTP on loopback from one background thread, with
 * per-path faults that tests inject. The constructor loads the certificate into a TLS context,
 * opens two listening sockets on kernel-chosen ports plus a wake pipe, then starts serve().
 * serve() polls all three and hands each accepted connection to handle() in turn. handle() records
 * the path, looks up its Fault under mutex_, and then either answers with a status or redirect, or
 * streams the file or substitute body as the fault kind dictates. The destructor writes to the
 * wake pipe to end the loop before closing the descriptors.
 */
#include "mirror_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace kelpforge::testing {

Fault Fault::statusCode(int status, std::string reason) {
  Fault f;
  f.kind = Kind::Status;
  f.status = status;
  f.reason = std::move(reason);
  return f;
}

Fault Fault::redirectTo(std::string location) {
  Fault f;
  f.kind = Kind::RedirectTo;
  f.location = std::move(location);
  return f;
}

Fault Fault::slow(size_t chunkBytes, int delayMs) {
  Fault f;
  f.kind = Kind::Slow;
  f.chunkBytes = chunkBytes;
  f.delayMs = delayMs;
  return f;
}

Fault Fault::withBody(std::string body) {
  Fault f;
  f.kind = Kind::Body;
  f.body = std::move(body);
  return f;
}

Fault Fault::of(Kind kind) {
  Fault f;
  f.kind = kind;
  return f;
}

namespace {

// Binding to port 0 lets the kernel choose a free port, and getsockname then reports which one
// into *port; on bind or listen failure the socket is closed before throwing.
int listenOnLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // With a context, the TLS handshake runs here; a failed handshake leaves ok_ false and handle()
  // drops the connection. Without a context the connection is plain and ok_ stays true.
  Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
    if (ctx != nullptr) {
      ssl_ = SSL_new(ctx);
      SSL_set_fd(ssl_, fd);
      ok_ = SSL_accept(ssl_) == 1;
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    ::close(fd_);
  }
  bool ok() const { return ok_; }

  // Loops because one write may take only part of the data; a write error or a closed peer makes
  // it return false.
  bool send(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ssl_ != nullptr ? SSL_write(ssl_, data, static_cast<int>(size))
                                  : ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool send(const std::string& text) { return send(text.data(), text.size()); }

  ssize_t receive(char* buffer, size_t size) {
    return ssl_ != nullptr ? SSL_read(ssl_, buffer, static_cast<int>(size))
                           : ::recv(fd_, buffer, size, 0);
  }

  // Sends a TLS close_notify so the client sees an orderly end; the socket itself is closed by the
  // destructor.
  void closeCleanly() {
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
  }

  // Lingering with a zero timeout makes the close in the destructor send a TCP reset instead of a
  // normal FIN, which the Reset fault relies on.
  void reset() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

// Reads until the blank line that ends the headers, or until 64 KiB has arrived. It returns empty
// on a closed connection, a read error or timeout, or a request line without two spaces. For "GET
// /a/b HTTP/1.1" it returns "/a/b", the text between the first two spaces; query strings are kept
// as part of the path.
std::string readRequestPath(Connection& conn) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    ssize_t n = conn.receive(buffer, sizeof buffer);
    if (n <= 0) return {};
    request.append(buffer, static_cast<size_t>(n));
  }
  // "GET <path> HTTP/1.1"
  size_t first = request.find(' ');
  size_t second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return {};
  return request.substr(first + 1, second - first - 1);
}

std::string headers(int status, const std::string& reason, const std::string& extra) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
         "Connection: close\r\n\r\n";
}

// The body repeats the status, e.g. "404 Not Found\n", and Content-Length is computed from it so
// the client reads exactly that much.
void sendStatus(Connection& conn, int status, const std::string& reason,
                const std::string& extra = "") {
  std::string body = std::to_string(status) + " " + reason + "\n";
  conn.send(headers(status, reason,
                    extra + "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            body);
}

// Requires a path starting with a slash and refuses a "/../" segment, a NUL or a trailing "/..":
// e.g. "/a/../b" and "/a/.." are refused, while "/a..b" passes.
bool safePath(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.find("/../") == std::string::npos &&
         path.find('\0') == std::string::npos &&
         (path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0);
}

}  // namespace

MirrorServer::MirrorServer(std::string root, const CertifiedKey& certificate)
    : root_(std::move(root)) {
  // Ignored process-wide so that writing to a connection the client has closed returns an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ctx_ = ctx;
  BIO* certBio = BIO_new_mem_buf(certificate.certPem.data(), static_cast<int>(certificate.certPem.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  BIO_free(certBio);
  BIO* keyBio = BIO_new_mem_buf(certificate.keyPem.data(), static_cast<int>(certificate.keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(keyBio);
  if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    throw std::runtime_error("test mirror: bad certificate");
  }
  // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the local
  // ones are released here.
  X509_free(cert);
  EVP_PKEY_free(key);
  httpsListen_ = listenOnLoopback(&httpsPort_);
  httpListen_ = listenOnLoopback(&httpPort_);
  // serve() polls the read end; the destructor writes one byte to the write end to stop the loop.
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, once every descriptor that serve() polls is open.
  thread_ = std::thread([this] { serve(); });
}

MirrorServer::~MirrorServer() {
  char stop = 'x';
  (void)::write(wake_[1], &stop, 1);
  // Joined before the descriptors are closed so serve() never polls a closed one.
  thread_.join();
  for (int fd : {httpsListen_, httpListen_, wake_[0], wake_[1]}) ::close(fd);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string MirrorServer::url() const { return "https://127.0.0.1:" + std::to_string(httpsPort_); }

std::string MirrorServer::httpUrl() const {
  return "http://127.0.0.1:" + std::to_string(httpPort_);
}

void MirrorServer::setFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = std::move(fault);
}

void MirrorServer::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<std::string> MirrorServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void MirrorServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// A poll error such as an interrupted call just retries. A readable wake pipe wins and returns at
// once, even with connections pending. Each connection is handled to completion before the next
// accept, so a Slow fault delays every other client.
void MirrorServer::serve() {
  while (true) {
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {httpsListen_, POLLIN, 0}, {httpListen_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    for (int i = 1; i < 3; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The 30-second send and receive timeouts stop a stalled client from holding the single
      // serving thread indefinitely.
      timeval timeout{30, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      // Index 1 is the HTTPS listener, so only its connections get TLS.
      handle(fd, i == 1);
    }
  }
}

void MirrorServer::handle(int fd, bool tls) {
  Connection conn(fd, tls ? static_cast<SSL_CTX*>(ctx_) : nullptr);
  if (!conn.ok()) return;
  std::string path = readRequestPath(conn);
  if (path.empty()) return;
  Fault fault;
  bool faulty = false;
  {
    std::lock_guard lock(mutex_);
    // Every parsed request is recorded, including redirects and 404s, before any answer is sent.
    requests_.push_back(path);
    auto found = faults_.find(path);
    if (found != faults_.end()) {
      fault = found->second;
      faulty = true;
    }
  }

  // Checked before faults, so a fault set on such a path is recorded but not applied. E.g.
  // "/redirect/2/x/y" answers with Location "/redirect/1/x/y", which answers with "/x/y". With no
  // slash after the count, the chain ends at "/", and a count of 0 or a non-number redirects
  // straight to the rest.
  if (path.rfind("/redirect/", 0) == 0) {
    size_t slash = path.find('/', 10);
    int hops = std::atoi(path.substr(10, slash - 10).c_str());
    std::string rest = slash == std::string::npos ? "/" : path.substr(slash);
    std::string next = hops > 1 ? "/redirect/" + std::to_string(hops - 1) + rest : rest;
    sendStatus(conn, 302, "Found", "Location: " + next + "\r\n");
    conn.closeCleanly();
    return;
  }

  if (faulty && fault.kind == Fault::Kind::Status) {
    sendStatus(conn, fault.status, fault.reason);
    conn.closeCleanly();
    return;
  }
  if (faulty && fault.kind == Fault::Kind::RedirectTo) {
    sendStatus(conn, 302, "Found", "Location: " + fault.location + "\r\n");
    conn.closeCleanly();
    return;
  }

  // The body and size come either from a Body fault or from the file; file stays -1 in the first
  // case, which is how readChunk chooses its source.
  std::string body;
  size_t size = 0;
  int file = -1;
  if (faulty && fault.kind == Fault::Kind::Body) {
    body = fault.body;
    size = body.size();
  } else {
    // Every other fault kind still serves the real file, so a missing file answers 404 whatever
    // the fault.
    std::string local = root_ + path;
    struct stat st {};
    if (!safePath(path) || ::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (file = ::open(local.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
      sendStatus(conn, 404, "Not Found");
      conn.closeCleanly();
      return;
    }
    size = static_cast<size_t>(st.st_size);
  }
  // Closes the file on every return below, including the early returns after a failed send.
  struct FileCloser {
    int fd;
    ~FileCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{file};

  // Fills out with up to want bytes from offset; a read error or end of file leaves it shorter or
  // empty.
  auto readChunk = [&](size_t offset, size_t want, std::string& out) {
    out.resize(want);
    if (file < 0) {
      out = body.substr(offset, want);
      return;
    }
    ssize_t got = ::pread(file, out.data(), want, static_cast<off_t>(offset));
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  };

  // Without a fault the response takes the plain full-body path, the same one a Body fault takes.
  Fault::Kind kind = faulty ? fault.kind : Fault::Kind::Body;
  // Chunks are 1000 bytes with hex size lines: e.g. a 2500-byte file goes out as chunks sized 3e8,
  // 3e8 and 1f4, then the zero-size terminator.
  if (kind == Fault::Kind::Chunked) {
    if (!conn.send(headers(200, "OK", "Transfer-Encoding: chunked\r\n"))) return;
    std::string piece;
    for (size_t offset = 0; offset < size; offset += 1000) {
      readChunk(offset, std::min<size_t>(1000, size - offset), piece);
      char head[32];
      std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
      if (!conn.send(head + piece + "\r\n")) return;
    }
    conn.send("0\r\n\r\n");
    conn.closeCleanly();
    return;
  }

  if (!conn.send(headers(200, "OK", "Content-Length: " + std::to_string(size) + "\r\n"))) return;
  // ShortBody and Reset stop at half the announced length, e.g. 1001 bytes of a 2003-byte file.
  // Slow sends chunkBytes at a time (at least 1), pausing before every piece after the first; all
  // other kinds send 256 KiB at a time.
  size_t limit = kind == Fault::Kind::ShortBody || kind == Fault::Kind::Reset ? size / 2 : size;
  size_t step = kind == Fault::Kind::Slow ? std::max<size_t>(fault.chunkBytes, 1) : 256 * 1024;
  std::string piece;
  for (size_t offset = 0; offset < limit; offset += step) {
    if (kind == Fault::Kind::Slow && offset > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    }
    readChunk(offset, std::min(step, limit - offset), piece);
    // An empty read means the file shrank or could not be read; the connection is then dropped
    // without a clean shutdown.
    if (piece.empty() || !conn.send(piece)) return;
  }
  // Reset skips closeCleanly, so no close_notify comes before the reset.
  if (kind == Fault::Kind::Reset) {
    conn.reset();
    return;
  }
  conn.closeCleanly();
}

}  // namespace kelpforge::testing
