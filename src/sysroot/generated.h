#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"

namespace kelpforge::sysroot {

// A shell script that runs `zig cc -target <target>` with its arguments.
std::string wrapperText(const std::string& target);

// Writes the wrapper (parent directories created, any old file replaced) with mode 0755.
void writeWrapper(const std::string& path, const std::string& target);

// A nim.cfg fragment: two comment lines, the compiler when `cc` is set, and
// the Nim flags for the sysroot.
std::string nimcfgText(const std::string& root, const std::string& cc,
                       const std::vector<std::string>& candidates,
                       const std::vector<std::string>& extra);

// "PKG_CONFIG_SYSROOT_DIR=<root>" and "PKG_CONFIG_LIBDIR=<root>/usr/lib/pkgconfig",
// values quoted for the shell where they need it.
std::vector<std::string> envAssignments(const std::string& root);

// Writes `text` to settings.output (reporting it unless quiet), or to
// standard output when no output is set.
void emitText(const driver::Settings& settings, const std::string& text);

// The zigcc, nimcfg and env commands.
void zigcc(const driver::Settings& settings);
void nimcfg(const driver::Settings& settings);
void env(const driver::Settings& settings);

}  // namespace kelpforge::sysroot
