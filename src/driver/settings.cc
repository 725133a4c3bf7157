/*
 * Turns the command line and the environment into one Settings value. kOptions maps each long name
 * and optional short name to whether it takes a value and to a function that stores it.
 * parseSettings strips the dashes from each option argument, finds its entry with findOption and
 * applies it. All other arguments are kept as positional arguments until the first standalone
 * "--". Defaults come from the Settings initialisers and, for root, from KELPFORGE_ROOT or
 * defaultRoot.
 */
#include "driver/settings.h"

#include "util/error.h"
#include "util/path.h"

namespace kelpforge::driver {

using util::FatalError;

namespace {

// Value options take an attached or a following argument; Flag options ignore any attached value.
enum class Kind { Value, Flag };

struct Option {
  const char* longName;
  const char* shortName;  // nullptr when there is none
  Kind kind;
  void (*apply)(Settings&, const std::string& value);
};

std::vector<std::string> splitRepos(const std::string& value) {
  std::vector<std::string> repos;
  size_t start = 0;
  // The <= bound lets the piece after the final comma be handled. "main,,testing," gives main and
  // testing with empty pieces dropped, and "" or "," give an empty list.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    if (comma > start) repos.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return repos;
}

void applyMap(Settings& s, const std::string& value) {
  size_t equals = value.find('=');
  if (equals == std::string::npos) throw FatalError("--map wants lib=package, got: " + value);
  // Splits at the first '=', so "a=b=c" maps a to "b=c". A later --map for the same library
  // replaces the earlier one, and an empty package is stored as given.
  s.libMap[value.substr(0, equals)] = value.substr(equals + 1);
}

const Option kOptions[] = {
    {"root", "r", Kind::Value, [](Settings& s, const std::string& v) { s.root = v; }},
    {"branch", "b", Kind::Value, [](Settings& s, const std::string& v) { s.branch = v; }},
    {"arch", "a", Kind::Value, [](Settings& s, const std::string& v) { s.arch = v; }},
    {"mirror", "m", Kind::Value, [](Settings& s, const std::string& v) { s.mirror = v; }},
    {"repo", nullptr, Kind::Value,
     [](Settings& s, const std::string& v) { s.repos = splitRepos(v); }},
    {"lib", "l", Kind::Value, [](Settings& s, const std::string& v) { s.libs.push_back(v); }},
    {"output", "o", Kind::Value, [](Settings& s, const std::string& v) { s.output = v; }},
    {"map", nullptr, Kind::Value, applyMap},
    {"pkg", nullptr, Kind::Value, [](Settings& s, const std::string& v) { s.pkgs.push_back(v); }},
    {"cc", nullptr, Kind::Value, [](Settings& s, const std::string& v) { s.cc = v; }},
    {"nim", nullptr, Kind::Value, [](Settings& s, const std::string& v) { s.nim = v; }},
    {"debug", "d", Kind::Flag, [](Settings& s, const std::string&) { s.debug = true; }},
    {"dry-run", "n", Kind::Flag, [](Settings& s, const std::string&) { s.dryRun = true; }},
    {"no-deps", nullptr, Kind::Flag, [](Settings& s, const std::string&) { s.noDeps = true; }},
    {"refresh", nullptr, Kind::Flag, [](Settings& s, const std::string&) { s.refresh = true; }},
    {"quiet", "q", Kind::Flag, [](Settings& s, const std::string&) { s.quiet = true; }},
    {"help", "h", Kind::Flag, [](Settings& s, const std::string&) { s.help = true; }},
    {"keys-dir", nullptr, Kind::Value,
     [](Settings& s, const std::string& v) { s.keysDir = v; }},
    {"allow-untrusted", nullptr, Kind::Flag,
     [](Settings& s, const std::string&) { s.allowUntrusted = true; }},
};

const Option* findOption(const std::string& name) {
  for (const Option& option : kOptions) {
    // Matching is exact and case-sensitive against either name. The dashes have already been
    // removed, so "-output" and "---o" both find output.
    if (name == option.longName || (option.shortName != nullptr && name == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::string defaultRoot(const util::Environment& environment) {
  std::string dataDir;
  // A set but empty XDG_DATA_HOME still wins over HOME; the tests expect it to give the relative
  // path kelpforge/sysroot.
  if (auto xdg = environment.get("XDG_DATA_HOME")) {
    dataDir = *xdg;
  } else {
    dataDir = util::joinPath(util::joinPath(environment.valueOr("HOME"), ".local"), "share");
  }
  return util::joinPath(util::joinPath(dataDir, "kelpforge"), "sysroot");
}

Settings parseSettings(const std::vector<std::string>& arguments,
                       const util::Environment& environment) {
  Settings settings;
  auto root = environment.get("KELPFORGE_ROOT");
  // KELPFORGE_ROOT, even when empty, replaces the default. A --root option still overrides it,
  // since options are applied afterwards.
  settings.root = root ? *root : defaultRoot(environment);

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Only a standalone "--" met here ends option parsing; one consumed as an option's value never
    // reaches this check.
    if (argument == "--") {
      settings.nimArgs.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              arguments.end());
      break;
    }
    // "-" and "" count as positional. Positional arguments and options may be mixed in any order.
    if (argument.size() <= 1 || argument.front() != '-') {
      settings.args.push_back(argument);
      continue;
    }
    // All leading dashes are removed, however many; "---" leaves an empty name, which no option
    // matches.
    std::string name = argument.substr(argument.find_first_not_of('-') == std::string::npos
                                           ? argument.size()
                                           : argument.find_first_not_of('-'));
    std::string value;
    bool attached = false;
    size_t cut = name.find('=');
    // ':' is a separator only when there is no '='. So "--output=/a:b" gives /a:b, while
    // "--output:/a=b" looks for an option named "output:/a" and fails.
    if (cut == std::string::npos) cut = name.find(':');
    if (cut != std::string::npos) {
      value = name.substr(cut + 1);
      name.resize(cut);
      attached = true;
    }
    const Option* option = findOption(name);
    if (option == nullptr) throw FatalError("unknown option: " + argument);
    if (option->kind == Kind::Value && !attached) {
      // The next argument is taken verbatim, even if it starts with dashes or is "--". The message
      // always puts two dashes before the stripped name.
      if (i + 1 >= arguments.size()) throw FatalError("option --" + name + " needs a value");
      value = arguments[++i];
    }
    // Flags receive an empty or ignored value, so "--debug=false" still sets debug.
    option->apply(settings, value);
  }
  return settings;
}

}  // namespace kelpforge::driver
