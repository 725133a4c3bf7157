// add and list against a loopback mirror serving packages made like Alpine's,
// and the real packages of the fixtures.
#include <gtest/gtest.h>

#include "apk_builder.h"
#include "test_mirror.h"
#include "tool_run.h"
#include "util/file.h"
#include "util/text.h"

namespace kelpforge::testing {
namespace {

// Header line expected at the top of installed.tsv; registry checks compare against it byte for
// byte.
const std::string kHeader = "# name\tversion\trepo \xE2\x80\x94 written by kelpforge\n";

// Builds a package signed with the test key. Version and description keep the PackageSpec
// defaults, which give the 1.0-r0 seen in the messages.
BuiltPackage makePackage(const std::string& name, std::vector<std::string> depends,
                         std::vector<std::string> provides, std::vector<TarEntry> files) {
  PackageSpec spec;
  spec.name = name;
  spec.depends = std::move(depends);
  spec.provides = std::move(provides);
  spec.files = std::move(files);
  return buildPackage(spec, &testSigningKey());
}

// A three-package edge/main repository. tool depends on libfoo, and libfoo needs
// so:libbar.so.1>=1, which libbar provides; libfoo also carries '!libfoo-old', a name no package
// here has.
class AddCommand : public ::testing::Test {
 protected:
  AddCommand() {
    trustTestMirror(box);
    packages = {
        makePackage("libbar", {}, {"so:libbar.so.1=1.0"},
                    {TarEntry::file("usr/lib/libbar.so.1", std::string(3000, 'b'), 0755)}),
        makePackage("libfoo", {"so:libbar.so.1>=1", "!libfoo-old"}, {},
                    {TarEntry::directory("usr/"), TarEntry::directory("usr/lib/"),
                     TarEntry::file("usr/lib/libfoo.a", std::string(5000, 'f')),
                     TarEntry::file("usr/include/foo.h", "int foo(void);\n")}),
        makePackage("tool", {"libfoo"}, {"cmd:tool"}, {TarEntry::file("usr/bin/tool", "#!/bin/sh\n", 0755)}),
    };
    // Packages and a signed index are written straight into the mirror's files, so each index
    // record carries that package's real size and checksum.
    publishRepository(mirror.root(), "edge", "main", "x86_64", packages, &testSigningKey());
  }

  // 'add' goes first and the fixed options go last, so test words such as -q or --no-deps sit
  // between them.
  ToolRun add(std::vector<std::string> args) {
    args.insert(args.begin(), "add");
    args.insert(args.end(), {"-m", mirror.url(), "-b", "edge", "--repo", "main", "-r", root(),
                             "--keys-dir", testKeysDir()});
    return box.run(args);
  }
  // The root path holds a space, so every path built from it has to survive one.
  std::string root() const { return box / "sys root"; }
  std::string cached(const std::string& name) const {
    return box / "cache/kelpforge/edge/main/x86_64/" + name;
  }
  // Matches the size in the download message: whole KiB rounded down, so a 3500-byte package would
  // print 3 KiB.
  std::string kib(size_t i) const { return std::to_string(packages[i].bytes.size() / 1024) + " KiB"; }
  // This is the registry file that add writes under the root and that list reads.
  std::string registry() const { return util::readFile(root() + "/.kelpforge/installed.tsv"); }

