// The whole build: real nim, the real zig wrapper and a loopback mirror
// serving a static C library as an Alpine-shaped package.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kelpdemo_package.h"
#include "test_mirror.h"
#include "tool_run.h"
#include "util/file.h"
#include "util/shell.h"

namespace kelpforge::testing {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

// Each test gets a fresh mirror and sandbox. The constructor publishes a signed edge/main/x86_64
// repository with the kelpdemo package and extra-static, then copies three nim sources into the
// work directory, where the tool's relative paths resolve.
class Build : public ::testing::Test {
 protected:
  Build() {
    trustTestMirror(box);
    // Pins the install root so tests can inspect it directly instead of depending on HOME or
    // XDG_DATA_HOME.
    box.env["KELPFORGE_ROOT"] = root;
    PackageSpec extra;
    extra.name = "extra-static";
    // extra-static holds only a stub archive; it is installed through --pkg and never linked.
    extra.files = {TarEntry::file("usr/lib/libextra.a", "!<arch>\n")};
    publishRepository(mirror.root(), "edge", "main", "x86_64",
                      {kelpdemoPackage(), buildPackage(extra, &testSigningKey())},
                      &testSigningKey());
    for (const char* name : {"links_kelpdemo.nim", "loads_kelpdemo.nim", "plain.nim"}) {
      writeTestFile(box / ("work/" + std::string(name)), util::readFile(fixturePath(std::string("nim/") + name)));
    }
  }

  // Mirror options go first: everything after "--" belongs to nim.
  ToolRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-m", mirror.url(), "-b", "edge", "--repo", "main", "--keys-dir",
                               testKeysDir()});
    return box.run(args);
  }

  // Follows the tool's whole-KiB rounding for the downloading line, e.g. a 5000-byte package shows
  // "4 KiB".
  std::string kelpdemoKib() const {
    return std::to_string(kelpdemoPackage().bytes.size() / 1024) + " KiB";
  }

  // Whether readelf finds neither a program interpreter nor NEEDED entries.
  void expectStatic(const std::string& path) {
    // readelf -l lists program headers, where a dynamic executable has INTERP, and -d lists the
    // dynamic section with its NEEDED entries; the ASSERT leaves the helper if readelf itself
    // failed, so the checks never run on empty output.
    ToolRun headers = box.shell("readelf -l -d " + util::shellQuote(path));
    ASSERT_EQ(headers.status, 0) << headers.err;
    EXPECT_EQ(headers.out.find("INTERP"), std::string::npos) << headers.out;
    EXPECT_EQ(headers.out.find("NEEDED"), std::string::npos) << headers.out;
  }

  // mirror is declared first, so it is built before box and outlives it; root is declared after
  // box because it is computed from it.
  TestMirror mirror;
  Sandbox box;
  std::string root = box / "data/sysroot";
};

