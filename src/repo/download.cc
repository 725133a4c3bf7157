/*
 * Downloads one URL to a file with libcurl, reusing one easy handle for the whole run. download
 * resets and configures the handle, and curl_easy_perform then calls onHeader, which records the
 * last status line, and onBody, which opens destination.part on its first bytes and writes to it.
 * When asked, it also calls onProgress. These callbacks share their state through Transfer. On
 * success the part file is closed and renamed to the destination; on failure it is removed and
 * failureReason builds the message.
 */
#include "repo/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/error.h"
#include "util/file.h"
#include "util/output.h"
#include "util/path.h"
#include "util/text.h"

namespace kelpforge::repo {

using util::FatalError;

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutMs = 30000;
// A read that brings nothing for this long ends the transfer.
constexpr long kIdleSeconds = 60;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One handle for the whole run: libcurl keeps its TLS session cache and the
// parsed CA store in it, so later downloads skip that work. Connections are
// not kept (each download closes its own).
CURL* sharedHandle() {
  // Created on first use and cleaned up at exit; if init fails the static stays null, and every
  // call then throws.
  static std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw FatalError("cannot create an HTTP client");
  return handle.get();
}

// The self-updating line on the terminal: bytes so far, total, rate.
class ProgressLine {
 public:
  void update(curl_off_t now, curl_off_t total) {
    auto clock = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      start_ = clock;
    }
    // Redraws at most every 100 ms; the first call always draws, because drawn_ is still false.
    if (drawn_ && clock - last_ < std::chrono::milliseconds(100)) return;
    last_ = clock;
    double seconds = std::chrono::duration<double>(clock - start_).count();
    std::string line = "\r  " + humanSize(static_cast<double>(now));
    if (total > 0) line += " / " + humanSize(static_cast<double>(total));
    // The rate is left out for the first 50 ms, when dividing by the short elapsed time would give
    // wild figures.
    if (seconds > 0.05) line += "  " + humanSize(static_cast<double>(now) / seconds) + "/s";
    util::printErr(line + "\x1b[K");
    drawn_ = true;
  }
  void erase() {
    if (drawn_) util::printErr("\r\x1b[K");
    drawn_ = false;
  }

 private:
  static std::string humanSize(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // 1536000 bytes gives 1500 KiB, then 1.46 MiB, printed as "1.5 MiB"; plain bytes print with no
    // decimal.
    while (bytes >= 1024 && unit < 3) {
      bytes /= 1024;
      ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
  }

  bool started_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// libcurl passes the expected total and then the bytes so far; returning 0 lets the transfer go
// on.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  static_cast<ProgressLine*>(user)->update(now, total);
  return 0;
}

struct Transfer {
  std::string partPath;
  util::UniqueFd file;
  std::string statusLine;  // of the last response: "404 Not Found"
  long status = 0;
  int writeError = 0;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // For "HTTP/1.1 404 Not Found\r\n", the text after the first blank, trimmed, is "404 Not Found",
  // and atol reads 404. Each redirect response overwrites these values, so the final response's
  // status remains.
  if (line.rfind("HTTP/", 0) == 0) {
    size_t blank = line.find(' ');
    std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    transfer->statusLine = std::string(util::trimRight(rest));
    transfer->status = std::atol(transfer->statusLine.c_str());
  }
  return size * count;
}

bool openPart(Transfer& transfer) {
  transfer.file.reset(
      ::open(transfer.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!transfer.file) transfer.writeError = errno;
  return static_cast<bool>(transfer.file);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t total = size * count;
  // An error page is never written anywhere.
  if (transfer->status >= 400) return CURL_WRITEFUNC_ERROR;
  // The part file is opened only here, after the status check, so an error response never creates
  // or truncates it.
  if (!transfer->file && !openPart(*transfer)) return CURL_WRITEFUNC_ERROR;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop runs until all are written and retries on
  // EINTR.
  while (done < total) {
    ssize_t n = ::write(transfer->file.get(), data + done, total - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      transfer->writeError = errno;
      return CURL_WRITEFUNC_ERROR;
    }
    done += static_cast<size_t>(n);
  }
  return total;
}

std::string failureReason(CURL* handle, CURLcode code, const Transfer& transfer,
                          const char* errorBuffer) {
  // The checks run in this order: HTTP error status first, then a local write failure, then curl's
  // own code.
  if (transfer.status >= 400) return transfer.statusLine;
  if (transfer.writeError != 0) {
    return std::string(std::strerror(transfer.writeError)) + " (" + transfer.partPath + ")";
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    // After a refused redirect the effective URL is where it pointed.
    char* target = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &target);
    long redirects = 0;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects > 0 && target != nullptr) {
      return std::string("refusing a redirect from https to ") + target;
    }
  }
  // errorBuffer holds curl's detailed text when it was set; otherwise the generic text for the
  // code is used.
  return *errorBuffer != '\0' ? errorBuffer : curl_easy_strerror(code);
}

}  // namespace

void initNetwork() {
  CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    throw FatalError(std::string("cannot initialise TLS: ") + curl_easy_strerror(code));
  }
}

void download(const std::string& url, const std::string& destination, bool showProgress) {
  util::makeDirectories(util::parentDirectory(destination));
  Transfer transfer;
  transfer.partPath = destination + ".part";

  CURL* handle = sharedHandle();
  // The reset drops the options of the previous call, including callbacks and pointers to that
  // call's locals, while the handle keeps its caches.
  curl_easy_reset(handle);
  char errorBuffer[CURL_ERROR_SIZE] = "";
  bool secure = url.rfind("https:", 0) == 0;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once on TLS, a mirror may not send us to plain HTTP.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // A transfer slower than 1 byte/s for kIdleSeconds is aborted, so a stalled read ends after 60
  // s.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kIdleSeconds);
  // An empty proxy together with NOPROXY "*" turns proxies off, including any named in the
  // environment.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "kelpforge/0.1");
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  ProgressLine progressLine;
  if (showProgress) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progressLine);
  }

  CURLcode code = curl_easy_perform(handle);
  // Cleared before any message is printed, so an error never lands on the progress line.
  progressLine.erase();
  // An empty 2xx body never calls onBody, so openPart here still creates an empty file.
  bool ok = code == CURLE_OK && transfer.status < 400 && (transfer.file || openPart(transfer));
  // release hands the descriptor to close so that a failing close is seen, and UniqueFd will not
  // close it a second time.
  if (ok && ::close(transfer.file.release()) != 0) {
    transfer.writeError = errno;
    ok = false;
  }
  if (!ok) {
    std::string reason = failureReason(handle, code, transfer, errorBuffer);
    transfer.file.reset();
    ::unlink(transfer.partPath.c_str());
    throw FatalError("fetching " + url + " failed: " + reason);
  }
  // Only a part file that is fully written and closed reaches the destination name.
  util::renameFile(transfer.partPath, destination);
}

}  // namespace kelpforge::repo
