/*
 * Entry point of the command-line tool. runMain sets up process-wide signal and termination
 * handling, then dispatch parses the arguments, picks a command and runs it. Every FatalError
 * becomes one "kelpforge: " line with status 1. dispatch treats the first positional argument as
 * the command word: a .nim name or an existing regular file goes straight to the build, otherwise
 * the word is looked up in kCommands. Each command receives the full Settings, a copy whose args
 * omit the command word, and the repository configuration.
 */
#include "driver/driver.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "build/pipeline.h"
#include "detect/report.h"
#include "driver/help.h"
#include "driver/settings.h"
#include "index/query.h"
#include "repo/download.h"
#include "repo/package_fetch.h"
#include "repo/repo_config.h"
#include "sysroot/flags.h"
#include "sysroot/generated.h"
#include "sysroot/layout.h"
#include "sysroot/registry.h"
#include "util/error.h"
#include "util/file.h"
#include "util/output.h"

namespace kelpforge::driver {

namespace {

using repo::RepoConfig;
using util::FatalError;

using Command = void (*)(const Settings& full, const Settings& operands, const RepoConfig& config);

// "/", "//", "/." and the like all name the root directory.
bool namesRootDirectory(std::string_view path) {
  // Relative paths never qualify. An absolute path qualifies only if every component is empty, "."
  // or "..", e.g. "//" and "/./.." qualify and "/tmp" does not.
  if (path.empty() || path.front() != '/') return false;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view component = path.substr(start, slash - start);
    if (!component.empty() && component != "." && component != "..") return false;
    start = slash + 1;
  }
  return true;
}

void pathCommand(const Settings&, const Settings& s, const RepoConfig&) {
  util::printOut(s.root + "\n");
}

void cleanCommand(const Settings&, const Settings& s, const RepoConfig&) {
  // Only the root directory itself is refused; any other path, the default sysroot included, is
  // removed whole.
  if (namesRootDirectory(s.root)) {
    throw FatalError("clean: refusing to remove " + s.root + " (the root directory)");
  }
  util::removeTree(s.root);
  // The notice goes to standard error and is silenced by --quiet.
  if (!s.quiet) util::printErr("removed " + s.root + "\n");
}

struct CommandEntry {
  std::string_view word;
  Command run;
};

// Command words are matched exactly. build gets the full Settings plus its source; the others read
// only the operand copy and, where they need it, the repository configuration.
const CommandEntry kCommands[] = {
    {"build",
     [](const Settings& full, const Settings& s, const RepoConfig& c) {
       // s holds the operands, so the source is the first argument after the command word.
       if (s.args.empty()) die("build: name a .nim file");
       build::runBuild(full, c, s.args.front());
     }},
    {"detect",
     [](const Settings&, const Settings& s, const RepoConfig&) {
       if (s.args.empty()) die("detect: name a .nim file");
       detect::detectReport(s, s.args.front());
     }},
    {"add", [](const Settings&, const Settings& s, const RepoConfig& c) { repo::add(s, c); }},
    {"list", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::list(s); }},
    {"libs", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::libs(s); }},
    {"search", [](const Settings&, const Settings& s, const RepoConfig& c) { index::search(s, c); }},
    {"show", [](const Settings&, const Settings& s, const RepoConfig& c) { index::show(s, c); }},
    {"nimflags", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::nimflags(s); }},
    {"ccflags", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::ccflags(s); }},
    {"nimcfg", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::nimcfg(s); }},
    {"zigcc", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::zigcc(s); }},
    {"env", [](const Settings&, const Settings& s, const RepoConfig&) { sysroot::env(s); }},
    {"path", pathCommand},
    {"clean", cleanCommand},
};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int dispatch(int argc, char** argv) {
  util::Environment environment = util::Environment::fromProcess();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Settings settings = parseSettings(arguments, environment);
  // --help wins over any command and exits 0. A run with no positional argument prints the same
  // text but exits 1.
  if (settings.args.empty() || settings.help) {
    util::printOut(helpText());
    util::flushOut();
    return settings.help ? 0 : 1;
  }

  const std::string word = settings.args.front();
  Settings operands = settings;
  operands.args.erase(operands.args.begin());
  // The repository configuration is built before the command is known, so it is built for every
  // command, path and clean included.
  RepoConfig config = repo::makeRepoConfig(settings, environment);

  // The file test comes before the command table, so a regular file in the working directory that
  // shares a command's name is built instead.
  if (endsWith(word, ".nim") || util::isRegularFile(word)) {
    build::runBuild(settings, config, word);
  } else {
    const CommandEntry* found = nullptr;
    for (const CommandEntry& entry : kCommands) {
      // The loop keeps the last match; the words in kCommands are distinct, so at most one entry
      // matches.
      if (entry.word == word) found = &entry;
    }
    if (found == nullptr) die("unknown command: " + word + " (try --help)");
    found->run(settings, operands, config);
  }
  // Buffered standard output is flushed before the status is returned.
  util::flushOut();
  return 0;
}

}  // namespace

void die(const std::string& message) {
  util::printErr("kelpforge: " + message + "\n");
  // std::exit runs static destructors but does not unwind the stack, so destructors in the
  // callers' frames do not run.
  std::exit(1);
}

int runMain(int argc, char** argv) {
  // Writes to a closed pipe or socket must fail with EPIPE, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  // Anything that escapes the handlers below still ends with status 1, not
  // with abort's 134.
  std::set_terminate([] {
    util::printErr("kelpforge: internal error: unexpected termination\n");
    std::_Exit(1);
  });
  try {
    // Network setup happens once, before any command that may download.
    repo::initNetwork();
    return dispatch(argc, argv);
  } catch (const FatalError& error) {
    // die never returns, so this path ends with status 1 inside die.
    die(error.what());
  } catch (const std::exception& error) {
    // Other standard exceptions are reported as internal errors and still give status 1.
    util::printErr(std::string("kelpforge: internal error: ") + error.what() + "\n");
    return 1;
  }
}

}  // namespace kelpforge::driver
