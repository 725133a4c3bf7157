/*
 * Exercises download against a local test mirror that serves files over HTTPS and plain HTTP, with
 * per-path faults injected to model bad status codes, redirects, chunked or short bodies, resets,
 * slow senders and untrusted certificates. Each test builds its own mirror and temporary
 * directory, so faults and request logs do not carry from one test to the next. A failure is
 * checked by its exact FatalError text, which must name the URL, and by the absence of a .part
 * file.
 */
#include "repo/download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "test_mirror.h"
#include "util/error.h"
#include "util/file.h"

namespace kelpforge::repo {
namespace {

using testing::Fault;
using testing::TempDir;
using testing::TestMirror;

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Network setup runs once for the suite, before any download. SSL_CERT_FILE then points
    // verification at the test CA that signed the mirror's certificate, so ordinary HTTPS requests
    // to it verify.
    initNetwork();
    ::setenv("SSL_CERT_FILE", testing::testCaFile().c_str(), 1);
  }

  // The failure message of a download into `destination`, or "" on success.
  std::string failureOf(const std::string& url, const std::string& destination) {
    // Only FatalError is caught; any other exception escapes and fails the test.
    try {
      download(url, destination);
    } catch (const util::FatalError& e) {
      return e.what();
    }
    return "";
  }

  // The body is 300003 bytes, large enough to arrive in many pieces. The trailing "end" makes a
  // lost tail show up in the comparison.
  std::string body = std::string(300000, 'x') + "end";
};

TEST_F(Download, StreamsIntoNewDirectoriesAndReplaces) {
  TestMirror mirror;
  TempDir dir;
  mirror.put("a/file", body);
  // The parent directories do not exist yet, so download must create them.
  std::string destination = dir / "new/dirs/file";
  download(mirror.url() + "/a/file", destination);
  EXPECT_EQ(util::readFile(destination), body);
  mirror.put("a/file", "second");
  download(mirror.url() + "/a/file", destination);
  EXPECT_EQ(util::readFile(destination), "second");
  EXPECT_FALSE(util::isRegularFile(destination + ".part"));
  // An empty body must still produce an empty file.
  mirror.put("a/empty", "");
  download(mirror.url() + "/a/empty", dir / "empty");
  EXPECT_EQ(util::readFile(dir / "empty"), "");
}

TEST_F(Download, FollowsFiveRedirectsAndChunkedBodies) {
  TestMirror mirror;
  TempDir dir;
  mirror.put("a/file", body);
  download(mirror.url() + "/redirect/5/a/file", dir / "f");
  EXPECT_EQ(util::readFile(dir / "f"), body);
  // Five redirects plus the final fetch make six requests.
  EXPECT_EQ(mirror.server().requests().size(), 6u);
  mirror.server().setFault("/a/file", Fault::of(Fault::Kind::Chunked));
  download(mirror.url() + "/a/file", dir / "chunked");
  EXPECT_EQ(util::readFile(dir / "chunked"), body);
}

