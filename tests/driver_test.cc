// The driver seen from outside: help, usage errors, dispatch, path, clean.
#include <gtest/gtest.h>

#include "driver/help.h"
#include "tool_run.h"
#include "util/file.h"

namespace kelpforge::testing {
namespace {

// Taken from the same helpText the binary prints, so the tests compare against the program's own
// text.
const std::string kHelp(driver::helpText());

TEST(Help, AskedForIsStatusZero) {
  Sandbox box;
  // -h wins even after a command word, whether that word is known or not.
  for (auto args : {std::vector<std::string>{"-h"}, {"--help"}, {"build", "-h"}, {"frob", "-h"}}) {
    ToolRun r = box.run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Help, WithoutCommandIsStatusOne) {
  Sandbox box;
  // With no command, help goes to stdout with status 1, also when only options or nim options are
  // given.
  for (auto args : {std::vector<std::string>{}, {"--", "-d:ssl"}, {"-q"}}) {
    ToolRun r = box.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Help, TextIsExact) {
  // The exact size and the fragments below pin down the layout, so any edit to the help text must
  // update this count.
  EXPECT_EQ(kHelp.size(), 2658u);
  EXPECT_NE(kHelp.find("      --repo <names>    Comma-separated repositories (default main,community)\n"
                       "      --keys-dir <dir>  Also trust the public keys in this directory\n"
                       "      --allow-untrusted Skip signature checks (own, unsigned mirrors)\n"
                       "  -l, --lib <name>"),
            std::string::npos);
  EXPECT_EQ(kHelp.substr(kHelp.find("kelpforge app.nim -- -d:ssl -d:danger\n")),
            "kelpforge app.nim -- -d:ssl -d:danger\n\n"
            "Indexes must be signed by a trusted key (Alpine's keys are built in) and\n"
            "packages must match the checksums their index lists; --allow-untrusted\n"
            "skips the signature check for mirrors of your own.\n");
  EXPECT_EQ(kHelp.substr(0, 14), "kelpforge \xE2\x80\x94 ");
  EXPECT_NE(kHelp.find("-target \xE2\x80\xA6-musl` wrapper\n"), std::string::npos);
  EXPECT_EQ(kHelp.back(), '\n');
}

TEST(Driver, FailuresAreOneLineAndStatusOne) {
  // Each case is a full argument list and its entire stderr: commands are case-sensitive, a colon
  // form of --output is unknown, a missing value names its option, and build or detect without a
  // file is refused.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"frob"}, "kelpforge: unknown command: frob (try --help)\n"},
      {{"List"}, "kelpforge: unknown command: List (try --help)\n"},
      {{"-h", "--bogus"}, "kelpforge: unknown option: --bogus\n"},
      {{"--output:/a=b", "path"}, "kelpforge: unknown option: --output:/a=b\n"},
      {{"path", "-o"}, "kelpforge: option --o needs a value\n"},
      {{"--map", "abc", "path"}, "kelpforge: --map wants lib=package, got: abc\n"},
      {{"build"}, "kelpforge: build: name a .nim file\n"},
      {{"detect", "-q"}, "kelpforge: detect: name a .nim file\n"},
  };
  Sandbox box;
  for (const auto& [args, err] : cases) {
    ToolRun r = box.run(args);
    EXPECT_EQ(r.status, 1) << err;
    EXPECT_EQ(r.out, "") << err;
    EXPECT_EQ(r.err, err);
  }
}

TEST(Path, PrintsRootAndIgnoresExtraWords) {
  Sandbox box;
  // The root is printed as set, blank included, and extra words after path are ignored.
  box.env["KELPFORGE_ROOT"] = "/some where/root";
  ToolRun r = box.run({"path", "extra", "words"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/some where/root\n");
  EXPECT_EQ(r.err, "");
}

TEST(Path, DefaultRootFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string root;
  };
  // KELPFORGE_ROOT wins even when empty; otherwise XDG_DATA_HOME plus kelpforge/sysroot, where an
  // empty value gives a relative path and a trailing slash is not doubled; otherwise
  // HOME/.local/share.
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/kelpforge/sysroot"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data/"}}, "/data/kelpforge/sysroot"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "kelpforge/sysroot"},
      {{{"HOME", "/home/u"}, {"KELPFORGE_ROOT", "/k"}}, "/k"},
      {{{"HOME", "/home/u"}, {"KELPFORGE_ROOT", ""}}, ""},
  };
  for (const Case& c : cases) {
    Sandbox box;
    // HOME is removed first so only each case's variables count.
    box.env.erase("HOME");
    for (const auto& [k, v] : c.env) box.env[k] = v;
    EXPECT_EQ(box.run({"path"}).out, c.root + "\n");
    // --root on the command line beats every environment variable.
    EXPECT_EQ(box.run({"path", "--root=/r"}).out, "/r\n");
  }
}

TEST(Dispatch, ExistingFileIsBuiltBeforeCommandWords) {
  Sandbox box;
  box.env["KELPFORGE_ROOT"] = box / "root";
  // A file named path in the working directory is taken as a source to build, so it shadows the
  // path command and nim then fails on it.
  writeTestFile(box / "work/path", "echo 1\n");
  ToolRun r = box.run({"path"});
  EXPECT_EQ(r.status, 1) << "nim cannot compile it";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("probing path \xE2\x80\xA6\nkelpforge: the probe compile failed:\n", 0), 0u)
      << r.err;
}

TEST(Clean, RemovesRootQuietlyTwice) {
  Sandbox box;
  std::string root = box / "root";
  writeTestFile(root + "/usr/lib/libz.a", "!<arch>\n");
  writeTestFile(box / "outside/keep", "k");
  // A link inside the root points outside it; removing the root must delete the link without
  // following it, so outside/keep survives.
  ASSERT_EQ(::symlink((box / "outside").c_str(), (root + "/link").c_str()), 0);
  // Running twice shows that a missing root is not an error.
  for (int i = 0; i < 2; ++i) {
    ToolRun r = box.run({"clean", "-q", "--root", root});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(util::isDirectory(root));
  }
  EXPECT_TRUE(util::isRegularFile(box / "outside/keep"));
  // Without -q the removal is reported even though the root is already gone, and -r before the
  // command works too.
  ToolRun loud = box.run({"-r", root, "clean"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.err, "removed " + root + "\n");
}

TEST(Clean, RefusesTheRootDirectory) {
  Sandbox box;
  // Spellings that all resolve to / get the same refusal, which echoes the root as typed.
  for (std::string root : {"/", "//", "/.", "/./", "/.."}) {
    ToolRun r = box.run({"clean", "--root", root});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelpforge: clean: refusing to remove " + root + " (the root directory)\n");
  }
}

}  // namespace
}  // namespace kelpforge::testing
