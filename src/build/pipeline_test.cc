#include "build/pipeline.h"

#include <gtest/gtest.h>

namespace kelpforge::build {
namespace {

// Checks defaultOutput on plain, nested, dot-only, multi-dot, extensionless and hidden names, and
// on a directory with a dot in its name.
TEST(DefaultOutput, DropsTheExtensionOfTheLastComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"app.nim", "app"},       {"src/app.nim", "src/app"}, {".nim", ".nim"},
      {"..nim", "..nim"},       {"a.b.nim", "a.b"},         {"noext", "noext"},
      {"dir.d/app", "dir.d/app"}, {"x/.hidden.nim", "x/.hidden"},
  };
  // The source is streamed on failure so the failing case is named.
  for (const auto& [source, output] : cases) EXPECT_EQ(defaultOutput(source), output) << source;
}

}  // namespace
}  // namespace kelpforge::build
