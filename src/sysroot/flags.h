#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"

namespace kelpforge::sysroot {

// "ssl" and "crypto", those whose static archive the sysroot holds.
std::vector<std::string> opensslLibs(const std::string& root);

// ssl entries, then crypto entries, then the rest in bytewise order.
std::vector<std::string> orderLibs(const std::vector<std::string>& names);

// Flags for the Nim compiler: headers, libraries and a static link from the
// sysroot; each candidate with an archive is linked by path and overrides the
// program's run-time loading; each extra name is passed as -l.
std::vector<std::string> nimFlags(const std::string& root, const std::vector<std::string>& candidates,
                                  const std::vector<std::string>& extra);

// Flags for a C compiler driver.
std::vector<std::string> ccFlags(const std::string& root, const std::vector<std::string>& libs);

// The nimflags and ccflags commands.
void nimflags(const driver::Settings& settings);
void ccflags(const driver::Settings& settings);

}  // namespace kelpforge::sysroot
