#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::detect {

// What the probe compile left behind, before classification.
struct ProbeOutput {
  std::vector<std::string> linkNames;    // from -l<name> on the link command
  std::vector<std::string> dlopenNames;  // from "lib<name>.so…" literals in the C
};

// <temp>/kelpforge-probe, <temp> being $TMPDIR, $TEMP, $TMP or $TEMPDIR, else /tmp.
std::string probeBaseDir();

// Translates `source` to C in a scratch directory (without compiling it) and
// returns that directory.
std::string probe(const std::string& source, const std::vector<std::string>& nimArgs,
                  const std::string& nim);

// Reads the build record and the generated C sources of a probe directory.
ProbeOutput readProbeOutput(const std::string& probeDir);

std::vector<std::string> libsFromLinkCmd(std::string_view linkCommand);
std::vector<std::string> libsFromCSource(std::string_view text);
// "libssl.so(.3|.1.1|)" gives "ssl"; empty when the literal names no library.
std::string_view libFromSoName(std::string_view literal);

}  // namespace kelpforge::detect
