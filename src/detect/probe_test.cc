/*
 * Tests the text parsers of probe.cc on literal inputs, and readProbeOutput on directories built
 * in a TempDir. Together they pin down which tokens and literals count as library names and that
 * each list keeps first-seen order without duplicates. They also fix which files readProbeOutput
 * picks and the exact error messages it raises.
 */
#include "detect/probe.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "util/error.h"
#include "util/file.h"

namespace kelpforge::detect {
namespace {

using V = std::vector<std::string>;
using testing::TempDir;
using testing::writeTestFile;

TEST(LibsFromLinkCmd, Tokens) {
  // Tokens split on any whitespace, including tabs and line ends. A bare -l, a separate "-l z", -L
  // and -Wl, options and quoted tokens give nothing, while quote characters after the prefix stay
  // in the name.
  const std::pair<std::string, V> cases[] = {
      {"clang -o app a.o -lssl -lcrypto -lssl -lm -l -L/usr/lib -Wl,-lfoo", {"ssl", "crypto", "m"}},
      {"  \t-lz\n-lpcre2-8\r\n", {"z", "pcre2-8"}},
      {"gcc -l z '-lquoted'", {}},
      {"gcc -lx'", {"x'"}},
      {"", {}},
  };
  for (const auto& [cmd, names] : cases) EXPECT_EQ(libsFromLinkCmd(cmd), names) << cmd;
}

TEST(LibFromSoName, Literals) {
  // A literal needs the lib prefix, a non-empty name and some .so; whatever follows .so does not
  // matter.
  const std::pair<std::string, std::string> cases[] = {
      {"libssl.so(.3|.1.1|)", "ssl"}, {"libcrypto.so.3", "crypto"}, {"libz.so.1", "z"},
      {"libpcre2-8.so.0", "pcre2-8"}, {"libc.so.6", "c"},           {"library", ""},
      {"lib.so", ""},                 {"xlibz.so", ""},             {"libfoo.sox", "foo"},
  };
  for (const auto& [literal, name] : cases) EXPECT_EQ(libFromSoName(literal), name) << literal;
}

TEST(LibsFromCSource, Scan) {
  const std::pair<std::string, V> cases[] = {
      {R"(a = "libssl.so.3"; b = "libcrypto.so"; c = "libssl.so";)", {"ssl", "crypto"}},
      {R"(x = "library"; y = "lib.so"; z = "libz.so.1")", {"z"}},
      // An escaped quote ends the literal early; scanning goes on after it.
      {R"(s = "lib\"x.so"; t = "libyaml.so.0")", {"yaml"}},
      {R"(u = "libunterminated.so)", {}},
  };
  for (const auto& [text, names] : cases) EXPECT_EQ(libsFromCSource(text), names) << text;
  // The explicit length of 11 keeps the embedded NUL, showing that the scan works on lengths and
  // keeps the NUL in the name.
  std::string withNul("\"libn\0a.so\"", 11);
  EXPECT_EQ(libsFromCSource(withNul), V{std::string("n\0a", 3)});
}

TEST(ReadProbeOutput, RecordAndSources) {
  TempDir dir;
  // Two records exist; a.json is read and b.json is ignored.
  writeTestFile(dir / "b.json", R"({"linkcmd": "cc -lother"})");
  writeTestFile(dir / "a.json", R"({"linkcmd": "cc x.o -lssl -lm", "extra": 1})");
  writeTestFile(dir / "2.c", "\"libssl.so.3\" \"libpcre.so.1\"");
  writeTestFile(dir / "1.c", "\"libfoo.so\" \"libssl.so.3\"");
  // The dot-file and the file in a subdirectory must not be scanned.
  writeTestFile(dir / ".hidden.c", "\"libhidden.so\"");
  writeTestFile(dir / "sub/3.c", "\"libdeep.so\"");
  ProbeOutput output = readProbeOutput(dir.path());
  EXPECT_EQ(output.linkNames, (V{"ssl", "m"}));
  // 1.c is read before 2.c, and ssl, found in both, is kept once.
  EXPECT_EQ(output.dlopenNames, (V{"foo", "ssl", "pcre"}));
}

TEST(ReadProbeOutput, RecordShapes) {
  // Records that parse but lack an object with a string linkcmd give no names rather than an
  // error.
  const std::pair<std::string, V> cases[] = {
      {R"({"other": "-lx"})", {}},
      {R"({"linkcmd": 42})", {}},
      {R"(["linkcmd", "-lx"])", {}},
      {R"("-lx")", {}},
  };
  for (const auto& [json, names] : cases) {
    TempDir dir;
    writeTestFile(dir / "app.json", json);
    EXPECT_EQ(readProbeOutput(dir.path()).linkNames, names) << json;
  }
}

std::string failureOf(const std::string& dir) {
  try {
    readProbeOutput(dir);
  } catch (const util::FatalError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ReadProbeOutput, Failures) {
  TempDir dir;
  EXPECT_EQ(failureOf(dir.path()),
            "no build json in " + dir.path() + " \xE2\x80\x94 did the probe compile run?");
  // A directory whose name ends in .json is not taken as a record.
  util::makeDirectories(dir / "dir.json");
  EXPECT_EQ(failureOf(dir.path()),
            "no build json in " + dir.path() + " \xE2\x80\x94 did the probe compile run?");
  writeTestFile(dir / "app.json", "{\n  \"linkcmd\": oops\n}");
  // The parse error names the file and keeps the reader's text without its bracketed code.
  EXPECT_EQ(failureOf(dir.path()),
            dir / "app.json" +
                ": parse error at line 2, column 14: syntax error while parsing value - invalid "
                "literal; last read: '\"linkcmd\": o'");
}

}  // namespace
}  // namespace kelpforge::detect
