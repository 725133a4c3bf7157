// `detect` with the real Nim compiler, and the probe's failure paths with
// stand-in compilers.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_run.h"
#include "util/file.h"

namespace kelpforge::testing {
namespace {

// Separator byte string shared by several expected messages.
const std::string kEmDash = "\xE2\x80\x94";

std::string nimFixture(const std::string& name) { return fixturePath("nim/" + name); }

// A stand-in for nim: records its arguments one per line in args.txt next to
// itself, then runs `body` with $dir set to the --nimcache directory.
std::string fakeNim(const Sandbox& box, const std::string& body) {
  std::string path = box / "fake nim";
  // printf '%s\n' writes one argument per line, so args.txt shows exactly how the command was
  // split; the loop strips the --nimcache: prefix into $dir. The blank in the file name checks
  // that the compiler path is quoted, and each call rewrites the same file, so only the latest
  // body is in effect.
  writeTestFile(path,
                "#!/bin/sh\n"
                "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                "for a in \"$@\"; do case $a in --nimcache:*) dir=${a#--nimcache:};; esac; done\n" +
                    body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// detect reports on stdout and leaves stderr empty when nothing is missing.
TEST(Detect, PlainProgramNeedsNothing) {
  Sandbox box;
  ToolRun r = box.run({"detect", nimFixture("plain.nim")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "no external libraries needed " + kEmDash + " plain --passL:-static will do\n");
  EXPECT_EQ(r.err, "");
}

TEST(Detect, HttpClientWithSslLoadsOpenssl) {
  Sandbox box;
  // Options after "--" go to nim; with -d:ssl the probe sees the run-time loaded libraries, each
  // mapped to its package.
  ToolRun r = box.run({"detect", nimFixture("https_client.nim"), "--", "-d:ssl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Columns are padded to fixed widths, and a package serving two libraries appears once in the
  // add line.
  EXPECT_EQ(r.out,
            "library         how      alpine package\n"
            "crypto          dlopen   openssl-libs-static\n"
            "ssl             dlopen   openssl-libs-static\n"
            "\n"
            "kelpforge add openssl-libs-static\n");
}

TEST(Detect, LinkedLibraryAndMapOverride) {
  Sandbox box;
  ToolRun r = box.run({"detect", nimFixture("links_zlib.nim")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "library         how      alpine package\n"
            "z               link     zlib-static\n"
            "\n"
            "kelpforge add zlib-static\n");
  // A user --map replaces the built-in mapping for z, and -q may come before the file.
  r = box.run({"detect", "--map", "z=my-zlib", "-q", nimFixture("links_zlib.nim")});
  EXPECT_EQ(r.out,
            "library         how      alpine package\n"
            "z               link     my-zlib\n"
            "\n"
            "kelpforge add my-zlib\n");
}

TEST(Detect, UnknownLoadedLibraryAndMapForIt) {
  Sandbox box;
  ToolRun r = box.run({"detect", nimFixture("loads_frob.nim")});
  EXPECT_EQ(r.status, 0) << r.err;
  // An unknown library gets no add line, only a search hint naming it.
  EXPECT_EQ(r.out,
            "library         how      alpine package\n"
            "frob            dlopen   (unmapped)\n"
            "\n"
            "unmapped: frob\n"
            "search for one with: kelpforge search frob\n");
  // --pkg is accepted by detect but does not appear in the add line.
  r = box.run({"detect", nimFixture("loads_frob.nim"), "--map=frob=frob-static", "--pkg", "x"});
  EXPECT_EQ(r.out,
            "library         how      alpine package\n"
            "frob            dlopen   frob-static\n"
            "\n"
            "kelpforge add frob-static\n");
}

TEST(Detect, ProbeCompileFailureShowsTrimmedOutput) {
  Sandbox box;
  ToolRun r = box.run({"detect", nimFixture("broken.nim")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind at 0 checks the prefix: the heading, then nim's message with the file and position.
  EXPECT_EQ(r.err.rfind("kelpforge: the probe compile failed:\n" + nimFixture("broken.nim") +
                            "(1, 6) Error: undeclared identifier: 'undefinedThing'\n",
                        0),
            0u)
      << r.err;
  // The output ends in exactly one newline: the character before the last one must not be another
  // newline.
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_NE(r.err.substr(r.err.size() - 2, 1), "\n");

  // A missing compiler gives the same heading followed by the shell's not-found line, since the
  // command goes through sh.
  r = box.run({"detect", "--nim", "/nonexistent", "app.nim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: the probe compile failed:\nsh: 1: /nonexistent: not found\n");
}

TEST(Detect, BuildRecordProblems) {
  Sandbox box;
  // The probe directory is the probe base under the sandbox's TMPDIR, named after the source's
  // file name.
  std::string probeDir = box / "tmp/kelpforge-probe/app.nim";
  // A compiler that writes nothing leaves no build record to read.
  ToolRun r = box.run({"detect", "--nim", fakeNim(box, "exit 0"), "app.nim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: no build json in " + probeDir + " " + kEmDash +
                       " did the probe compile run?\n");

  // A truncated record is reported with the JSON parser's position and message.
  r = box.run({"detect", "--nim", fakeNim(box, "printf '{\"linkcmd\": [' > \"$dir/app.json\""),
               "app.nim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelpforge: " + probeDir +
                       "/app.json: parse error at line 1, column 14: syntax error while parsing "
                       "value - unexpected end of input; expected '[', '{', or a literal\n");

  // Valid JSON with no link command counts as needing no libraries.
  r = box.run({"detect", "--nim", fakeNim(box, "echo '[1]' > \"$dir/app.json\""), "app.nim"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "no external libraries needed " + kEmDash + " plain --passL:-static will do\n");
}

TEST(Detect, ProbeCommandLineIsQuoted) {
  Sandbox box;
  // Blanks in both TMPDIR and the source path check the quoting of the probe command.
  box.env["TMPDIR"] = box / "my tmp";
  std::string nim = fakeNim(box, "echo '{}' > \"$dir/x.json\"");
  ToolRun r = box.run({"detect", "--nim", nim, "src dir/app.nim"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The probe's fixed options, the nimcache named after the file alone, then the source as one
  // argument.
  EXPECT_EQ(util::readFile(box / "args.txt"),
            "c\n--compileOnly\n--genScript\n--nimcache:" + (box / "my tmp") +
                "/kelpforge-probe/app.nim\n--hints:off\nsrc dir/app.nim\n");
  // Everything after the first "--" is passed on as given, a second "--" and an argument with a
  // blank included, and the source comes last.
  r = box.run({"detect", "--nim", nim, "app.nim", "--", "-d:ssl", "--", "x y"});
  EXPECT_EQ(util::readFile(box / "args.txt"),
            "c\n--compileOnly\n--genScript\n--nimcache:" + (box / "my tmp") +
                "/kelpforge-probe/app.nim\n--hints:off\n-d:ssl\n--\nx y\napp.nim\n");

  // A real compile through a quoted path.
  box.env["TMPDIR"] = box / "tmp dir";
  // A real nim run with blanks in both TMPDIR and the source directory.
  util::makeDirectories(box / "work/my src");
  util::writeFileAtomic(box / "work/my src/app.nim", util::readFile(nimFixture("links_zlib.nim")));
  r = box.run({"detect", "my src/app.nim"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("zlib-static"), std::string::npos);
}

TEST(Detect, SameFileNameSharesOneProbeDirectory) {
  Sandbox box;
  // $$ gives each run its own marker, so a leftover from the first run would show as a third file.
  std::string nim = fakeNim(box, "touch \"$dir/marker-$$\"; echo '{}' > \"$dir/x.json\"");
  ASSERT_EQ(box.run({"detect", "--nim", nim, "a/app.nim"}).status, 0);
  ASSERT_EQ(box.run({"detect", "--nim", nim, "b/app.nim"}).status, 0);
  EXPECT_EQ(util::filesWithSuffix(box / "tmp/kelpforge-probe/app.nim", "").size(), 2u)
      << "one marker and one record: the second probe wiped the first";
}

TEST(Detect, RefusesNamesThatAreNoFile) {
  Sandbox box;
  std::string nim = fakeNim(box, "exit 0");
  // This file must survive, which shows the refusal happens before the probe base is touched.
  writeTestFile(box / "tmp/kelpforge-probe/keep", "k");
  // Each name ends in a dot, a parent or a trailing slash and so has no file name to probe.
  for (std::string source : {".", "..", "dir/", "a/..", "./."}) {
    ToolRun r = box.run({"detect", "--nim", nim, source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelpforge: no such file: " + source + "\n");
  }
  EXPECT_FALSE(util::isRegularFile(box / "args.txt")) << "the compiler must not have run";
  EXPECT_TRUE(util::isRegularFile(box / "tmp/kelpforge-probe/keep"));
}

TEST(Detect, RefusesAProbeBaseThatIsNotOurs) {
  Sandbox box;
  std::string nim = fakeNim(box, "echo '{}' > \"$dir/x.json\"");
  std::string base = box / "tmp/kelpforge-probe";
  writeTestFile(box / "elsewhere/app.nim/precious", "p");
  // The probe base is a link to another directory; the tool must refuse it rather than clear
  // app.nim in the link's target.
  ASSERT_EQ(::symlink((box / "elsewhere").c_str(), base.c_str()), 0);
  std::string message = "kelpforge: unsafe probe directory: " + base +
                        " must be a directory owned by the current user, not a link\n";
  ToolRun r = box.run({"detect", "--nim", nim, "app.nim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message);
  EXPECT_TRUE(util::isRegularFile(box / "elsewhere/app.nim/precious"));

  ::unlink(base.c_str());
  writeTestFile(base + "/app.nim/precious", "p");
  // A real directory owned by another user must be refused too; this chown only succeeds with
  // enough privilege.
  ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
  r = box.run({"detect", "--nim", nim, "app.nim"});
  EXPECT_EQ(r.err, message);
  EXPECT_TRUE(util::isRegularFile(base + "/app.nim/precious"));
}

TEST(Detect, CreatesAPrivateProbeBase) {
  Sandbox box;
  // A TMPDIR that does not exist yet, so the tool must create the base itself.
  box.env["TMPDIR"] = box / "fresh/tmp";
  ASSERT_EQ(box.run({"detect", "--nim", fakeNim(box, "echo '{}' > \"$dir/x.json\""), "app.nim"})
                .status,
            0);
  struct stat st {};
  ASSERT_EQ(::lstat((box / "fresh/tmp/kelpforge-probe").c_str(), &st), 0);
  // Only the permission bits are compared, and lstat keeps a link from passing as the directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kelpforge::testing
