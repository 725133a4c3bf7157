/*
 * Table tests of the path helpers, covering root, empty, repeated-slash and trailing-slash inputs.
 */
#include "util/path.h"

#include <gtest/gtest.h>

namespace kelpforge::util {
namespace {

TEST(JoinPath, Cases) {
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a//", "b"), "/a/b");
  EXPECT_EQ(joinPath("", "b"), "b");
  EXPECT_EQ(joinPath("/", "b"), "/b");
  EXPECT_EQ(joinPath("rel", "b"), "rel/b");
}

TEST(BaseName, Cases) {
  EXPECT_EQ(baseName("src/app.nim"), "app.nim");
  EXPECT_EQ(baseName("app.nim"), "app.nim");
  // A trailing slash leaves an empty last component.
  EXPECT_EQ(baseName("dir/"), "");
  // ".." is returned as a plain name, not resolved.
  EXPECT_EQ(baseName("a/.."), "..");
}

TEST(ParentDirectory, Cases) {
  EXPECT_EQ(parentDirectory("/home/u/.local/share/kelpforge/sysroot"),
            "/home/u/.local/share/kelpforge");
  EXPECT_EQ(parentDirectory("/a/b/"), "/a");
  EXPECT_EQ(parentDirectory("a//b"), "a");
  EXPECT_EQ(parentDirectory("sysroot"), ".");
  EXPECT_EQ(parentDirectory("/sysroot"), "/");
  // An empty path counts as the current directory.
  EXPECT_EQ(parentDirectory(""), ".");
}

}  // namespace
}  // namespace kelpforge::util
