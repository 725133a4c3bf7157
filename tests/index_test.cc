// search and show against a loopback mirror: the real v3.22 index, small
// made-up repositories, the index cache and every download fault.
#include <gtest/gtest.h>

#include "apk_builder.h"
#include "test_mirror.h"
#include "tool_run.h"
#include "util/file.h"
#include "util/text.h"

namespace kelpforge::testing {
namespace {

// The expected counts in SearchTheRealIndex come from this fixture: 11 lines for a search on zlib
// and 5646 lines for an empty search.
const std::string kRealIndex = fixturePath("alpine/v3.22-main-x86_64/APKINDEX.tar.gz");
const std::string kArchivePath = "v3.22/main/x86_64/APKINDEX.tar.gz";

// Each test gets its own mirror and sandbox. The constructor trusts the mirror in the sandbox and
// serves the real index at kArchivePath, so the first index command of each test downloads it.
class IndexCommands : public ::testing::Test {
 protected:
  IndexCommands() {
    trustTestMirror(box);
    mirror.put(kArchivePath, util::readFile(kRealIndex));
  }

  // The mirror, branch v3.22, repository main and test keys are appended after the caller's words,
  // so options such as -q or --refresh in args come before them. An empty mirrorUrl means this
  // fixture's mirror; FaultsLeaveTheOlderArchive passes redirect URLs instead.
  ToolRun run(std::vector<std::string> args, const std::string& mirrorUrl = "") {
    args.insert(args.end(), {"-m", mirrorUrl.empty() ? mirror.url() : mirrorUrl, "-b", "v3.22",
                             "--repo", "main", "--keys-dir", testKeysDir()});
    return box.run(args);
  }

  // Builds a path under box/cache/kelpforge/<branch>/<repo>/<arch>/. This holds only while
  // XDG_CACHE_HOME keeps the sandbox's default value.
  std::string cached(const std::string& name) { return box / "cache/kelpforge/v3.22/main/x86_64/" + name; }

