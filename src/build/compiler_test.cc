/*
 * Tests the settings conversion, the wrapper path, compiler resolution and the assembly of the Nim
 * command. withPath swaps PATH for the length of a body so that resolveCc searches a controlled
 * path, and it restores PATH even when the body throws. TempDir gives each test a scratch tree for
 * fake zig binaries and sysroot archives.
 */
#include "build/compiler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "temp_dir.h"
#include "util/error.h"
#include "util/file.h"

namespace kelpforge::build {
namespace {

using testing::TempDir;
using V = std::vector<std::string>;

BuildOptions options(std::string root = "/data/kelpforge/sysroot") {
  driver::Settings settings;
  settings.root = std::move(root);
  return toBuildOptions(settings);
}

// Runs `body` with PATH set to `path`, then puts the old PATH back.
template <typename F>
void withPath(const std::string& path, F body) {
  // getenv returns null when PATH is unset; that case is restored as an empty PATH rather than
  // left unset.
  std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", path.c_str(), 1);
  try {
    body();
  } catch (...) {
    ::setenv("PATH", old.c_str(), 1);
    throw;
  }
  ::setenv("PATH", old.c_str(), 1);
}

TEST(ToBuildOptions, CopiesSettings) {
  driver::Settings s;
  s.arch = "aarch64";
  s.debug = true;
  s.nimArgs = {"-d:ssl"};
  s.pkgs = {"x"};
  s.libMap = {{"a", "b"}};
  BuildOptions opts = toBuildOptions(s);
  EXPECT_EQ(opts.target, "aarch64-linux-musl");
  EXPECT_FALSE(opts.release);
  EXPECT_EQ(opts.nimArgs, V{"-d:ssl"});
  EXPECT_EQ(opts.pkgs, V{"x"});
  EXPECT_EQ(opts.libMap.at("a"), "b");
}

TEST(ZigWrapperPath, BesideTheSysroot) {
  EXPECT_EQ(zigWrapperPath(options()), "/data/kelpforge/zigcc-x86_64-linux-musl");
  // A bare relative root has "." as its parent, and a trailing slash is ignored, so "/a/b/" gives
  // "/a".
  EXPECT_EQ(zigWrapperPath(options("sysroot")), "./zigcc-x86_64-linux-musl");
  EXPECT_EQ(zigWrapperPath(options("/a/b/")), "/a/zigcc-x86_64-linux-musl");
}

TEST(ResolveCc, GivenCompilerIsUsedAsIs) {
  BuildOptions opts = options("/nonexistent/sysroot");
  opts.cc = "my cc";
  // With an empty PATH, zig cannot be found, so success shows the given compiler is returned
  // before any lookup; the next check shows no wrapper was written.
  withPath("", [&] { EXPECT_EQ(resolveCc(opts), "my cc"); });
  EXPECT_FALSE(util::isRegularFile(zigWrapperPath(opts)));
}

TEST(ResolveCc, ZigWrapperOrTheMessage) {
  TempDir dir;
  testing::writeTestFile(dir / "bin/zig", "#!/bin/sh\n");
  util::makeDirectories(dir / "dir-only/zig");
  BuildOptions opts = options(dir / "data/sysroot");
  opts.target = "aarch64-linux-musl";
  // PATH holds an entry whose zig is a directory, then an empty entry, then the real bin; only the
  // last matches, so both skip rules in zigOnPath are exercised.
  withPath(dir / "dir-only::" + dir / "bin", [&] {
    EXPECT_EQ(resolveCc(opts), dir / "data/zigcc-aarch64-linux-musl");
  });
  EXPECT_NE(util::readFile(dir / "data/zigcc-aarch64-linux-musl").find("-target aarch64-linux-musl"),
            std::string::npos);

  // Reset to the default x86_64 target, so the expected message names it.
  opts = options(dir / "data/sysroot");
  withPath(dir / "dir-only", [&] {
    try {
      resolveCc(opts);
      ADD_FAILURE() << "no error";
    } catch (const util::FatalError& e) {
      EXPECT_EQ(std::string(e.what()),
                "no C compiler for musl: install zig (used as `zig cc -target x86_64-linux-musl`) "
                "or pass --cc with a musl-targeting compiler");
    }
  });
}

TEST(NimCommand, ArgumentOrder) {
  TempDir root;
  // Only ssl and pcre get archive files here, and the expected command links exactly those two
  // archives.
  testing::writeTestFile(root / "usr/lib/libssl.a", "");
  testing::writeTestFile(root / "usr/lib/libpcre.a", "");
  BuildOptions opts = options(root.path());
  opts.nimArgs = {"-d:ssl", "--threads:on"};
  std::vector<detect::LibraryNeed> needs = {
      {"pcre", detect::NeedHow::Dlopen, "pcre-dev"},
      {"z", detect::NeedHow::Link, "zlib-static"},
      {"ssl", detect::NeedHow::Dlopen, "openssl-libs-static"},
      {"foo", detect::NeedHow::Dlopen, ""},
  };
  const std::string r = root.path();
  // The overrides list ssl before pcre even though the needs list pcre first; z, which is linked,
  // and foo, which has no package, get no override.
  EXPECT_EQ(nimCommand(opts, "src/app.nim", needs, "/x/cc"),
            (V{"nim", "c", "-d:release", "-d:ssl", "--threads:on", "--cc:clang",
               "--clang.exe:/x/cc", "--clang.linkerexe:/x/cc", "--passC:-I" + r + "/usr/include",
               "--passL:-L" + r + "/usr/lib", "--passL:-static", "--dynlibOverride:ssl",
               "--dynlibOverride:pcre", "--passL:" + r + "/usr/lib/libssl.a",
               "--passL:" + r + "/usr/lib/libpcre.a",
               "--passC:-DSSL_get_peer_certificate=SSL_get1_peer_certificate", "src/app.nim"}));
  opts.release = false;
  opts.nimArgs = {};
  opts.output = "out dir/app";
  opts.nim = "/opt/nim";
  // Without release, nimArgs or needs, only the compiler and sysroot flags remain; "out dir/app"
  // keeps its space because each argument is its own element.
  EXPECT_EQ(nimCommand(opts, "app.nim", {}, "cc"),
            (V{"/opt/nim", "c", "--cc:clang", "--clang.exe:cc", "--clang.linkerexe:cc",
               "--passC:-I" + r + "/usr/include", "--passL:-L" + r + "/usr/lib", "--passL:-static",
               "-o:out dir/app", "app.nim"}));
}

}  // namespace
}  // namespace kelpforge::build