TEST_F(Build, LinkedLibraryEndToEnd) {
  // Without a command word the file name alone means build; --map ties the library the probe finds
  // to the package to install.
  ToolRun r = run({"links_kelpdemo.nim", "--map", "kelpdemo=kelpdemo-static", "--", "--hints:off"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto size = util::regularFileSize(box / "work/links_kelpdemo");
  ASSERT_TRUE(size.has_value());
  // The whole stderr is compared, so the order of probe, index fetch, download, build and result
  // is under test; the size comes from the written file rather than a fixed number.
  EXPECT_EQ(r.err, "probing links_kelpdemo.nim " + kEllipsis + "\n"
                   "  kelpdemo      link    kelpdemo-static\n"
                   "fetching index: main/x86_64\n"
                   "downloading kelpdemo-static 1.0-r0 (" + kelpdemoKib() + ")\n"
                   "building " + kEllipsis + "\n"
                   "wrote links_kelpdemo (" + std::to_string(*size / 1024) + " KiB, static)\n");
  EXPECT_EQ(box.shell("./links_kelpdemo").out, "hello from libkelpdemo 5\n");
  expectStatic(box / "work/links_kelpdemo");
  // Without --cc a compiler wrapper is left in the data directory; DryRunPrintsTheCommand checks
  // that --cc leaves none.
  EXPECT_TRUE(util::isRegularFile(box / "data/zigcc-x86_64-linux-musl"));

  // Everything is installed now: no index, no download.
  mirror.server().clearRequests();
  // -q leaves stderr empty, and no requests at all shows the installed package was reused without
  // fetching the index.
  r = run({"build", "links_kelpdemo.nim", "--map", "kelpdemo=kelpdemo-static", "-q", "--",
           "--hints:off"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(mirror.server().requests().empty());
}

TEST_F(Build, RunTimeLoadedLibraryIsLinkedStatically) {
  // The "--map=" form works like "--map value", and -o places the binary under work/out.
  ToolRun r = run({"loads_kelpdemo.nim", "--map=kelpdemo=kelpdemo-static", "-o", "out/app", "--",
                   "--hints:off"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("  kelpdemo      dlopen  kelpdemo-static\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("wrote out/app ("), std::string::npos) << r.err;
  EXPECT_EQ(box.shell("out/app").out, "hello from libkelpdemo at run time\n");
  expectStatic(box / "work/out/app");
}

TEST_F(Build, DryRunPrintsTheCommand) {
  std::string cc = box / "my tools/cc";
  ToolRun r = run({"-n", "--debug", "--cc", cc, "-o", "bin/app", "--pkg", "kelpdemo-static",
                   "loads_kelpdemo.nim", "--map", "kelpdemo=kelpdemo-static", "--", "-d:foo",
                   "--cc:gcc"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The user's nim options come first, then the tool's; only arguments containing a blank are
  // single-quoted, and the dlopen library becomes --dynlibOverride plus the archive path on the
  // link line. With --debug no -d:release appears, unlike the second command below.
  EXPECT_EQ(r.out, "nim c -d:foo --cc:gcc --cc:clang '--clang.exe:" + cc +
                       "' '--clang.linkerexe:" + cc + "' --passC:-I" + root +
                       "/usr/include --passL:-L" + root +
                       "/usr/lib --passL:-static --dynlibOverride:kelpdemo --passL:" + root +
                       "/usr/lib/libkelpdemo.a -o:bin/app loads_kelpdemo.nim\n");
  EXPECT_EQ(r.err, "probing loads_kelpdemo.nim " + kEllipsis + "\n"
                   "  kelpdemo      dlopen  kelpdemo-static\n"
                   "fetching index: main/x86_64\n"
                   "downloading kelpdemo-static 1.0-r0 (" + kelpdemoKib() + ")\n");
  EXPECT_FALSE(util::isRegularFile(box / "data/zigcc-x86_64-linux-musl")) << "--cc: no wrapper";
  // Even with -n the package is downloaded and recorded in installed.tsv as tab-separated name,
  // version and repository.
  EXPECT_EQ(util::readFile(root + "/.kelpforge/installed.tsv").find("kelpdemo-static\t1.0-r0\tmain\n") !=
                std::string::npos,
            true);

  // The same package named twice under -n and -q; plain.nim gets no library flags, and the wrapper
  // path needs no quotes.
  r = run({"build", "plain.nim", "-n", "-q", "--pkg", "extra-static", "--pkg", "extra-static"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string wrapper = box / "data/zigcc-x86_64-linux-musl";
  EXPECT_EQ(r.out, "nim c -d:release --cc:clang --clang.exe:" + wrapper +
                       " --clang.linkerexe:" + wrapper + " --passC:-I" + root +
                       "/usr/include --passL:-L" + root + "/usr/lib --passL:-static plain.nim\n");
  // extra-static is unpacked into the root although only a dry run was asked for.
  EXPECT_TRUE(util::isRegularFile(root + "/usr/lib/libextra.a"));
}

TEST_F(Build, PackageNamedTwiceIsInstalledOnce) {
  ToolRun r = run({"links_kelpdemo.nim", "-n", "--map", "kelpdemo=kelpdemo-static", "--pkg",
                   "kelpdemo-static"});
  ASSERT_EQ(r.status, 0) << r.err;
  // find and rfind agree only when "downloading" occurs at most once.
  EXPECT_EQ(r.err.find("downloading"), r.err.rfind("downloading"));
  // The whole file is compared, so a duplicate line or a changed header line would fail.
  EXPECT_EQ(util::readFile(root + "/.kelpforge/installed.tsv"),
            "# name\tversion\trepo \xE2\x80\x94 written by kelpforge\nkelpdemo-static\t1.0-r0\tmain\n");
}

TEST_F(Build, NoLibrariesAndOutputElsewhere) {
  ToolRun r = run({"plain.nim", "--", "--hints:off", "-o:elsewhere/plain"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "probing plain.nim " + kEllipsis + "\n"
                   "no external libraries needed\n"
                   "building " + kEllipsis + "\n"
                   "wrote plain (0 KiB, static)\n");
  EXPECT_TRUE(mirror.server().requests().empty()) << "nothing to install: no index";
  EXPECT_EQ(box.shell("elsewhere/plain").out, "hello from a plain program\n");
  expectStatic(box / "work/elsewhere/plain");
}

TEST_F(Build, UnmappedLibraryWarnsAndTheLinkFails) {
  // No --map: the probe still runs and the build is tried, so the status comes from the failing
  // link.
  ToolRun r = run({"links_kelpdemo.nim", "--", "--hints:off"});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 returning 0 checks that stderr begins with this text; the compiler
  // output that follows is not fixed, only the last line.
  EXPECT_EQ(r.err.rfind("probing links_kelpdemo.nim " + kEllipsis + "\n"
                        "  kelpdemo      link    UNMAPPED\n"
                        "warning: no Alpine package known for: kelpdemo\n"
                        "         map it with --map kelpdemo=<package>, or the link will fail\n"
                        "building " + kEllipsis + "\n",
                        0),
            0u)
      << r.err;
  const std::string last = "\nkelpforge: the static build failed\n";
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
}

TEST_F(Build, NoZigOnPath) {
  // A PATH limited to system directories, where the test expects no zig to be found.
  box.env["PATH"] = "/usr/bin:/bin";
  ToolRun r = run({"plain.nim", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: no C compiler for musl: install zig (used as `zig cc -target "
                   "x86_64-linux-musl`) or pass --cc with a musl-targeting compiler\n");
  // With --cc no zig is needed, and -n keeps the given compiler from being run; -a selects another
  // architecture.
  r = run({"plain.nim", "-q", "-a", "aarch64", "-n", "--cc", "/opt/musl/bin/cc"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Build, SourceMustBeAFile) {
  // A directory named like a source must be refused just like a missing file, a bare dot or a name
  // with a trailing slash.
  util::makeDirectories(box / "work/x.nim");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"missing.nim"}, {"build", "missing.nim"}, {"x.nim"},
        {"build", "."}, {"build", "plain.nim/"}}) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelpforge: no such file: " + args.back() + "\n");
  }
}

}  // namespace
}  // namespace kelpforge::testing