  TestMirror mirror;
  Sandbox box;
};

// Counts newline characters only, so empty text gives 0 and a final line without a newline is not
// counted.
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(IndexCommands, SearchTheRealIndex) {
  // Matching ignores case: 'ZLib' finds the 11 zlib-related lines of the real index.
  ToolRun r = run({"search", "ZLib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "fetching index: main/x86_64\n");
  EXPECT_EQ(lineCount(r.out), 11u);
  EXPECT_NE(r.out.find("zlib-static                       1.3.1-r2        "
                       "A compression/decompression Library (static library)\n"),
            std::string::npos);
  // A single request, for the archive path, shows that only the archive is downloaded. The
  // extracted APKINDEX text is then kept beside it in the cache.
  EXPECT_EQ(mirror.server().requests(), std::vector<std::string>{"/" + kArchivePath});
  EXPECT_TRUE(util::isRegularFile(cached("APKINDEX")));

  // An empty search text matches every package, one line each. This second run reads the fresh
  // cache, so it prints no fetch message.
  ToolRun all = run({"search", ""});
  EXPECT_EQ(lineCount(all.out), 5646u);
  EXPECT_EQ(all.err, "") << "the cached index is fresh";
}

TEST_F(IndexCommands, ShowTheRealIndex) {
  // A word can name a package or a provided name with a version constraint; zlib is found through
  // its so:libz.so.1 provide. Records print in argument order, and depends and provides lines
  // appear only when present, so zlib-static has neither.
  ToolRun r = run({"show", "zlib-static", "so:libz.so.1>=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The size line is the index size divided by 1024 and rounded down, so 59476 bytes print as 58
  // KiB. The url joins the mirror, the branch path and <name>-<version>.apk.
  EXPECT_EQ(r.out,
            "name:        zlib-static\n"
            "version:     1.3.1-r2\n"
            "repository:  main/x86_64\n"
            "size:        58 KiB\n"
            "description: A compression/decompression Library (static library)\n"
            "url:         " + mirror.url() + "/v3.22/main/x86_64/zlib-static-1.3.1-r2.apk\n"
            "name:        zlib\n"
            "version:     1.3.1-r2\n"
            "repository:  main/x86_64\n"
            "size:        52 KiB\n"
            "description: A compression/decompression Library\n"
            "depends:     so:libc.musl-x86_64.so.1\n"
            "provides:    so:libz.so.1=1.3.1\n"
            "url:         " + mirror.url() + "/v3.22/main/x86_64/zlib-1.3.1-r2.apk\n");
}

TEST_F(IndexCommands, UsageAndLookupFailures) {
  // Missing arguments fail before any network use, which the empty request list confirms.
  ToolRun r = run({"search"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: search: give some text\n");
  r = run({"show"});
  EXPECT_EQ(r.err, "kelpforge: show: name a package\n");
  EXPECT_TRUE(mirror.server().requests().empty());

  // Lookup stops at the first unknown word: zlib is printed, nope>=1 fails with status 1, and
  // zlib-static after it is never shown.
  r = run({"show", "zlib", "nope>=1", "zlib-static"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "fetching index: main/x86_64\nkelpforge: no package provides 'nope>=1'\n");
  EXPECT_EQ(r.out.rfind("name:        zlib\n", 0), 0u);
  EXPECT_EQ(r.out.find("zlib-static"), std::string::npos);

  // The words are joined with spaces and lowercased in the message, and -q does not hide it. No
  // fetch line appears because the show above already cached the index.
  for (bool quiet : {false, true}) {
    r = run(quiet ? std::vector<std::string>{"search", "No Such", "Thing", "-q"}
                  : std::vector<std::string>{"search", "No Such", "Thing"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "no matches for no such thing\n");
  }
}

TEST_F(IndexCommands, MergedRepositoriesAndProviders) {
  // Without --repo, both made-up edge repositories are fetched, main first and then community.
  mirror.put("edge/main/x86_64/APKINDEX.tar.gz",
             indexArchive("P:shared\nV:1-main\nT:in both\n\n"
                          "P:A\nV:1\np:cmd:tool=1.0\n\n"
                          "P:B\nV:2\np:cmd:tool\n\n"
                          "P:tool\nV:3\nS:1023\n\n"
                          "P:claims\nV:4\np:tool\n\n",
                          &testSigningKey()));
  // This index mixes CRLF, lone CR and LF endings, has an unparsable size S:x2 and ends without a
  // newline. All three records must still be read.
  mirror.put("edge/community/x86_64/APKINDEX.tar.gz",
             indexArchive("P:first\r\nV:0\r\n\r\nP:shared\rV:2-comm\rT:in both\rS:x2\r\rP:last\nV:9",
                          &testSigningKey()));
  ToolRun r = box.run({"search", "", "-m", mirror.url(), "-b", "edge", "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "fetching index: main/x86_64\nfetching index: community/x86_64\n");
  // Rows keep index order. A name seen twice keeps its first place but takes the later
  // repository's fields, so shared shows 2-comm at the top. Provided names such as cmd:tool get no
  // row of their own.
  EXPECT_EQ(r.out,
            util::padRight("shared", 34) + util::padRight("2-comm", 16) + "in both\n" +
                util::padRight("A", 34) + util::padRight("1", 16) + "\n" +
                util::padRight("B", 34) + util::padRight("2", 16) + "\n" +
                util::padRight("tool", 34) + util::padRight("3", 16) + "\n" +
                util::padRight("claims", 34) + util::padRight("4", 16) + "\n" +
                util::padRight("first", 34) + util::padRight("0", 16) + "\n" +
                util::padRight("last", 34) + util::padRight("9", 16) + "\n");
  // cmd:tool resolves to B, whose provide is unversioned, and not to A with cmd:tool=1.0. tool
  // resolves to the package named tool, not to claims, which also provides it. Sizes of 1023 bytes
  // and the unparsable x2 both print as 0 KiB.
  r = box.run({"show", "shared", "cmd:tool", "tool", "-m", mirror.url(), "-b", "edge",
               "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.out,
            "name:        shared\nversion:     2-comm\nrepository:  community/x86_64\n"
            "size:        0 KiB\ndescription: in both\n"
            "url:         " + mirror.url() + "/edge/community/x86_64/shared-2-comm.apk\n"
            "name:        B\nversion:     2\nrepository:  main/x86_64\nsize:        0 KiB\n"
            "description: \nprovides:    cmd:tool\n"
            "url:         " + mirror.url() + "/edge/main/x86_64/B-2.apk\n"
            "name:        tool\nversion:     3\nrepository:  main/x86_64\nsize:        0 KiB\n"
            "description: \nurl:         " + mirror.url() + "/edge/main/x86_64/tool-3.apk\n");
}

// The columns are padded to 34 and 16 but never cut. A 40-character name and a 20-character
// version therefore run straight into the next field with no space.
TEST_F(IndexCommands, LongNamesRunIntoTheNextColumn) {
  std::string name(40, 'n');
  mirror.put("edge/main/x86_64/APKINDEX.tar.gz",
             indexArchive("P:" + name + "\nV:1.2.3-r4567890123456\nT:desc\n", nullptr));
  ToolRun r = box.run({"search", "NNN", "-m", mirror.url(), "-b", "edge", "--repo", "main",
                       "--allow-untrusted"});
  EXPECT_EQ(r.out, name + "1.2.3-r4567890123456desc\n");
}

TEST_F(IndexCommands, CacheFreshness) {
  // The first search downloads and caches the index. Requests are then cleared so every later
  // download can be counted.
  ASSERT_EQ(run({"search", "zlib"}).status, 0);
  mirror.server().clearRequests();

  // Ages on either side of 86400 seconds bracket the freshness limit: an age 2 seconds short of it
  // reuses the cache, and one 1 second over it downloads again.
  setAge(cached("APKINDEX.tar.gz"), 86400 - 2);
  EXPECT_EQ(run({"search", "zlib"}).err, "");
  // Removing only the extracted APKINDEX makes the next run extract it again from the cached
  // archive, with no request.
  util::removeFile(cached("APKINDEX"));
  ToolRun r = run({"search", "zlib"});
  EXPECT_EQ(r.err, "") << "extracted again without a download";
  EXPECT_TRUE(util::isRegularFile(cached("APKINDEX")));
  setAge(cached("APKINDEX.tar.gz"), -3600);
  EXPECT_EQ(run({"search", "zlib"}).err, "") << "a future time counts as fresh";
  EXPECT_TRUE(mirror.server().requests().empty());

  setAge(cached("APKINDEX.tar.gz"), 86400 + 1);
  EXPECT_EQ(run({"search", "zlib"}).err, "fetching index: main/x86_64\n");
  // --refresh downloads even a fresh archive, and -q hides the fetch line. Together with the
  // stale-age run, that makes 3 requests.
  EXPECT_EQ(run({"search", "zlib", "--refresh"}).err, "fetching index: main/x86_64\n");
  EXPECT_EQ(run({"search", "zlib", "--refresh", "-q"}).err, "");
  EXPECT_EQ(mirror.server().requests().size(), 3u);

  // A refresh replaces the extracted text too.
  mirror.put(kArchivePath, indexArchive("P:only\nV:1\n", &testSigningKey()));
  // Only the new record is printed, which proves the extracted text was rewritten and not just the
  // archive.
  r = run({"search", "", "--refresh"});
  EXPECT_EQ(r.out, util::padRight("only", 34) + util::padRight("1", 16) + "\n");

  // An empty --repo= leaves nothing to fetch: no branch is given, the search finds nothing, and
  // the request count stays at 4.
  r = box.run({"search", "x", "-m", mirror.url(), "--repo=", "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "no matches for x\n");
  EXPECT_EQ(mirror.server().requests().size(), 4u);
}

TEST_F(IndexCommands, CacheDirectoryFollowsTheEnvironment) {
  // Without XDG_CACHE_HOME the cache goes under the sandbox home's .cache. A value with a trailing
  // slash, a space and an apostrophe is then used as given.
  box.env.erase("XDG_CACHE_HOME");
  ASSERT_EQ(run({"search", "zlib"}).status, 0);
  EXPECT_TRUE(util::isRegularFile(box / "home/.cache/kelpforge/" + kArchivePath));
  box.env["XDG_CACHE_HOME"] = box / "x dg's/";
  ASSERT_EQ(run({"search", "zlib"}).status, 0);
  EXPECT_TRUE(util::isRegularFile(box / "x dg's/kelpforge/" + kArchivePath));
}

TEST_F(IndexCommands, DamagedArchive) {
  // The space and apostrophe check that the archive path reaches tar and the error message intact.
  box.env["XDG_CACHE_HOME"] = box / "ca che's";
  mirror.put(kArchivePath, "not a gzip file");
  // --allow-untrusted skips signature checks, so the failure reported is tar's.
  ToolRun r = run({"search", "zlib", "-q", "--allow-untrusted"});
  EXPECT_EQ(r.status, 1);
  std::string archive = box / "ca che's/kelpforge/" + kArchivePath;
  EXPECT_NE(r.err.find("kelpforge: tar failed on " + archive + "\n"), std::string::npos) << r.err;
}

TEST_F(IndexCommands, FaultsLeaveTheOlderArchive) {
  // This run leaves a good archive, and every fault case below must leave its bytes unchanged.
  ASSERT_EQ(run({"search", "zlib"}).status, 0);
  const std::string older = util::readFile(cached("APKINDEX.tar.gz"));
  const std::string path = "/" + kArchivePath;
  std::string base = mirror.url();
  struct Case {
    Fault fault;
    std::string mirrorUrl;
    // Each case holds the server's behaviour, the mirror URL to start from and the expected end of
    // the error message.
    std::string reason;  // empty: only the prefix is checked
  };
  // The Body kind sets no fault; that case fails by requesting /redirect/6, one more than the
  // limit of five, while /redirect/5 below succeeds. The https-to-http redirect is refused
  // outright.
  const Case cases[] = {
      {Fault::statusCode(404, "Not Found"), base, "404 Not Found"},
      {Fault::statusCode(500, "Internal Server Error"), base, "500 Internal Server Error"},
      {Fault::of(Fault::Kind::Body), base + "/redirect/6", "Maximum (5) redirects followed"},
      {Fault::redirectTo(mirror.server().httpUrl() + path), base,
       "refusing a redirect from https to " + mirror.server().httpUrl() + path},
      {Fault::of(Fault::Kind::ShortBody), base, "transfer closed with 249998 bytes remaining to read"},
      {Fault::of(Fault::Kind::Reset), base, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    mirror.server().clearFaults();
    // Faults are cleared first so each case sees only its own.
    if (c.fault.kind != Fault::Kind::Body) mirror.server().setFault(path, c.fault);
    ToolRun r = run({"search", "zlib", "--refresh", "-q"}, c.mirrorUrl);
    EXPECT_EQ(r.status, 1);
    // The message names the URL first requested, so the redirect case shows its /redirect/6 URL.
    std::string prefix = "kelpforge: fetching " + c.mirrorUrl + path + " failed: ";
    // The text after the prefix for a reset connection is not fixed here, so only the prefix and a
    // single line are checked.
    if (c.reason.empty()) {
      EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
      EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    } else {
      EXPECT_EQ(r.err, prefix + c.reason + "\n");
    }
    // A failed download must leave the older cached archive untouched and no .part file behind.
    EXPECT_EQ(util::readFile(cached("APKINDEX.tar.gz")), older);
    EXPECT_FALSE(util::isRegularFile(cached("APKINDEX.tar.gz.part")));
  }
  mirror.server().clearFaults();
  ToolRun followed = run({"search", "zlib", "--refresh"}, base + "/redirect/5");
  EXPECT_EQ(followed.status, 0) << followed.err;
  // A chunked response must still be read whole, which the 11 zlib lines confirm.
  mirror.server().setFault(path, Fault::of(Fault::Kind::Chunked));
  ToolRun chunked = run({"search", "zlib", "--refresh"});
  EXPECT_EQ(chunked.status, 0) << chunked.err;
  EXPECT_EQ(lineCount(chunked.out), 11u);
}

TEST(IndexCertificates, UntrustedServersAreRefused) {
  // The server presents either a certificate from another CA or one for the wrong host. The
  // download fails with two stderr lines, and the server records no request.
  for (auto certificate : {TestMirror::Certificate::OtherCa, TestMirror::Certificate::WrongHost}) {
    TestMirror mirror(certificate);
    mirror.put(kArchivePath, util::readFile(kRealIndex));
    Sandbox box;
    trustTestMirror(box);
    ToolRun r = box.run({"search", "zlib", "-m", mirror.url(), "-b", "v3.22", "--repo", "main"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("fetching index: main/x86_64\nkelpforge: fetching " + mirror.url() +
                              "/" + kArchivePath + " failed: ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(lineCount(r.err), 2u) << r.err;
    EXPECT_TRUE(mirror.server().requests().empty());
  }
}

}  // namespace
}  // namespace kelpforge::testing
