/*
 * Checks quoting both by its exact output and by running quoted lines through the real shell.
 */
#include "util/shell.h"

#include <gtest/gtest.h>

#include "util/process.h"

namespace kelpforge::util {
namespace {

TEST(ShellQuote, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"abc-XYZ_09%+./:=@", "abc-XYZ_09%+./:=@"},
      {"my dir", "'my dir'"},
      {"it's", "'it'\"'\"'s'"},
      {"$HOME", "'$HOME'"},
      {"a\nb", "'a\nb'"},
      {"--nimcache:/tmp/my dir/kelpforge-probe/app.nim",
       "'--nimcache:/tmp/my dir/kelpforge-probe/app.nim'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shellQuote(in), out) << in;
}

TEST(ShellLine, RoundTripsThroughTheShell) {
  // printf prints each argument in brackets, so any splitting, globbing of "*" or expansion of
  // "$x" and backquotes would change the output; the last argument is a backslash then n.
  std::vector<std::string> args = {"printf", "[%s]", "", "a b", "it's", "$x`y`", "*", "\\n"};
  EXPECT_EQ(shellLine({"a", "b c"}), "a 'b c'");
  CapturedRun run = runCaptured(shellLine(args));
  EXPECT_EQ(run.status, 0);
  // The empty argument survives as "[]".
  EXPECT_EQ(run.output, "[][a b][it's][$x`y`][*][\\n]");
}

}  // namespace
}  // namespace kelpforge::util
