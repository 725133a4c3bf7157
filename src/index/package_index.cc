/*
 * Parses the line-based index text into Package records held by a PackageIndex. parseIndexInto
 * reads the text line by line and fills one record by field letter. On each blank line, and at the
 * end of the text, addRecord stamps the record's repository and source, registers its name and
 * provided names in the provider map, and stores it with put. put keeps a name's first position
 * but replaces its contents, and mergeIndex relies on that too. Record fields view the source
 * text, which keep holds alive.
 */
#include "index/package_index.h"

#include <charconv>
#include <cstring>

#include "util/text.h"

namespace kelpforge::index {

namespace {

// Accepts one leading '+', then the whole rest must be a decimal int64. "12x", an empty value or a
// number beyond int64 all give 0, while "-5" gives -5.
int64_t parseSize(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  int64_t size = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) return 0;
  return size;
}

// A record without a P: line is dropped. The record is reset in every case, so no field carries
// into the next one. Later assignments overwrite earlier provider entries, so the last record
// claiming a name wins.
void addRecord(PackageIndex& index, Package& record,
               const std::shared_ptr<const IndexSource>& source) {
  if (!record.name.empty()) {
    record.repo = source->repo;
    record.source = source;
    index.providers.assign(record.name, record.name);
    for (std::string_view entry : record.provides) {
      index.providers.assign(stripVersion(entry), record.name);
    }
    index.put(record);
  }
  record = Package();
}

}  // namespace

// The constructor advances once to load the first word. When no word is left, word_ is an empty
// view with a null data(), which is what end() holds, and that is how operator== ends the loop.
EntryList::iterator::iterator(std::string_view rest) : rest_(rest) { ++*this; }

EntryList::iterator& EntryList::iterator::operator++() {
  size_t start = 0;
  while (start < rest_.size() && util::isSpace(rest_[start])) ++start;
  size_t end = start;
  while (end < rest_.size() && !util::isSpace(rest_[end])) ++end;
  word_ = end > start ? rest_.substr(start, end - start) : std::string_view();
  rest_.remove_prefix(end);
  return *this;
}

std::string EntryList::joined() const {
  std::string text;
  for (std::string_view entry : *this) {
    if (!text.empty()) text += ' ';
    text += entry;
  }
  return text;
}

std::vector<std::string> EntryList::toStrings() const {
  return std::vector<std::string>(begin(), end());
}

void PackageIndex::put(const Package& package) {
  // The stored position is packages_.size() only for a new name; a known name reuses its old slot,
  // which keeps first-seen order.
  auto [position, inserted] = positions_.tryEmplace(package.name, packages_.size());
  if (inserted) {
    packages_.push_back(package);
  } else {
    packages_[*position] = package;
  }
}

void PackageIndex::reserve(size_t records) {
  packages_.reserve(records);
  positions_.reserve(records);
  providers.reserve(records * 2);
}

void PackageIndex::keep(std::shared_ptr<const IndexSource> source) {
  sources_.push_back(std::move(source));
}

const Package* PackageIndex::find(std::string_view name) const {
  const size_t* position = positions_.find(name);
  return position == nullptr ? nullptr : &packages_[*position];
}

std::string_view stripVersion(std::string_view dependency) {
  for (size_t i = 0; i < dependency.size(); ++i) {
    char c = dependency[i];
    if (c == '<' || c == '=' || c == '>' || c == '~') return dependency.substr(0, i);
  }
  return dependency;
}

// Dividing by 380, a little under the average, plus 16 errs toward spare room: 3800 bytes gives 10
// + 16 = 26 records.
size_t expectedRecords(size_t bytes) {
  // Alpine's records average about 400 bytes.
  return bytes / 380 + 16;
}

void parseIndexInto(PackageIndex& index, std::shared_ptr<const IndexSource> source) {
  std::string_view all = source->text;
  // Registered first so the records' views into source->text live as long as the index.
  index.keep(source);
  index.reserve(index.size() + expectedRecords(all.size()));
  // Lines end at LF, CR LF or a lone CR; without any CR, memchr finds them.
  const bool anyCr = std::memchr(all.data(), '\r', all.size()) != nullptr;
  Package record;
  const char* pos = all.data();
  const char* const end = pos + all.size();
  while (pos < end) {
    const char* lineEnd;
    if (anyCr) {
      lineEnd = pos;
      while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    } else {
      lineEnd = static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
      if (lineEnd == nullptr) lineEnd = end;
    }
    std::string_view line =
        util::trimRight(std::string_view(pos, static_cast<size_t>(lineEnd - pos)));
    pos = lineEnd;
    // Steps past the terminator, two bytes for CR LF and one for a lone CR or LF, so "a\r\nb"
    // gives lines a and b with no empty line between them that would end the record.
    if (pos < end) pos += (*pos == '\r' && pos + 1 < end && pos[1] == '\n') ? 2 : 1;

    if (line.empty()) {
      addRecord(index, record, source);
      continue;
    }
    if (line.size() < 2 || line[1] != ':') continue;
    std::string_view value = line.substr(2);
    switch (line[0]) {
      case 'P': record.name = value; break;
      case 'V': record.version = value; break;
      case 'A': record.arch = value; break;
      case 'T': record.description = value; break;
      case 'o': record.origin = value; break;
      case 'L': record.license = value; break;
      case 'C': record.checksum = value; break;
      case 'S': record.size = parseSize(value); break;
      case 'D': record.depends = EntryList(value); break;
      case 'p': record.provides = EntryList(value); break;
      default: break;
    }
  }
  // Stores the last record when the text does not end with a blank line.
  addRecord(index, record, source);
}

PackageIndex parseIndex(std::string text, const std::string& repo) {
  auto source = std::make_shared<IndexSource>();
  source->repo = repo;
  source->owned = std::move(text);
  source->text = source->owned;
  PackageIndex index;
  parseIndexInto(index, std::move(source));
  return index;
}

std::shared_ptr<const IndexSource> openIndexFile(const std::string& path, const std::string& repo) {
  auto source = std::make_shared<IndexSource>();
  source->repo = repo;
  source->mapped = util::MappedFile(path);
  source->text = source->mapped.view();
  return source;
}

void mergeIndex(PackageIndex& into, const PackageIndex& from) {
  into.reserve(into.size() + from.size());
  for (const auto& source : from.sources()) into.keep(source);
  for (const Package& package : from.packages()) into.put(package);
  from.providers.forEach(
      [&](std::string_view key, std::string_view value) { into.providers.assign(key, value); });
}

}  // namespace kelpforge::index
