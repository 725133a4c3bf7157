/*
 * Checks the parser field by field, the three line-end styles, the rules for malformed and
 * repeated records, overwriting of provider claims, and merging two repositories. names() lists
 * the records in index order for comparison.
 */
#include "index/package_index.h"

#include <gtest/gtest.h>

namespace kelpforge::index {
namespace {

using V = std::vector<std::string>;

std::vector<std::string> names(const PackageIndex& index) {
  V result;
  for (const Package& p : index.packages()) result.emplace_back(p.name);
  return result;
}

TEST(ParseIndex, AllFields) {
  PackageIndex index = parseIndex(
      "C:Q1abc=\nP:zlib\nV:1.3.1-r2\nA:x86_64\nS:53264\nI:1\nT:A compression library\n"
      "U:https://zlib.net\nL:Zlib\no:zlib\nD:so:libc.musl-x86_64.so.1  !zlib-old\n"
      "p:so:libz.so.1=1.3.1 zlib-virtual\nX:ignored\n\n",
      "main");
  ASSERT_EQ(index.size(), 1u);
  const Package& p = index.packages()[0];
  EXPECT_EQ(p.name, "zlib");
  EXPECT_EQ(p.version, "1.3.1-r2");
  EXPECT_EQ(p.arch, "x86_64");
  EXPECT_EQ(p.description, "A compression library");
  EXPECT_EQ(p.origin, "zlib");
  EXPECT_EQ(p.license, "Zlib");
  EXPECT_EQ(p.size, 53264);
  EXPECT_EQ(p.checksum, "Q1abc=");
  EXPECT_EQ(p.depends.toStrings(), (V{"so:libc.musl-x86_64.so.1", "!zlib-old"}));
  EXPECT_EQ(p.provides.toStrings(), (V{"so:libz.so.1=1.3.1", "zlib-virtual"}));
  EXPECT_EQ(p.repo, "main");
  EXPECT_EQ(index.providers.at("zlib"), "zlib");
  EXPECT_EQ(index.providers.at("so:libz.so.1"), "zlib");
  EXPECT_EQ(index.providers.at("zlib-virtual"), "zlib");
}

TEST(ParseIndex, LineEndsAndWhitespace) {
  for (std::string eol : {"\n", "\r\n", "\r"}) {
    // Each end style builds the same text: record a with a padded description, record b ended by a
    // line holding one blank, and record c with no final line end.
    PackageIndex index = parseIndex("P:a" + eol + "T: spaced value \t" + eol + eol + "P:b" + eol +
                                        "V:2" + eol + " " + eol + "P:c",
                                    "r");
    EXPECT_EQ(names(index), (V{"a", "b", "c"})) << "eol " << int(eol[0]);
    // The blank after "T:" survives; only the trailing space and tab are trimmed.
    EXPECT_EQ(index.packages()[0].description, " spaced value");
    EXPECT_EQ(index.packages()[1].version, "2");
  }
}

TEST(ParseIndex, RecordRules) {
  PackageIndex index = parseIndex(
      "V:1\nT:no name\n\n"            // dropped: no P
      "P:a\nV:1\nx\nVV:2\n\n"         // short or malformed lines are skipped
      "P:b\nS:12x\nD:x y\nD:z\n\n"    // bad size is 0, a repeated letter replaces
      "P:a\nV:2\n\n"                  // same name: later record, first position
      "P:c\nS:-5\np:   \n\n"
      "P:d\nS:+7\n\n"
      "P:e\nS:99999999999999999999\n",
      "r");
  EXPECT_EQ(names(index), (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(index.find("a")->version, "2");
  EXPECT_EQ(index.find("b")->size, 0);
  EXPECT_EQ(index.find("b")->depends.toStrings(), V{"z"});
  // A negative size is kept as written, because parseSize rejects only text it cannot parse.
  EXPECT_EQ(index.find("c")->size, -5);
  // A p: line of only blanks yields no entries.
  EXPECT_TRUE(index.find("c")->provides.empty());
  EXPECT_EQ(index.find("d")->size, 7);
  // Twenty digits overflow int64; from_chars reports that as an error, so the size is 0.
  EXPECT_EQ(index.find("e")->size, 0);
}

TEST(ParseIndex, LastClaimOfAProvidedNameWins) {
  PackageIndex index = parseIndex("P:A\np:cmd:tool=1.0\n\nP:B\np:cmd:tool\n", "r");
  // A claims cmd:tool first and B's later claim overwrites it; A's "=1.0" is cut off before
  // keying.
  EXPECT_EQ(index.providers.at("cmd:tool"), "B");
}

TEST(MergeIndex, LaterRepositoryWinsAtEarlierPosition) {
  PackageIndex merged;
  mergeIndex(merged, parseIndex("P:x\nV:1\np:so:libx.so\n\nP:y\nV:1\n", "main"));
  mergeIndex(merged, parseIndex("P:z\nV:3\n\nP:x\nV:2\n\nP:w\np:so:libx.so\n", "community"));
  // x keeps first place though its record now comes from community; z and w follow in community's
  // order.
  EXPECT_EQ(names(merged), (V{"x", "y", "z", "w"}));
  EXPECT_EQ(merged.find("x")->version, "2");
  EXPECT_EQ(merged.find("x")->repo, "community");
  EXPECT_EQ(merged.find("y")->repo, "main");
  // w in community takes over so:libx.so from x in main.
  EXPECT_EQ(merged.providers.at("so:libx.so"), "w");
}

TEST(StripVersion, Cases) {
  EXPECT_EQ(stripVersion("so:libz.so.1=1.3.1-r0"), "so:libz.so.1");
  EXPECT_EQ(stripVersion("zlib>=1.2"), "zlib");
  EXPECT_EQ(stripVersion("a<2"), "a");
  EXPECT_EQ(stripVersion("a~2"), "a");
  EXPECT_EQ(stripVersion("cmd:sh"), "cmd:sh");
  EXPECT_EQ(stripVersion(""), "");
}

}  // namespace
}  // namespace kelpforge::index
