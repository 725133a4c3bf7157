// Installation, the man page, shell completion, the progress line on a
// terminal and the check that a build really is static.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apk_builder.h"
#include "test_mirror.h"
#include "tool_run.h"
#include "util/file.h"
#include "util/shell.h"

namespace kelpforge::testing {
namespace {

TEST(Install, PutsEverythingInPlaceAndTheManPageRenders) {
  Sandbox box;
  std::string prefix = box / "prefix";
  // Installs the build tree into a prefix inside the sandbox.
  ToolRun r = box.shell("cmake --install " + util::shellQuote(KELPFORGE_BUILD_DIR) + " --prefix " +
                        util::shellQuote(prefix));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* file : {"bin/kelpforge", "share/man/man1/kelpforge.1",
                           "share/bash-completion/completions/kelpforge",
                           "share/zsh/site-functions/_kelpforge"}) {
    EXPECT_TRUE(util::isRegularFile(prefix + "/" + file)) << file;
  }
  // The installed binary prints the same help as the one under test.
  EXPECT_EQ(box.run({"--help"}).out, box.shell(prefix + "/bin/kelpforge --help").out);

  // MANWIDTH fixes the line width, --warnings makes the formatter report problems on stderr, which
  // must stay empty, and -l renders this file rather than a page looked up by name.
  r = box.shell("MANWIDTH=80 man --warnings -l " + util::shellQuote(prefix + "/share/man/man1/kelpforge.1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "groff warnings";
  // Every command, option, environment variable and section listed must appear in the rendered
  // page.
  for (const char* word : {"build", "detect", "add", "list", "libs", "search", "show", "nimflags",
                           "ccflags", "nimcfg", "zigcc", "env", "path", "clean", "--output",
                           "--debug", "--dry-run", "--map", "--pkg", "--cc", "--nim", "--root",
                           "--branch", "--arch", "--mirror", "--repo", "--keys-dir",
                           "--allow-untrusted", "--lib", "--no-deps", "--refresh", "--quiet",
                           "--help", "KELPFORGE_ROOT", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR",
                           "SSL_CERT_FILE", "installed.tsv", "EXIT STATUS"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

class BashCompletion : public ::testing::Test {
 protected:
  // The working directory holds a .nim file, another file and a directory, and the cache holds
  // indexes for two repositories, so package completion draws on both.
  BashCompletion() {
    writeTestFile(box / "work/app.nim", "");
    writeTestFile(box / "work/notes.txt", "");
    util::makeDirectories(box / "work/src");
    box.env["XDG_CACHE_HOME"] = box / "cache";
    writeTestFile(box / "cache/kelpforge/v3.22/main/x86_64/APKINDEX",
                  "P:zlib\nV:1\n\nP:zlib-static\nV:1\n\nP:zstd\nV:1\n");
    writeTestFile(box / "cache/kelpforge/v3.22/community/x86_64/APKINDEX", "P:zlib-ng\nV:1\n");
  }

  // The completions bash offers for the words, the last one being completed.
  std::string complete(const std::vector<std::string>& words) {
    // Each word is quoted into COMP_WORDS and COMP_CWORD indexes the last one; the sourced
    // _kelpforge fills COMPREPLY, and sort fixes the order.
    std::string array;
    for (const std::string& w : words) array += " " + util::shellQuote(w);
    ToolRun r = box.shell("exec bash -c " +
                          util::shellQuote(". " + util::shellQuote(KELPFORGE_COMPLETIONS "/kelpforge.bash") +
                                           "; COMP_WORDS=(" + array + "); COMP_CWORD=" +
                                           std::to_string(words.size() - 1) +
                                           "; _kelpforge; printf '%s\\n' \"${COMPREPLY[@]}\" | sort"));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  Sandbox box;
};

TEST_F(BashCompletion, Words) {
  // Command words, .nim files and directories are mixed at the first position, while notes.txt is
  // never offered.
  EXPECT_EQ(complete({"kelpforge", "s"}), "search\nshow\nsrc\n");
  EXPECT_EQ(complete({"kelpforge", "a"}), "add\napp.nim\n");
  EXPECT_EQ(complete({"kelpforge", "detect", ""}), "app.nim\nsrc\n");
  EXPECT_EQ(complete({"kelpforge", "-q", "build", "a"}), "app.nim\n");
  EXPECT_EQ(complete({"kelpforge", "add", "zl"}), "zlib\nzlib-ng\nzlib-static\n");
  // Package names come from the cached index even with -b edge on the line.
  EXPECT_EQ(complete({"kelpforge", "-b", "edge", "show", "zs"}), "zstd\n");
  EXPECT_EQ(complete({"kelpforge", "--pkg", "zlib-s"}), "zlib-static\n");
  EXPECT_EQ(complete({"kelpforge", "--k"}), "--keys-dir\n");
  EXPECT_EQ(complete({"kelpforge", "--al"}), "--allow-untrusted\n");
  // After "--" nothing is offered; printf with no arguments still prints one empty line.
  EXPECT_EQ(complete({"kelpforge", "app.nim", "--", "-d"}), "\n");
  box.env["XDG_CACHE_HOME"] = box / "nowhere";
  // Without a cached index no package names can be offered.
  EXPECT_EQ(complete({"kelpforge", "add", "z"}), "\n");
}

// A package large enough for a slow transfer to draw the progress line a few times.
BuiltPackage bulkyPackage() {
  // A fixed seed makes the pseudo-random bytes the same on every run, and 60000 of them give the
  // transfer room for several updates.
  std::string noise(60000, '\0');
  unsigned state = 12345;
  for (char& c : noise) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 16);
  }
  PackageSpec spec;
  spec.name = "bulky";
  spec.files = {TarEntry::file("usr/lib/libbulky.a", noise)};
  return buildPackage(spec, &testSigningKey());
}

TEST(ProgressLine, DrawnOnATerminalOnly) {
  TestMirror mirror;
  Sandbox box;
  trustTestMirror(box);
  BuiltPackage bulky = bulkyPackage();
  publishRepository(mirror.root(), "edge", "main", "x86_64", {bulky}, &testSigningKey());
  // Slows the download of this one file so the progress line gets drawn.
  mirror.server().setFault("/edge/main/x86_64/bulky-1.0-r0.apk", Fault::slow(10000, 250));
  std::vector<std::string> add = {toolPath(), "add", "bulky", "-m", mirror.url(), "-b", "edge",
                                  "--repo", "main", "--keys-dir", testKeysDir(), "-r", box / "root"};
  std::string kib = std::to_string(bulky.bytes.size() / 1024) + " KiB";

  // script runs the command on a pseudo-terminal, which turns its newlines into \r\n in the
  // capture, and -e passes on the command's exit status.
  ToolRun tty = box.shell("script -qfec " + util::shellQuote(util::shellLine(add)) + " /dev/null");
  ASSERT_EQ(tty.status, 0) << tty.out << tty.err;
  // On the terminal: the downloading line, updates of one line, then that line erased.
  std::string head = "downloading bulky 1.0-r0 (" + kib + ")\r\n";
  size_t start = tty.out.find(head);
  ASSERT_NE(start, std::string::npos) << tty.out;
  std::string drawn = tty.out.substr(start + head.size());
  // The last carriage return with erase-to-end-of-line marks where the progress line was cleared;
  // the final message follows it.
  size_t erased = drawn.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(erased + 4), "unpacked 1 package(s) into " + (box / "root") + "\r\n");
  std::string updates = drawn.substr(0, erased);
  size_t count = 0;
  // Each update starts with a carriage return and two blanks; at least two prove the line was
  // redrawn.
  for (size_t at = updates.find("\r  "); at != std::string::npos; at = updates.find("\r  ", at + 1)) {
    ++count;
  }
  EXPECT_GE(count, 2u) << updates;
  // Updates show done against total KiB and a rate ending in /s.
  EXPECT_NE(updates.find(" / " + std::to_string(bulky.bytes.size() / 1024)), std::string::npos)
      << updates;
  EXPECT_NE(updates.find("/s\x1b[K"), std::string::npos) << updates;

  // Without a terminal, only the plain lines; under --quiet on a terminal, nothing.
  util::removeTree(box / "cache");
  ToolRun plain = box.shell(util::shellLine(add));
  // head without its \r\n is the plain downloading line seen off a terminal.
  EXPECT_EQ(plain.err, "fetching index: main/x86_64\n" + head.substr(0, head.size() - 2) + "\n" +
                           "unpacked 1 package(s) into " + (box / "root") + "\n");
  util::removeTree(box / "cache");
  add.push_back("-q");
  // Under -q on a terminal nothing at all reaches the output.
  ToolRun quiet = box.shell("script -qfec " + util::shellQuote(util::shellLine(add)) + " /dev/null");
  EXPECT_EQ(quiet.out, "");
}

TEST(StaticCheck, WarnsForADynamicallyLinkedResult) {
  Sandbox box;
  // The system compiler without -static (and without clang-only options).
  std::string cc = box / "dynamic-cc";
  // The wrapper drops -static and any -ferror-limit option before calling the system cc, so the
  // result is dynamically linked.
  writeTestFile(cc,
                "#!/bin/bash\nargs=()\nfor a in \"$@\"; do\n"
                "  case $a in -static|-ferror-limit=*) ;; *) args+=(\"$a\") ;; esac\n"
                "done\nexec cc \"${args[@]}\"\n");
  ::chmod(cc.c_str(), 0755);
  writeTestFile(box / "work/plain.nim", util::readFile(fixturePath("nim/plain.nim")));
  ToolRun r = box.run({"plain.nim", "--cc", cc, "-r", box / "root", "--", "--hints:off"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string wrote = "wrote plain (";
  size_t at = r.err.find(wrote);
  ASSERT_NE(at, std::string::npos) << r.err;
  std::string after = r.err.substr(r.err.find('\n', at) + 1);
  // Only the start and end of the warning are fixed: it begins with the interpreter path and ends
  // with the needed libraries.
  EXPECT_EQ(after.rfind("warning: plain is not fully static: it needs /lib", 0), 0u) << after;
  EXPECT_EQ(after.substr(after.size() - 12), ", libc.so.6\n") << after;
  // The build still succeeds and runs; the static check only warns.
  EXPECT_EQ(box.shell("./plain").out, "hello from a plain program\n");

  // -q silences the warning as well.
  r = box.run({"plain.nim", "--cc", cc, "-r", box / "root", "-q", "--", "--hints:off"});
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace kelpforge::testing
