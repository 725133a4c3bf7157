/*
 * Checks the file helpers against a fresh temporary directory per test, by what ends up on disk:
 * atomic replacement and modes, cleanup after a failed write, error messages, link handling in
 * tree removal, listing order and filters, and parent creation.
 */
#include "util/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "util/error.h"

namespace kelpforge::util {
namespace {

using testing::TempDir;
using testing::writeTestFile;

// Keeps permission plus setuid, setgid and sticky bits, dropping the file-type bits of st_mode.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WriteFileAtomic, ReplacesWholeAndSetsMode) {
  TempDir dir;
  std::string path = dir / "f";
  writeFileAtomic(path, "old content that is longer");
  writeFileAtomic(path, "new", 0755);
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(modeOf(path), 0755u);
  // An empty suffix lists every visible regular file, so this also shows no temporary file was
  // left beside `f`.
  EXPECT_EQ(filesWithSuffix(dir.path(), ""), std::vector<std::string>{path});
}

TEST(WriteFileAtomic, FailureLeavesNothingBehind) {
  TempDir dir;
  writeTestFile(dir / "plain", "x");
  // The parent is a regular file, so the temporary file cannot be created.
  std::string path = dir / "plain/under-a-file";
  try {
    writeFileAtomic(path, "data");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open: " + path);
  }
  // Only the pre-existing file remains: nothing was created by the failed write.
  EXPECT_EQ(filesWithSuffix(dir.path(), ""), std::vector<std::string>{dir / "plain"});
}

TEST(ReadFile, MissingFile) {
  TempDir dir;
  EXPECT_THROW(
      {
        try {
          readFile(dir / "none");
        } catch (const FatalError& e) {
          EXPECT_EQ(std::string(e.what()), "cannot open: " + (dir / "none"));
          throw;
        }
      },
      FatalError);
}

TEST(RemoveTree, RemovesLinksWithoutFollowingThem) {
  TempDir dir;
  writeTestFile(dir / "outside/keep", "k");
  writeTestFile(dir / "root/a/b/file", "f");
  // One link points outside the tree and one dangles; both must go as links.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "root/a/link").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent", (dir / "root/dangling").c_str()), 0);
  removeTree(dir / "root");
  EXPECT_FALSE(isDirectory(dir / "root"));
  // The file behind the removed link survives.
  EXPECT_EQ(readFile(dir / "outside/keep"), "k");
  removeTree(dir / "root");  // missing: no error
}

TEST(RemoveTree, LinkAsRootIsRemovedNotFollowed) {
  TempDir dir;
  writeTestFile(dir / "target/keep", "k");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  removeTree(dir / "link");
  EXPECT_EQ(readFile(dir / "target/keep"), "k");
}

TEST(FilesWithSuffix, RegularFilesSortedBytewise) {
  TempDir dir;
  writeTestFile(dir / "b.a", "");
  writeTestFile(dir / "B.a", "");
  writeTestFile(dir / "a.a", "");
  writeTestFile(dir / ".hidden.a", "");
  writeTestFile(dir / "x.ab", "");
  makeDirectories(dir / "dir.a");
  ASSERT_EQ(::symlink((dir / "a.a").c_str(), (dir / "link.a").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent", (dir / "dangling.a").c_str()), 0);
  // Bytewise order puts "B.a" (0x42) before "a.a" (0x61); the hidden file, "x.ab", the directory
  // and the dangling link are excluded, the link to a regular file kept.
  EXPECT_EQ(filesWithSuffix(dir.path(), ".a"),
            (std::vector<std::string>{dir / "B.a", dir / "a.a", dir / "b.a", dir / "link.a"}));
  EXPECT_TRUE(filesWithSuffix(dir / "missing", ".a").empty());
}

TEST(MakeDirectories, CreatesParentsAndReportsFiles) {
  TempDir dir;
  makeDirectories(dir / "x/y/z");
  EXPECT_TRUE(isDirectory(dir / "x/y/z"));
  writeTestFile(dir / "file", "");
  // mkdir below a regular file fails, which the test expects as FatalError.
  EXPECT_THROW(makeDirectories(dir / "file/sub"), FatalError);
}

}  // namespace
}  // namespace kelpforge::util
