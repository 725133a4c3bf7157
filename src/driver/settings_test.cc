/*
 * Unit tests for parseSettings and defaultRoot, run against a fixed util::Environment instead of
 * the real process environment. EdgeCases runs a table of argument lists, each with a named lambda
 * that checks the resulting Settings. UsageErrors compares the exact error messages.
 * RootFromEnvironment traces how KELPFORGE_ROOT, XDG_DATA_HOME, HOME and --root combine.
 */
#include "driver/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "util/error.h"

namespace kelpforge::driver {
namespace {

using Env = std::map<std::string, std::string>;

// The default environment sets only HOME, so the expected root is
// /home/u/.local/share/kelpforge/sysroot.
Settings parse(std::vector<std::string> args, Env env = {{"HOME", "/home/u"}}) {
  return parseSettings(args, util::Environment(env));
}

// An unexpected success shows as "(no error)" in the comparison rather than ending the test.
std::string parseError(std::vector<std::string> args) {
  try {
    parse(args);
  } catch (const util::FatalError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ParseSettings, DefaultsWithoutArguments) {
  Settings s = parse({});
  EXPECT_EQ(s.root, "/home/u/.local/share/kelpforge/sysroot");
  EXPECT_EQ(s.mirror, "https://dl-cdn.alpinelinux.org/alpine");
  EXPECT_EQ(s.branch, "v3.21");
  EXPECT_EQ(s.arch, "x86_64");
  EXPECT_EQ(s.nim, "nim");
  EXPECT_EQ(s.repos, (std::vector<std::string>{"main", "community"}));
  EXPECT_TRUE(s.args.empty());
  EXPECT_TRUE(s.nimArgs.empty());
  EXPECT_TRUE(s.cc.empty() && s.output.empty() && s.libs.empty() && s.pkgs.empty());
  EXPECT_TRUE(s.libMap.empty());
  EXPECT_FALSE(s.noDeps || s.refresh || s.quiet || s.help || s.debug || s.dryRun);
}

// std::function lets lambdas of different types share one array, and each case can assert on
// whichever fields it needs.
struct Case {
  const char* what;
  std::vector<std::string> args;
  std::function<void(const Settings&)> check;
};

using V = std::vector<std::string>;

TEST(ParseSettings, EdgeCases) {
  const Case cases[] = {
      {"dashes are stripped however many", {"---o", "x"},
       [](const Settings& s) { EXPECT_EQ(s.output, "x"); }},
      {"long name with one dash", {"-output", "y"},
       [](const Settings& s) { EXPECT_EQ(s.output, "y"); }},
      {"= wins over :", {"--output=/a:b"}, [](const Settings& s) { EXPECT_EQ(s.output, "/a:b"); }},
      {"colon attaches a value", {"-o:file"}, [](const Settings& s) { EXPECT_EQ(s.output, "file"); }},
      {"empty attached value", {"--output=", "x"},
       [](const Settings& s) {
         // "--output=" attaches an empty value, so "x" is not consumed and stays positional.
         EXPECT_EQ(s.output, "");
         EXPECT_EQ(s.args, V{"x"});
       }},
      {"a consumed -- does not end options", {"-o", "--", "-q", "app.nim"},
       [](const Settings& s) {
         // "--" is taken as the value of -o, so parsing goes on and -q still counts.
         EXPECT_EQ(s.output, "--");
         EXPECT_TRUE(s.quiet);
         EXPECT_EQ(s.args, V{"app.nim"});
         EXPECT_TRUE(s.nimArgs.empty());
       }},
      {"value that looks like an option", {"--root", "-q"},
       [](const Settings& s) {
         // The following argument becomes the value verbatim, so -q does not set quiet.
         EXPECT_EQ(s.root, "-q");
         EXPECT_FALSE(s.quiet);
       }},
      {"everything after -- is for nim", {"--", "app.nim"},
       [](const Settings& s) {
         EXPECT_TRUE(s.args.empty());
         EXPECT_EQ(s.nimArgs, V{"app.nim"});
       }},
      {"only the first -- separates", {"app.nim", "-d", "--", "-d:ssl", "--map", "x", "--"},
       [](const Settings& s) {
         EXPECT_EQ(s.args, V{"app.nim"});
         EXPECT_TRUE(s.debug);
         // Every argument after the first standalone "--" goes to Nim, a later "--" included.
         EXPECT_EQ(s.nimArgs, (V{"-d:ssl", "--map", "x", "--"}));
       }},
      {"repo list drops empty pieces", {"--repo=main,,testing,"},
       [](const Settings& s) { EXPECT_EQ(s.repos, (V{"main", "testing"})); }},
      {"empty repo value", {"--repo="}, [](const Settings& s) { EXPECT_TRUE(s.repos.empty()); }},
      {"repo of commas", {"--repo", ","}, [](const Settings& s) { EXPECT_TRUE(s.repos.empty()); }},
      {"map splits at the first =", {"--map", "a=b=c"},
       [](const Settings& s) { EXPECT_EQ(s.libMap.at("a"), "b=c"); }},
      {"later map wins", {"--map", "ssl=x", "--map=ssl=y"},
       [](const Settings& s) {
         // A later --map for the same library replaces the earlier entry instead of adding one.
         EXPECT_EQ(s.libMap.size(), 1u);
         EXPECT_EQ(s.libMap.at("ssl"), "y");
       }},
      {"map to an empty package", {"--map", "ssl="},
       [](const Settings& s) { EXPECT_EQ(s.libMap.at("ssl"), ""); }},
      {"- and empty are positional", {"-", ""},
       [](const Settings& s) { EXPECT_EQ(s.args, (V{"-", ""})); }},
      {"flags ignore attached values", {"--debug=false", "-q:0", "--no-deps=no"},
       [](const Settings& s) {
         // Flags ignore the attached text, even a value such as false or 0.
         EXPECT_TRUE(s.debug);
         EXPECT_TRUE(s.quiet);
         EXPECT_TRUE(s.noDeps);
       }},
      {"-d:ssl before -- is the debug flag", {"app.nim", "-d:ssl"},
       [](const Settings& s) {
         // Before "--", "-d:ssl" parses as -d with an ignored value, not as a Nim define.
         EXPECT_TRUE(s.debug);
         EXPECT_TRUE(s.nimArgs.empty());
       }},
      {"accumulating options keep order and duplicates",
       {"-l", "z", "--lib=ssl", "-l", "z", "--pkg", "a", "--pkg=a"},
       [](const Settings& s) {
         // Repeated options append in command-line order and keep duplicates.
         EXPECT_EQ(s.libs, (V{"z", "ssl", "z"}));
         EXPECT_EQ(s.pkgs, (V{"a", "a"}));
       }},
      {"last value wins", {"-b", "edge", "--branch", "v3.20", "-a", "aarch64", "-m", "https://m/alpine"},
       [](const Settings& s) {
         EXPECT_EQ(s.branch, "v3.20");
         EXPECT_EQ(s.arch, "aarch64");
         EXPECT_EQ(s.mirror, "https://m/alpine");
       }},
      {"every short and long name",
       {"-r", "R", "--cc", "C", "--nim", "N", "-n", "-h", "--refresh", "--no-deps"},
       [](const Settings& s) {
         EXPECT_EQ(s.root, "R");
         EXPECT_EQ(s.cc, "C");
         EXPECT_EQ(s.nim, "N");
         // -n and -h are the short names of dryRun and help.
         EXPECT_TRUE(s.dryRun && s.help && s.refresh && s.noDeps);
       }},
      {"trust options", {"--keys-dir", "-k", "--allow-untrusted=no"},
       [](const Settings& s) {
         EXPECT_EQ(s.keysDir, "-k");
         // A value option accepts a following argument that looks like an option, and a flag
         // ignores its attached "no".
         EXPECT_TRUE(s.allowUntrusted);
       }},
      {"options after the command word", {"clean", "-q"},
       [](const Settings& s) {
         EXPECT_EQ(s.args, V{"clean"});
         EXPECT_TRUE(s.quiet);
       }},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the case's description.
    SCOPED_TRACE(c.what);
    c.check(parse(c.args));
  }
}

// Messages are compared whole. Unknown options quote the argument as typed, while missing values
// name the option with two dashes whatever was typed, e.g. "-o" gives "option --o needs a value".
// "-ofile" fails because short options take no glued value.
TEST(ParseSettings, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--output:/a=b"}, "unknown option: --output:/a=b"},
      {{"-ofile"}, "unknown option: -ofile"},
      {{"--threads:on"}, "unknown option: --threads:on"},
      {{"--Quiet"}, "unknown option: --Quiet"},
      {{"---"}, "unknown option: ---"},
      {{"-h", "--bogus"}, "unknown option: --bogus"},
      {{"build", "-o"}, "option --o needs a value"},
      {{"---output"}, "option --output needs a value"},
      {{"--map", "abc"}, "--map wants lib=package, got: abc"},
      {{"--map"}, "option --map needs a value"},
      {{"search", "--keys-dir"}, "option --keys-dir needs a value"},
      {{"--allow-Untrusted"}, "unknown option: --allow-Untrusted"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(parseError(args), message);
  }
}

TEST(ParseSettings, RootFromEnvironment) {
  // KELPFORGE_ROOT beats both HOME and the XDG default.
  EXPECT_EQ(parse({}, {{"HOME", "/h"}, {"KELPFORGE_ROOT", "/k"}}).root, "/k");
  // An empty KELPFORGE_ROOT is kept as the root, not replaced by the default.
  EXPECT_EQ(parse({}, {{"HOME", "/h"}, {"KELPFORGE_ROOT", ""}}).root, "");
  // --root overrides even a set KELPFORGE_ROOT.
  EXPECT_EQ(parse({"--root", "/r"}, {{"KELPFORGE_ROOT", ""}}).root, "/r");
  // A trailing slash in XDG_DATA_HOME is not doubled: "/d/" gives "/d/kelpforge/sysroot".
  EXPECT_EQ(parse({}, {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d/"}}).root, "/d/kelpforge/sysroot");
  // An empty XDG_DATA_HOME still beats HOME, leaving a relative root.
  EXPECT_EQ(parse({}, {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}}).root, "kelpforge/sysroot");
  // With neither HOME nor XDG_DATA_HOME set, the root is relative to the working directory.
  EXPECT_EQ(parse({}, {}).root, ".local/share/kelpforge/sysroot");
}

}  // namespace
}  // namespace kelpforge::driver
