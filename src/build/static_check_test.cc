/*
 * Builds a tiny C program with the host cc, both dynamic and static, and checks runtimeNeeds on
 * each, on a script, on a missing file and on a truncated ELF file.
 */
#include "build/static_check.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "util/file.h"
#include "util/process.h"
#include "util/shell.h"

namespace kelpforge::build {
namespace {

using testing::TempDir;

TEST(RuntimeNeeds, DynamicAndStaticExecutables) {
  TempDir dir;
  testing::writeTestFile(dir / "hello.c", "int main(void) { return 0; }\n");
  std::string cd = "cd " + util::shellQuote(dir.path()) + " && ";
  ASSERT_EQ(util::runCaptured(cd + "cc -o dynamic hello.c").status, 0);
  std::vector<std::string> needs = runtimeNeeds(dir / "dynamic");
  ASSERT_EQ(needs.size(), 2u);
  // The interpreter comes first because PT_INTERP segments are collected before the dynamic ones.
  EXPECT_EQ(needs[0].rfind("/lib", 0), 0u) << needs[0];  // the program interpreter
  EXPECT_EQ(needs[1], "libc.so.6");

  ASSERT_EQ(util::runCaptured(cd + "cc -static -o static hello.c").status, 0);
  EXPECT_TRUE(runtimeNeeds(dir / "static").empty());
  testing::writeTestFile(dir / "script", "#!/bin/sh\n");
  EXPECT_TRUE(runtimeNeeds(dir / "script").empty());
  EXPECT_TRUE(runtimeNeeds(dir / "missing").empty());
  // 100 bytes are too short for the program headers, so a segment read fails and the whole result
  // is empty.
  testing::writeTestFile(dir / "truncated", util::readFile(dir / "dynamic").substr(0, 100));
  EXPECT_TRUE(runtimeNeeds(dir / "truncated").empty());
}

}  // namespace
}  // namespace kelpforge::build
