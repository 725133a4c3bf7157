/*
 * Runs real shell commands to check merged capture, empty input, signal and missing-command
 * statuses, and the SIGPIPE reset in children.
 */
#include "util/process.h"

#include <gtest/gtest.h>

namespace kelpforge::util {
namespace {

TEST(RunCaptured, MergesBothStreamsAndReportsStatus) {
  CapturedRun run = runCaptured("echo out; echo err >&2; exit 3");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "out\nerr\n");
}

TEST(RunCaptured, StandardInputIsEmpty) {
  // cat reads /dev/null, so it ends at once instead of waiting on the test's input.
  CapturedRun run = runCaptured("cat; echo done");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "done\n");
}

TEST(RunCaptured, SignalGives128PlusNumber) {
  // The shell kills itself with SIGTERM, number 15.
  EXPECT_EQ(runCaptured("kill -TERM $$").status, 128 + 15);
}

TEST(RunCaptured, LargeOutputIsReadWhole) {
  // A million bytes exceeds what a pipe holds, so reading must run while the child writes.
  CapturedRun run = runCaptured("head -c 1000000 /dev/zero");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.size(), 1000000u);
}

TEST(RunCaptured, MissingCommandIsTheShellsStatus) {
  CapturedRun run = runCaptured("/nonexistent/nim c x.nim");
  EXPECT_EQ(run.status, 127);
  // The shell's own error text arrives through the merged stream.
  EXPECT_NE(run.output.find("not found"), std::string::npos);
}

TEST(RunInherited, ReturnsStatus) {
  EXPECT_EQ(runInherited("exit 0"), 0);
  EXPECT_EQ(runInherited("exit 7"), 7);
}

TEST(RunInherited, ChildGetsDefaultSigpipe) {
  // Even when the parent ignores SIGPIPE, `yes | head` must end.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(runInherited("yes | head -n 1 >/dev/null; exit 0"), 0);
  // Restores the default so later tests are not affected.
  signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace kelpforge::util
