/*
 * Tests reading, merging and atomic rewriting of the installed-package registry on temporary
 * roots. Fixture files are written by hand to cover line endings, comments, and short or long
 * rows. The expected outputs include the header exactly as writeInstalled emits it, newline
 * included.
 */
#include "sysroot/registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "temp_dir.h"
#include "util/error.h"
#include "util/file.h"

namespace kelpforge::sysroot {
namespace {

using testing::TempDir;
using testing::writeTestFile;

const std::string kHeader = "# name\tversion\trepo \xE2\x80\x94 written by kelpforge\n";

// Records view their text: string literals live long enough.
index::Package package(const char* name, const char* version, const char* repo) {
  index::Package p;
  p.name = name;
  p.version = version;
  p.repo = repo;
  return p;
}

std::string describe(const std::vector<InstalledEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.name + "|" + e.version + "|" + e.repo + ";";
  return text;
}

// The header is 44 bytes of text plus the newline.
TEST(Registry, HeaderIs44Bytes) { EXPECT_EQ(kHeader.size(), 45u); }

TEST(Registry, ReadsHandWrittenFiles) {
  // Each case pairs file text with the describe() output, one "name|version|repo;" per row in file
  // order.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {kHeader, ""},
      {kHeader + "a\t1\tmain\n", "a|1|main;"},
      {"b\t2\tcommunity\r\na\t1\tmain\r\n", "b|2|community;a|1|main;"},
      {"b\t2\tc\ra\t1\tm", "b|2|c;a|1|m;"},
      {"two\tfields\nfour\t1\tmain\textra\n\n# comment\n #x\t1\tm\n", "four|1|main; #x|1|m;"},
      {"a\t\t\n", "a||;"},
  };
  for (const auto& [text, expected] : cases) {
    TempDir root;
    writeTestFile(registryPath(root.path()), text);
    EXPECT_EQ(describe(readInstalled(root.path())), expected) << text;
  }
  TempDir missing;
  EXPECT_TRUE(readInstalled(missing / "nowhere").empty());
  EXPECT_FALSE(isInstalled(missing / "nowhere", "a"));
}

TEST(Registry, RecordReplacesAndSorts) {
  TempDir root;
  writeTestFile(registryPath(root.path()),
                "zlib\t1.0\tmain\r\nshort\tline\nb\t1\tmain\tfourth\n");
  recordInstalled(root.path(), {package("zlib", "1.3", "community"), package("a-b", "2", "main"),
                                package("a", "3", "main")});
  EXPECT_EQ(util::readFile(registryPath(root.path())),
            kHeader + "a\t3\tmain\na-b\t2\tmain\nb\t1\tmain\nzlib\t1.3\tcommunity\n");
  EXPECT_TRUE(isInstalled(root.path(), "a-b"));
  EXPECT_FALSE(isInstalled(root.path(), "zli"));
  EXPECT_FALSE(isInstalled(root.path(), "short"));
}

TEST(Registry, EmptyRecordCreatesHeaderOnly) {
  TempDir root;
  recordInstalled(root / "new/root", {});
  EXPECT_EQ(util::readFile(registryPath(root / "new/root")), kHeader);
}

TEST(Registry, FailedWriteKeepsTheOldFile) {
  TempDir root;
  recordInstalled(root.path(), {package("a", "1", "main")});
  std::string before = util::readFile(registryPath(root.path()));
  // Files may not grow past 80 bytes: the new registry cannot be written whole.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Ignoring SIGXFSZ makes an oversized write fail with an error instead of ending the process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The old 54-byte file fits under 80, but the new one needs 82: 45 header bytes plus rows of 9,
  // 14 and 14 bytes.
  small.rlim_cur = 80;
  ::setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(recordInstalled(root.path(), {package("b", "1", "community"),
                                             package("c", "1", "community")}),
               util::FatalError);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(util::readFile(registryPath(root.path())), before);
  // An empty suffix matches every file, so only installed.tsv may remain.
  EXPECT_EQ(util::filesWithSuffix(root / ".kelpforge", "").size(), 1u) << "no temporary file left";
}

}  // namespace
}  // namespace kelpforge::sysroot