TEST_F(Download, FailuresKeepTheOlderFileAndLeaveNoPart) {
  TestMirror mirror;
  mirror.put("a/file", body);
  std::string base = mirror.url();
  struct Case {
    std::string url;
    Fault fault;
    std::string reason;
  };
  // With the 300003-byte body, the ShortBody fault is expected to leave 150002 bytes unread. A
  // chain of six redirects exceeds the limit of five, and a redirect from https to http is refused
  // outright.
  const Case cases[] = {
      {base + "/a/missing", Fault::statusCode(404, "Not Found"), "404 Not Found"},
      {base + "/a/file", Fault::statusCode(500, "Internal Server Error"),
       "500 Internal Server Error"},
      {base + "/a/file", Fault::statusCode(403, "Go Away Please"), "403 Go Away Please"},
      {base + "/redirect/6/a/file", {}, "Maximum (5) redirects followed"},
      {base + "/a/file", Fault::redirectTo(mirror.server().httpUrl() + "/a/file"),
       "refusing a redirect from https to " + mirror.server().httpUrl() + "/a/file"},
      {base + "/a/file", Fault::of(Fault::Kind::ShortBody),
       "transfer closed with 150002 bytes remaining to read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    util::writeFileAtomic(dir / "dest", "older");
    // All cases share one mirror, so the previous case's fault must be cleared first.
    mirror.server().clearFaults();
    // Redirect cases need no fault. For the others, the fault is keyed by the path relative to the
    // mirror, so base + "/a/file" gives "/a/file".
    if (c.url.find("/redirect/") == std::string::npos) {
      mirror.server().setFault(c.url.substr(base.size()), c.fault);
    }
    EXPECT_EQ(failureOf(c.url, dir / "dest"), "fetching " + c.url + " failed: " + c.reason);
    // The older file written before the attempt must survive every kind of failure.
    EXPECT_EQ(util::readFile(dir / "dest"), "older");
    EXPECT_FALSE(util::isRegularFile(dir / "dest.part"));
  }
}

TEST_F(Download, ConnectionResetMidBody) {
  TestMirror mirror;
  TempDir dir;
  mirror.put("a/file", body);
  mirror.server().setFault("/a/file", Fault::of(Fault::Kind::Reset));
  std::string message = failureOf(mirror.url() + "/a/file", dir / "dest");
  // rfind(prefix, 0) == 0 is a prefix test. The reason after the prefix is left open, because a
  // reset can surface in more than one way.
  EXPECT_EQ(message.rfind("fetching " + mirror.url() + "/a/file failed: ", 0), 0u) << message;
  EXPECT_FALSE(util::isRegularFile(dir / "dest.part"));
  // No destination existed beforehand, and a failed transfer must not create one.
  EXPECT_FALSE(util::isRegularFile(dir / "dest"));
}

TEST_F(Download, UntrustedServers) {
  // One mirror presents a certificate from a CA outside the trusted file; the other presents one
  // issued for another host name.
  for (auto certificate : {TestMirror::Certificate::OtherCa, TestMirror::Certificate::WrongHost}) {
    TestMirror mirror(certificate);
    TempDir dir;
    mirror.put("a/file", body);
    std::string message = failureOf(mirror.url() + "/a/file", dir / "dest");
    EXPECT_EQ(message.rfind("fetching " + mirror.url() + "/a/file failed: ", 0), 0u) << message;
    EXPECT_TRUE(message.find("certificate") != std::string::npos ||
                message.find("SSL") != std::string::npos)
        << message;
    EXPECT_FALSE(util::isRegularFile(dir / "dest.part"));
    // Verification must fail during the handshake, before any request reaches the server.
    EXPECT_TRUE(mirror.server().requests().empty()) << "no request over an unverified channel";
  }
}

TEST_F(Download, PlainHttpWhenAskedFor) {
  TestMirror mirror;
  TempDir dir;
  mirror.put("a/file", "plain");
  download(mirror.server().httpUrl() + "/a/file", dir / "f");
  EXPECT_EQ(util::readFile(dir / "f"), "plain");
}

TEST_F(Download, SlowButLiveTransferCompletes) {
  TestMirror mirror;
  TempDir dir;
  mirror.put("a/file", std::string(4000, 's'));
  // The data arrives slowly but steadily, and the transfer must not be abandoned as stalled.
  mirror.server().setFault("/a/file", Fault::slow(1000, 300));
  download(mirror.url() + "/a/file", dir / "f");
  EXPECT_EQ(util::readFile(dir / "f").size(), 4000u);
}

TEST_F(Download, UnwritableDestination) {
  TestMirror mirror;
  TempDir dir;
  mirror.put("a/file", "x");
  // A directory in place of the .part file makes opening it fail. The message then carries the
  // system's error text and the path.
  util::makeDirectories(dir / "dest.part");  // the temporary name is taken by a directory
  std::string message = failureOf(mirror.url() + "/a/file", dir / "dest");
  EXPECT_EQ(message, "fetching " + mirror.url() + "/a/file failed: Is a directory (" +
                         (dir / "dest.part") + ")");
}

}  // namespace
}  // namespace kelpforge::repo
