/*
 * Implements the search and show commands over a loaded index. search lower-cases the joined
 * arguments once, then checks every record's name and description with a case-folding comparison
 * and prints one line per match. show resolves each argument through providerOf and prints that
 * record with a download URL built from the repository configuration.
 */
#include "index/query.h"

#include <algorithm>

#include "index/closure.h"
#include "repo/index_fetch.h"
#include "util/error.h"
#include "util/output.h"
#include "util/text.h"

namespace kelpforge::index {

namespace {

// ASCII only; any byte outside A–Z, UTF-8 bytes included, passes unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text`, lower-cased, contains `needle` (already lower case),
// without making a lower-cased copy.
bool containsFolded(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  // The predicate folds only the text side, so the needle must already be lower case: "Zlib"
  // matches "lib", but the needle "LIB" would never match.
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return lower(a) == b; }) != text.end();
}

}  // namespace

std::string searchResults(const PackageIndex& index, const std::string& query) {
  std::string lines;
  for (const Package& package : index.packages()) {
    if (containsFolded(package.name, query) || containsFolded(package.description, query)) {
      lines += util::padRight(package.name, 34);
      lines += util::padRight(package.version, 16);
      lines += package.description;
      lines += '\n';
    }
  }
  return lines;
}

std::string showText(const Package& package, const repo::RepoConfig& config) {
  const std::string name(package.name);
  const std::string version(package.version);
  const std::string repo(package.repo);
  std::string text = "name:        " + name + "\n";
  text += "version:     " + version + "\n";
  text += "repository:  " + repo + "/" + config.arch + "\n";
  text += "size:        " + util::kibText(package.size) + "\n";
  text += "description: " + std::string(package.description) + "\n";
  if (!package.depends.empty()) text += "depends:     " + package.depends.joined() + "\n";
  if (!package.provides.empty()) text += "provides:    " + package.provides.joined() + "\n";
  // The URL is the repository URL, then name-version.apk, for example ".../zlib-1.3.1-r2.apk".
  text += "url:         " + repo::repoUrl(config, repo) + "/" + name + "-" + version + ".apk\n";
  return text;
}

void search(const driver::Settings& settings, const repo::RepoConfig& config) {
  if (settings.args.empty()) throw util::FatalError("search: give some text");
  PackageIndex index = repo::loadIndex(config, settings.refresh);
  // Lower-casing the query here is what lets containsFolded fold only the record side.
  std::string query = util::toLowerAscii(util::join(settings.args, " "));
  std::string lines = searchResults(index, query);
  if (lines.empty()) {
    util::printErr("no matches for " + query + "\n");
  } else {
    util::printOut(lines);
  }
}

void show(const driver::Settings& settings, const repo::RepoConfig& config) {
  if (settings.args.empty()) throw util::FatalError("show: name a package");
  PackageIndex index = repo::loadIndex(config, settings.refresh);
  for (const std::string& word : settings.args) {
    // A provided name such as so:libz.so.1 resolves to the package that claims it; any version
    // constraint in the word is ignored.
    std::string name = providerOf(index, word);
    if (name.empty()) throw util::FatalError("no package provides '" + word + "'");
    util::printOut(showText(*index.find(name), config));
  }
}

}  // namespace kelpforge::index
