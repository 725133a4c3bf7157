/*
 * Builds compiler flag lists that point Nim or a C driver at a sysroot's headers and static
 * libraries. For the nimflags and ccflags commands, the lists are printed space-joined on one
 * line. nimFlags keeps only candidates whose lib<name>.a exists under usr/lib, orders them with
 * orderLibs, and links them by full archive path. ccFlags passes libs through as -l names, in the
 * given order and without checking that they exist.
 */
#include "sysroot/flags.h"

#include <algorithm>

#include "sysroot/layout.h"
#include "util/output.h"
#include "util/text.h"

namespace kelpforge::sysroot {

std::vector<std::string> opensslLibs(const std::string& root) {
  std::vector<std::string> present;
  for (const char* name : {"ssl", "crypto"}) {
    if (hasStaticLib(root, name)) present.emplace_back(name);
  }
  return present;
}

// Putting ssl before crypto follows static link order, where an archive must come before the one
// it takes symbols from. Duplicates are kept. For example, {"z","crypto","a","ssl"} becomes
// {"ssl","crypto","a","z"}.
std::vector<std::string> orderLibs(const std::vector<std::string>& names) {
  std::vector<std::string> ordered;
  for (const char* first : {"ssl", "crypto"}) {
    std::copy_if(names.begin(), names.end(), std::back_inserter(ordered),
                 [&](const std::string& n) { return n == first; });
  }
  std::vector<std::string> rest;
  std::copy_if(names.begin(), names.end(), std::back_inserter(rest),
               [](const std::string& n) { return n != "ssl" && n != "crypto"; });
  std::stable_sort(rest.begin(), rest.end());
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

std::vector<std::string> nimFlags(const std::string& root, const std::vector<std::string>& candidates,
                                  const std::vector<std::string>& extra) {
  std::vector<std::string> flags = {"--passC:-I" + includeDir(root), "--passL:-L" + libDir(root),
                                    "--passL:-static"};
  std::vector<std::string> present;
  std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(present),
               [&](const std::string& name) { return hasStaticLib(root, name); });
  std::vector<std::string> ordered = orderLibs(present);
  // All overrides come before all archive paths. With ssl and crypto present and extra {"z"}, the
  // list ends with --dynlibOverride:ssl, --dynlibOverride:crypto, --passL:<lib>/libssl.a,
  // --passL:<lib>/libcrypto.a, the define below, then --passL:-lz.
  for (const std::string& name : ordered) flags.push_back("--dynlibOverride:" + name);
  for (const std::string& name : ordered) flags.push_back("--passL:" + staticLibPath(root, name));
  if (std::find(ordered.begin(), ordered.end(), "ssl") != ordered.end()) {
    // Nim 1.6 still calls the name OpenSSL 3 dropped.
    flags.push_back("--passC:-DSSL_get_peer_certificate=SSL_get1_peer_certificate");
  }
  for (const std::string& name : extra) flags.push_back("--passL:-l" + name);
  return flags;
}

std::vector<std::string> ccFlags(const std::string& root, const std::vector<std::string>& libs) {
  std::vector<std::string> flags = {"-I" + includeDir(root), "-L" + libDir(root), "-static"};
  for (const std::string& name : libs) flags.push_back("-l" + name);
  return flags;
}

// Offers only ssl and crypto as candidates, with settings.libs passed as extra -l names.
void nimflags(const driver::Settings& settings) {
  util::printOut(util::join(nimFlags(settings.root, opensslLibs(settings.root), settings.libs), " ") +
                 "\n");
}

void ccflags(const driver::Settings& settings) {
  util::printOut(util::join(ccFlags(settings.root, settings.libs), " ") + "\n");
}

}  // namespace kelpforge::sysroot
