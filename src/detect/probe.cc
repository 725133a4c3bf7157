/*
 * Collects the names of native libraries a Nim program asks for, by having the Nim compiler
 * translate it to C in a per-user scratch directory and then reading what that run left behind.
 * probe prepares the directory under probeBaseDir and runs the compile. readProbeOutput must come
 * after it: it takes names from the -l flags in the first JSON build record's linkcmd and from
 * "lib<name>.so" string literals in the generated C. The three lib* parsers work only on the text
 * they are given. Every list they build keeps first-seen order and drops duplicates.
 */
#include "detect/probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/file.h"
#include "util/path.h"
#include "util/process.h"
#include "util/shell.h"
#include "util/text.h"

namespace kelpforge::detect {

using util::FatalError;

namespace {

// The first of these variables that is set decides. An empty value gives /tmp rather than falling
// through to the next name, and /tmp is also used when none is set.
std::string tempDir() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(name)) {
      return *value != '\0' ? value : "/tmp";
    }
  }
  return "/tmp";
}

// The probe base lives in a directory every user can write to, so whatever
// stands there must be ours before anything below it is wiped.
void ensurePrivateBaseDir(const std::string& base) {
  // An already existing base (EEXIST) is accepted here and then checked below.
  util::makeDirectories(util::parentDirectory(base));
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) util::throwOsError(errno, base);
  struct stat st {};
  // lstat, not stat, so a symbolic link at base is seen as a link, fails S_ISDIR and is refused
  // instead of being followed.
  if (::lstat(base.c_str(), &st) != 0) util::throwOsError(errno, base);
  // Ownership is compared with the effective user id, the identity that creates and deletes the
  // files below base.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw FatalError("unsafe probe directory: " + base +
                     " must be a directory owned by the current user, not a link");
  }
}

// A linear search drops duplicates while keeping first-seen order, e.g. ssl, crypto, ssl gives
// ssl, crypto.
void appendName(std::vector<std::string>& names, std::string_view name) {
  for (const std::string& known : names) {
    if (known == name) return;
  }
  names.emplace_back(name);
}

std::vector<std::string> linkNamesFromRecord(const std::string& path) {
  std::string text;
  try {
    text = util::readFile(path);
  } catch (const FatalError&) {
    throw FatalError("cannot read from file: " + path);
  }
  nlohmann::json record;
  try {
    record = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    std::string what = error.what();
    // Keep the reader's own words ("parse error at line 2, column 5: …"),
    // without its internal error code.
    size_t bracket = what.find("] ");
    // Text is stripped only when it starts with the library's bracketed exception prefix; any
    // other wording is kept whole.
    if (what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) {
      what = what.substr(bracket + 2);
    }
    throw FatalError(path + ": " + what);
  }
  // A record that parses but is not an object, or has no string linkcmd, gives no link names
  // rather than an error.
  if (!record.is_object()) return {};
  auto linkcmd = record.find("linkcmd");
  if (linkcmd == record.end() || !linkcmd->is_string()) return {};
  return libsFromLinkCmd(linkcmd->get_ref<const std::string&>());
}

}  // namespace

std::string probeBaseDir() { return util::joinPath(tempDir(), "kelpforge-probe"); }

std::string probe(const std::string& source, const std::vector<std::string>& nimArgs,
                  const std::string& nim) {
  // The scratch directory is named after the source's base name, so sources that share a base name
  // reuse, and wipe, the same directory.
  std::string_view fileName = util::baseName(source);
  // Such a name would put the probe directory at or above the shared base.
  if (fileName.empty() || fileName == "." || fileName == "..") {
    throw FatalError("no such file: " + source);
  }
  std::string base = probeBaseDir();
  // Runs before removeTree, so nothing is deleted below a base that failed the ownership check.
  ensurePrivateBaseDir(base);
  std::string dir = util::joinPath(base, fileName);
  // Clearing first keeps C files and build records from an earlier probe of the same name out of
  // readProbeOutput's scan.
  util::removeTree(dir);
  util::makeDirectories(dir);

  // --compileOnly with --genScript makes Nim stop after writing C and a build script, so no native
  // compiler runs. --nimcache puts that output in dir.
  std::vector<std::string> command = {nim, "c", "--compileOnly", "--genScript",
                                      "--nimcache:" + dir, "--hints:off"};
  // The user's Nim arguments go before the source, so defines such as -d:ssl select the same
  // imports here as in the real build.
  command.insert(command.end(), nimArgs.begin(), nimArgs.end());
  command.push_back(source);
  util::CapturedRun run = util::runCaptured(util::shellLine(command));
  if (run.status != 0) {
    throw FatalError("the probe compile failed:\n" + std::string(util::trim(run.output)));
  }
  return dir;
}

ProbeOutput readProbeOutput(const std::string& probeDir) {
  // Only the first record, in the order filesWithSuffix gives, is read. The tests expect name
  // order, so a.json wins over b.json.
  std::vector<std::string> records = util::filesWithSuffix(probeDir, ".json");
  if (records.empty()) {
    throw FatalError("no build json in " + probeDir + " \xE2\x80\x94 did the probe compile run?");
  }
  ProbeOutput output;
  output.linkNames = linkNamesFromRecord(records.front());
  // Names are gathered across all C files, so a library named in several files appears once, at
  // its first place.
  for (const std::string& path : util::filesWithSuffix(probeDir, ".c")) {
    std::string text = util::readFile(path);
    for (const std::string& name : libsFromCSource(text)) appendName(output.dlopenNames, name);
  }
  return output;
}

std::vector<std::string> libsFromLinkCmd(std::string_view linkCommand) {
  std::vector<std::string> names;
  for (const std::string& token : util::splitWhitespace(linkCommand)) {
    // A token counts only if it begins with -l and has at least one more character. A bare -l, -L
    // paths and -Wl,-lfoo are skipped, and quotes are not removed.
    if (token.size() >= 3 && token.compare(0, 2, "-l") == 0) {
      appendName(names, std::string_view(token).substr(2));
    }
  }
  return names;
}

std::vector<std::string> libsFromCSource(std::string_view text) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (true) {
    // A match starts at a quote followed by lib and ends at the next quote, with no escape
    // handling. For example, "libssl.so.3" passes libssl.so.3, which gives ssl. An unterminated
    // literal ends the scan.
    size_t open = text.find("\"lib", pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = libFromSoName(text.substr(open + 1, close - open - 1));
    if (!name.empty()) appendName(names, name);
    pos = close + 1;
  }
  return names;
}

std::string_view libFromSoName(std::string_view literal) {
  if (literal.substr(0, 3) != "lib") return {};
  std::string_view rest = literal.substr(3);
  // The first .so after the prefix ends the name: libcrypto.so.3 gives crypto, libfoo.sox gives
  // foo, and lib.so gives an empty name, which callers treat as no library.
  size_t so = rest.find(".so");
  if (so == std::string_view::npos) return {};
  return rest.substr(0, so);
}

}  // namespace kelpforge::detect