  TestMirror mirror;
  Sandbox box;
  std::vector<BuiltPackage> packages;
};

TEST_F(AddCommand, DependenciesFirstThenCacheReuse) {
  // Dependencies are downloaded before their dependents, and the registry lists the packages in
  // that same order.
  ToolRun r = add({"tool"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "fetching index: main/x86_64\n"
                   "downloading libbar 1.0-r0 (" + kib(0) + ")\n"
                   "downloading libfoo 1.0-r0 (" + kib(1) + ")\n"
                   "downloading tool 1.0-r0 (" + kib(2) + ")\n"
                   "unpacked 3 package(s) into " + root() + "\n");
  EXPECT_EQ(util::readFile(root() + "/usr/lib/libfoo.a"), std::string(5000, 'f'));
  EXPECT_EQ(util::readFile(root() + "/usr/include/foo.h"), "int foo(void);\n");
  EXPECT_TRUE(util::isRegularFile(root() + "/usr/bin/tool"));
  // Control files stay out of the root: no .PKGINFO and no signature file. The signature file's
  // name ends with the key name's .pub.
  EXPECT_FALSE(util::isRegularFile(root() + "/.PKGINFO"));
  EXPECT_TRUE(util::filesWithSuffix(root(), ".pub").empty()) << "no .SIGN.* file";
  EXPECT_EQ(registry(), kHeader + "libbar\t1.0-r0\tmain\nlibfoo\t1.0-r0\tmain\ntool\t1.0-r0\tmain\n");
  // Four requests: the index plus one per package.
  EXPECT_EQ(mirror.server().requests().size(), 4u);

  mirror.server().clearRequests();
  // The index is fresh and the packages are cached, so nothing is fetched. tool and cmd:tool name
  // the same package, which counts once among the 3.
  r = add({"tool", "cmd:tool"});
  EXPECT_EQ(r.err, "unpacked 3 package(s) into " + root() + "\n");
  EXPECT_TRUE(mirror.server().requests().empty());

  // -q hides even the final summary line.
  r = add({"-q", "libfoo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(AddCommand, NoDepsAndProvidedNames) {
  // --no-deps takes only the named packages, found here through their provided names, so libfoo is
  // left out.
  ToolRun r = add({"--no-deps", "so:libbar.so.1", "cmd:tool"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "fetching index: main/x86_64\n"
                   "downloading libbar 1.0-r0 (" + kib(0) + ")\n"
                   "downloading tool 1.0-r0 (" + kib(2) + ")\n"
                   "unpacked 2 package(s) into " + root() + "\n");
  EXPECT_EQ(registry(), kHeader + "libbar\t1.0-r0\tmain\ntool\t1.0-r0\tmain\n");
  EXPECT_FALSE(util::isRegularFile(root() + "/usr/lib/libfoo.a"));
}

TEST_F(AddCommand, BadCachedFilesAreFetchedAgain) {
  ASSERT_EQ(add({"libbar"}).status, 0);
  std::string good = packages[0].bytes;
  // Two bad cache files are tried: one a byte short, and one of the right length but wrong
  // content. Both are downloaded again and replaced with the good bytes.
  for (std::string bad : {good.substr(0, good.size() - 1), std::string(good.size(), 'x')}) {
    util::writeFileAtomic(cached("libbar-1.0-r0.apk"), bad);
    ToolRun r = add({"libbar"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "downloading libbar 1.0-r0 (" + kib(0) + ")\nunpacked 1 package(s) into " +
                         root() + "\n");
    EXPECT_EQ(util::readFile(cached("libbar-1.0-r0.apk")), good);
  }
}

TEST_F(AddCommand, ServerSendsTheWrongFile) {
  const std::string url = "/edge/main/x86_64/libbar-1.0-r0.apk";
  std::string good = packages[0].bytes;
  std::string tampered = good;
  // Flips the lowest bit of one byte near the end, keeping the length.
  tampered[tampered.size() - 20] ^= 1;
  // An extra byte fails the size check, and same-length wrong content fails the checksum check.
  // substr(0, 0) adds nothing, so the third body is good.size() 'z' bytes.
  const std::pair<std::string, std::string> cases[] = {
      {good + "x", "kelpforge: libbar: size mismatch against the index\n"},
      {tampered, "kelpforge: libbar: checksum mismatch against the index\n"},
      {packages[2].bytes.substr(0, 0) + std::string(good.size(), 'z'),
       "kelpforge: libbar: checksum mismatch against the index\n"},
  };
  for (const auto& [body, message] : cases) {
    mirror.server().setFault(url, Fault::withBody(body));
    // libbar is fetched as libfoo's dependency. Its failure stops the whole add before anything is
    // cached, registered or unpacked.
    ToolRun r = add({"-q", "libfoo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(util::isRegularFile(cached("libbar-1.0-r0.apk")));
    EXPECT_FALSE(util::isRegularFile(cached("libbar-1.0-r0.apk.part")));
    EXPECT_FALSE(util::isRegularFile(root() + "/.kelpforge/installed.tsv"));
    EXPECT_FALSE(util::isRegularFile(root() + "/usr/lib/libbar.so.1"));
  }
}

TEST_F(AddCommand, UsageAndEmptyClosure) {
  // With no package words the command fails before any request.
  ToolRun r = add({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: add: name at least one package\n");
  EXPECT_TRUE(mirror.server().requests().empty());

  // A word naming only '!libfoo' installs nothing. The add still succeeds with 0 packages and
  // writes a registry holding only the header.
  r = add({"!libfoo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "fetching index: main/x86_64\nunpacked 0 package(s) into " + root() + "\n");
  EXPECT_EQ(registry(), kHeader);

  r = add({"nothing-like-it"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: no package provides 'nothing-like-it'\n");
}

TEST_F(AddCommand, ListShowsTheRegistry) {
  // Before any add there is nothing to list. The message goes to stderr even with -q, and the
  // status stays 0.
  ToolRun r = box.run({"list", "-r", root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nothing installed in " + root() + "\n");
  r = box.run({"list", "-q", "-r", root()});
  EXPECT_EQ(r.err, "nothing installed in " + root() + "\n");

  std::string longName(32, 'n');
  std::string longVersion(20, '1');
  // CRLF endings are accepted. The line with only two fields, 'short' and 'line', does not appear
  // in the listing.
  writeTestFile(root() + "/.kelpforge/installed.tsv",
                kHeader + "zlib-static\t1.3.1-r2\tmain\r\n" + longName + "\t" + longVersion +
                    "\tcommunity\r\nshort\tline\r\n");
  r = box.run({"list", "-r", root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The columns are 32 and 20 wide. A 32-character name and a 20-character version fill them
  // exactly and touch the next field.
  EXPECT_EQ(r.out, util::padRight("zlib-static", 32) + util::padRight("1.3.1-r2", 20) + "main\n" +
                       longName + longVersion + "community\n");
}

TEST_F(AddCommand, UnsafeNamesFromTheIndexAreRefused) {
  // Each record's name or version contains '..', a path separator or an escape byte. The message
  // shows the escape byte as \x1b.
  const std::pair<std::string, std::string> cases[] = {
      {"P:../evil\nV:1\nS:10\n", "refusing package '../evil' version '1' from the index: not a safe file name"},
      {"P:..\nV:1\nS:10\n", "refusing package '..' version '1' from the index: not a safe file name"},
      {"P:evil\nV:1/../../x\nS:10\n",
       "refusing package 'evil' version '1/../../x' from the index: not a safe file name"},
      {"P:evil\nV:1\x1b[2J\nS:10\n",
       "refusing package 'evil' version '1\\x1b[2J' from the index: not a safe file name"},
  };
  for (const auto& [record, message] : cases) {
    mirror.put("edge/main/x86_64/APKINDEX.tar.gz", indexArchive(record, &testSigningKey()));
    // Takes the text after 'P:' up to the first newline, e.g. '../evil' from the first record.
    std::string name = record.substr(2, record.find('\n') - 2);
    // --refresh is needed because each case replaces the index at the same path while the cached
    // copy is still fresh.
    ToolRun r = add({"-q", "--refresh", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelpforge: " + message + "\n");
  }
  // The index commands still see such records.
  ToolRun r = box.run({"search", "evil", "-m", mirror.url(), "-b", "edge", "--repo", "main",
                       "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 0);
  // The last index put on the mirror holds a record named evil, and search still lists it.
  EXPECT_EQ(r.out.substr(0, 4), "evil");
}

TEST(RealPackages, UnpackCleanly) {
  TestMirror mirror;
  Sandbox box;
  trustTestMirror(box);
  std::string dir = "v3.16/main/x86_64/";
  // The fixture APKINDEX text is wrapped in a new index signed with the test key, while the
  // package files are served byte for byte.
  mirror.put(dir + "APKINDEX.tar.gz",
             indexArchive(util::readFile(fixturePath("alpine/packages/APKINDEX")), &testSigningKey()));
  for (const char* file : {"curl-7.83.1-r1.apk", "strace-5.14-r0.apk"}) {
    mirror.put(dir + file, util::readFile(fixturePath(std::string("alpine/packages/") + file)));
  }
  std::string root = box / "root";
  // --no-deps limits the add to the two fixture packages served here.
  ToolRun r = box.run({"add", "--no-deps", "curl", "strace", "-m", mirror.url(), "-b", "v3.16",
                       "--repo", "main", "-r", root, "--keys-dir", testKeysDir()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "fetching index: main/x86_64\n"
                   "downloading curl 7.83.1-r1 (133 KiB)\n"
                   "downloading strace 5.14-r0 (476 KiB)\n"
                   "unpacked 2 package(s) into " + root + "\n");
  EXPECT_TRUE(util::isRegularFile(root + "/usr/bin/curl"));
  EXPECT_TRUE(util::isRegularFile(root + "/usr/bin/strace"));
  EXPECT_FALSE(util::isRegularFile(root + "/.PKGINFO"));
}

TEST(RealPackages, FileThatDoesNotMatchTheRealIndex) {
  TestMirror mirror;
  Sandbox box;
  trustTestMirror(box);
  mirror.put("v3.22/main/x86_64/APKINDEX.tar.gz",
             util::readFile(fixturePath("alpine/v3.22-main-x86_64/APKINDEX.tar.gz")));
  // The length the index gives (59476 bytes), but not Alpine's file.
  mirror.put("v3.22/main/x86_64/zlib-static-1.3.1-r2.apk", std::string(59476, 'z'));
  // 59476 bytes print as 58 KiB. The matching length gets past the size check, so the checksum
  // check is what fails.
  ToolRun r = box.run({"add", "zlib-static", "-m", mirror.url(), "-b", "v3.22", "--repo", "main",
                       "-r", box / "root"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "fetching index: main/x86_64\ndownloading zlib-static 1.3.1-r2 (58 KiB)\n"
                   "kelpforge: zlib-static: checksum mismatch against the index\n");
}

}  // namespace
}  // namespace kelpforge::testing
