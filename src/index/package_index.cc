#include "index/package_index.h"

#include <charconv>
#include <cstring>

#include "util/text.h"

namespace kelpforge::index {

namespace {

int64_t parseSize(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  int64_t size = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) return 0;
  return size;
}

void addRecord(PackageIndex& index, Package& record, const std::string& repo) {
  if (!record.name.empty()) {
    record.repo = repo;
    index.providers[record.name] = record.name;
    for (const std::string& entry : record.provides) {
      index.providers[std::string(stripVersion(entry))] = record.name;
    }
    index.put(std::move(record));
  }
  record = Package();
}

}  // namespace

void PackageIndex::put(Package package) {
  auto [position, inserted] = positions_.try_emplace(package.name, packages_.size());
  if (inserted) {
    packages_.push_back(std::move(package));
  } else {
    packages_[position->second] = std::move(package);
  }
}

const Package* PackageIndex::find(std::string_view name) const {
  auto found = positions_.find(std::string(name));
  return found == positions_.end() ? nullptr : &packages_[found->second];
}

std::string_view stripVersion(std::string_view dependency) {
  size_t cut = dependency.find_first_of("<=>~");
  return cut == std::string_view::npos ? dependency : dependency.substr(0, cut);
}

PackageIndex parseIndex(std::string_view text, const std::string& repo) {
  PackageIndex index;
  index.providers.reserve(text.size() / 64);
  Package record;
  const char* pos = text.data();
  const char* end = pos + text.size();
  while (pos < end) {
    // A line ends at LF, CR LF or a lone CR.
    const char* lineEnd = pos;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    std::string_view line = util::trimRight(std::string_view(pos, static_cast<size_t>(lineEnd - pos)));
    pos = lineEnd;
    if (pos < end) {
      bool crlf = *pos == '\r' && pos + 1 < end && pos[1] == '\n';
      pos += crlf ? 2 : 1;
    }

    if (line.empty()) {
      addRecord(index, record, repo);
      continue;
    }
    if (line.size() < 2 || line[1] != ':') continue;
    std::string_view value = line.substr(2);
    switch (line[0]) {
      case 'P': record.name.assign(value); break;
      case 'V': record.version.assign(value); break;
      case 'A': record.arch.assign(value); break;
      case 'T': record.description.assign(value); break;
      case 'o': record.origin.assign(value); break;
      case 'L': record.license.assign(value); break;
      case 'C': record.checksum.assign(value); break;
      case 'S': record.size = parseSize(value); break;
      case 'D': record.depends = util::splitWhitespace(value); break;
      case 'p': record.provides = util::splitWhitespace(value); break;
      default: break;
    }
  }
  addRecord(index, record, repo);
  return index;
}

void mergeIndex(PackageIndex& into, const PackageIndex& from) {
  for (const Package& package : from.packages()) into.put(package);
  for (const auto& [key, value] : from.providers) into.providers[key] = value;
}

}  // namespace kelpforge::index
