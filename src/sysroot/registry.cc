/*
 * Keeps a tab-separated record of installed packages under the sysroot. readInstalled parses the
 * file leniently, writeInstalled rewrites the whole file sorted by name behind a header line, and
 * recordInstalled merges new packages into what it reads. isInstalled and list only read. The
 * header starts with '#', so readInstalled skips it.
 */
#include "sysroot/registry.h"

#include <algorithm>

#include "util/file.h"
#include "util/output.h"
#include "util/path.h"
#include "util/text.h"

namespace kelpforge::sysroot {

namespace {

constexpr std::string_view kHeader = "# name\tversion\trepo \xE2\x80\x94 written by kelpforge";

}  // namespace

std::string registryPath(const std::string& root) {
  return util::joinPath(util::joinPath(root, ".kelpforge"), "installed.tsv");
}

std::vector<InstalledEntry> readInstalled(const std::string& root) {
  std::string path = registryPath(root);
  std::vector<InstalledEntry> entries;
  if (!util::isRegularFile(path)) return entries;
  std::string text = util::readFile(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // A CR LF pair counts as one line ending. On the last line, end equals the text size, the
    // compare fails, and pos moves past the size, which ends the loop.
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // Only a '#' in the first column marks a comment, so " #x" is still read as a row.
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    size_t start = 0;
    // At most three fields are taken, so "four\t1\tmain\textra" yields four, 1, main. Lines with
    // fewer fields are dropped, while empty fields are kept.
    while (fields.size() < 3) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 3) continue;
    entries.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
  }
  return entries;
}

bool isInstalled(const std::string& root, const std::string& name) {
  for (const InstalledEntry& entry : readInstalled(root)) {
    if (entry.name == name) return true;
  }
  return false;
}

void writeInstalled(const std::string& root, const std::vector<InstalledEntry>& entries) {
  std::vector<InstalledEntry> sorted = entries;
  // The sort is stable, so rows that share a name keep their relative order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const InstalledEntry& a, const InstalledEntry& b) { return a.name < b.name; });
  std::string text(kHeader);
  text += '\n';
  for (const InstalledEntry& entry : sorted) {
    text += entry.name + "\t" + entry.version + "\t" + entry.repo + "\n";
  }
  util::makeDirectories(util::joinPath(root, ".kelpforge"));
  util::writeFileAtomic(registryPath(root), text);
}

void recordInstalled(const std::string& root, const std::vector<index::Package>& packages) {
  std::vector<InstalledEntry> entries = readInstalled(root);
  for (const index::Package& package : packages) {
    // This also removes a row added earlier in this loop, so the last package with a given name
    // wins.
    std::erase_if(entries, [&](const InstalledEntry& e) { return e.name == package.name; });
    entries.push_back({std::string(package.name), std::string(package.version),
                       std::string(package.repo)});
  }
  writeInstalled(root, entries);
}

void list(const driver::Settings& settings) {
  std::vector<InstalledEntry> entries = readInstalled(settings.root);
  if (entries.empty()) {
    util::printErr("nothing installed in " + settings.root + "\n");
    return;
  }
  std::string lines;
  // Rows print in file order, padded to columns of 32 and 20 characters.
  for (const InstalledEntry& entry : entries) {
    lines += util::padRight(entry.name, 32) + util::padRight(entry.version, 20) + entry.repo + "\n";
  }
  util::printOut(lines);
}

}  // namespace kelpforge::sysroot
