/*
 * Tests providerOf and closure against one small parsed index. It holds a diamond where A needs B
 * and C, both reaching D, with C reaching it through D's provided library. It also holds a
 * two-package cycle, a dependency nobody provides, and a name that is both a package and a
 * provided name.
 */
#include "index/closure.h"

#include <gtest/gtest.h>

#include "util/error.h"

namespace kelpforge::index {
namespace {

using V = std::vector<std::string>;

const PackageIndex& sample() {
  // Parsed on the first call and kept for the whole run, so the returned reference stays valid.
  static const PackageIndex index = parseIndex(
      "P:A\nD:B C\n\n"
      "P:B\nD:D\n\n"
      "P:C\nD:so:libd.so.1>=1 !E\n\n"
      "P:D\np:so:libd.so.1=1.0 tool\n\n"
      "P:cycle1\nD:cycle2\n\n"
      "P:cycle2\nD:cycle1\n\n"
      "P:broken\nD:D so:libfoo.so.1>=2\n\n"
      "P:tool\n\n"
      "P:other\np:tool\n",
      "main");
  return index;
}

V closureNames(V requested, bool withDeps = true) {
  V names;
  for (const Package& p : closure(sample(), requested, withDeps)) names.emplace_back(p.name);
  return names;
}

TEST(ProviderOf, Cases) {
  EXPECT_EQ(providerOf(sample(), "D"), "D");
  EXPECT_EQ(providerOf(sample(), "so:libd.so.1"), "D");
  EXPECT_EQ(providerOf(sample(), "so:libd.so.1>=9"), "D");
  // D and then other claim "tool", so the provider map ends at other; the own-name check runs
  // first and gives tool.
  EXPECT_EQ(providerOf(sample(), "tool"), "tool") << "own name beats a provider";
  EXPECT_EQ(providerOf(sample(), "nothing"), "");
}

TEST(Closure, Orders) {
  EXPECT_EQ(closureNames({"A"}), (V{"D", "B", "C", "A"})) << "diamond";
  EXPECT_EQ(closureNames({"B", "A"}), (V{"D", "B", "C", "A"}));
  EXPECT_EQ(closureNames({"cycle1"}), (V{"cycle2", "cycle1"}));
  EXPECT_EQ(closureNames({"D", "so:libd.so.1", "D"}), (V{"D"}));
  EXPECT_EQ(closureNames({"!A"}), V{});
  EXPECT_EQ(closureNames({}), V{});
  // Without dependencies the request order is kept, and so:libd.so.1 still resolves to D through
  // the provider map.
  EXPECT_EQ(closureNames({"A", "so:libd.so.1"}, false), (V{"A", "D"}));
}

TEST(Closure, MissingProvider) {
  const std::pair<V, std::string> cases[] = {
      {{"broken"}, "no package provides 'so:libfoo.so.1' (needed by broken)"},
      {{"nope>=1"}, "no package provides 'nope'"},
      {{"A", "nope"}, "no package provides 'nope'"},
  };
  for (const auto& [names, message] : cases) {
    try {
      closure(sample(), names, true);
      ADD_FAILURE() << "no error for " << message;
    } catch (const util::FatalError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_EQ(closureNames({"broken"}, false), V{"broken"});
}

}  // namespace
}  // namespace kelpforge::index
