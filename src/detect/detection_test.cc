/*
 * Table-driven checks of classify and of the two lists derived from its needs, plus a check of
 * every row of the built-in package table. describe flattens the needs into "name:how:package "
 * strings, so each case compares order, kind and package as one string.
 */
#include "detect/detection.h"

#include <gtest/gtest.h>

namespace kelpforge::detect {
namespace {

using V = std::vector<std::string>;

// Each need ends with a space, so no needs describe as an empty string.
std::string describe(const std::vector<LibraryNeed>& needs) {
  std::string text;
  for (const LibraryNeed& need : needs) {
    text += need.name + ":" + howName(need.how) + ":" + need.package + " ";
  }
  return text;
}

TEST(Classify, Cases) {
  struct Case {
    const char* what;
    V link;
    V dlopen;
    LibMap map;
    std::string needs;
    V unmapped;
    V packages;
    V overrides;
  };
  // Each case gives link names, dlopen names and a map. The expected values are the described
  // needs, the unmapped names, the packages and the overrides. In the first case ssl and crypto
  // are also loaded, yet they stay Link and get no override. In "empty map entry unmaps", ssl
  // loses its table package while z still resolves.
  const Case cases[] = {
      {"linked and loaded keeps the link", {"ssl", "crypto", "m", "pthread"}, {"ssl", "crypto"}, {},
       "ssl:link:openssl-libs-static crypto:link:openssl-libs-static ", {},
       {"openssl-libs-static"}, {}},
      {"loaded only", {}, {"ssl", "crypto"}, {},
       "ssl:dlopen:openssl-libs-static crypto:dlopen:openssl-libs-static ", {},
       {"openssl-libs-static"}, {"ssl", "crypto"}},
      {"system libraries only", {"c", "m", "rt", "dl", "pthread", "util", "resolv", "crypt"}, {}, {},
       "", {}, {}, {}},
      {"unknown library", {}, {"foo"}, {}, "foo:dlopen: ", {"foo"}, {}, {}},
      {"map adds and overrides", {"foo", "ssl"}, {}, {{"foo", "bar"}, {"ssl", "other"}},
       "foo:link:bar ssl:link:other ", {}, {"bar", "other"}, {}},
      {"empty map entry unmaps", {"ssl"}, {"z"}, {{"ssl", ""}},
       "ssl:link: z:dlopen:zlib-static ", {"ssl"}, {"zlib-static"}, {"z"}},
      {"names are case-sensitive", {"SSL"}, {}, {}, "SSL:link: ", {"SSL"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Detection d = classify({c.link, c.dlopen}, c.map);
    EXPECT_EQ(describe(d.needs), c.needs);
    EXPECT_EQ(d.unmapped, c.unmapped);
    EXPECT_EQ(uniquePackages(d.needs), c.packages);
    // Overrides come only from dlopen needs with a package, so the all-linked "map adds" case has
    // none.
    EXPECT_EQ(dynlibOverrides(d.needs), c.overrides);
  }
}

TEST(KnownPackages, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"sqlite3", "sqlite-static"}, {"mysqlclient", "mariadb-dev"},   {"pq", "libpq-dev"},
      {"uv", "libuv-static"},       {"ssl", "openssl-libs-static"},   {"z", "zlib-static"},
      {"xml2", "libxml2-dev"},      {"yaml", "yaml-static"},          {"crypto", "openssl-libs-static"},
      {"readline", "readline-static"}, {"bz2", "bzip2-static"},       {"gmp", "gmp-dev"},
      {"sodium", "libsodium-static"}, {"expat", "expat-static"},      {"ncursesw", "ncurses-static"},
      {"lzma", "xz-static"},        {"pcre2-8", "pcre2-dev"},         {"ffi", "libffi-dev"},
      {"curl", "curl-static"},      {"zstd", "zstd-static"},          {"brotlidec", "brotli-static"},
      {"ncurses", "ncurses-static"}, {"brotlienc", "brotli-static"},  {"pcre", "pcre-dev"},
  };
  for (const auto& [lib, pkg] : rows) EXPECT_EQ(knownPackage(lib), pkg);
  // Lookup takes the bare library name, so a lib-prefixed name is not found.
  EXPECT_EQ(knownPackage("libz"), "");
}

}  // namespace
}  // namespace kelpforge::detect
