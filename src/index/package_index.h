#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/file.h"
#include "util/string_table.h"

namespace kelpforge::index {

// One repository's index text, shared by the records parsed from it: a
// string, or the mapped index file.
struct IndexSource {
  std::string repo;
  std::string owned;
  util::MappedFile mapped;
  std::string_view text;
};

// The entries of a D: or p: field: its text, read as words separated by
// white space.
class EntryList {
 public:
  EntryList() = default;
  explicit EntryList(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    iterator() = default;
    iterator(std::string_view rest);
    reference operator*() const { return word_; }
    pointer operator->() const { return &word_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator copy = *this;
      ++*this;
      return copy;
    }
    bool operator==(const iterator& other) const { return word_.data() == other.word_.data(); }

   private:
    std::string_view word_;
    std::string_view rest_;
  };

  iterator begin() const { return iterator(text_); }
  iterator end() const { return iterator(); }
  bool empty() const { return begin() == end(); }
  // The entries joined with single blanks.
  std::string joined() const;
  std::vector<std::string> toStrings() const;

 private:
  std::string_view text_;
};

// One record of Alpine's index. The text fields view the index text that
// `source` keeps alive, so a copy stays valid on its own.
struct Package {
  std::string_view name;         // P
  std::string_view version;      // V
  std::string_view arch;         // A
  std::string_view description;  // T
  std::string_view origin;       // o
  std::string_view license;      // L
  int64_t size = 0;              // S, bytes of the package file; 0 when unreadable
  std::string_view checksum;     // C
  EntryList depends;             // D, constraints kept as written
  EntryList provides;            // p
  std::string_view repo;         // the repository whose index held the record
  std::shared_ptr<const IndexSource> source;
};

// The merged index: records in the order their names first appeared, with
// hash lookups by name and by provided name.
class PackageIndex {
 public:
  // Replaces a record of the same name in place, or appends.
  void put(const Package& package);
  const Package* find(std::string_view name) const;
  const std::vector<Package>& packages() const { return packages_; }
  size_t size() const { return packages_.size(); }
  void reserve(size_t records);
  // Keeps `source` alive as long as the index: the maps view into it.
  void keep(std::shared_ptr<const IndexSource> source);
  const std::vector<std::shared_ptr<const IndexSource>>& sources() const { return sources_; }

  // Provided name (version cut off) → package; every package provides itself.
  util::StringTable<std::string_view> providers;

 private:
  std::vector<Package> packages_;
  util::StringTable<size_t> positions_;
  std::vector<std::shared_ptr<const IndexSource>> sources_;
};

PackageIndex parseIndex(std::string text, const std::string& repo);

// One repository's index file, mapped into memory.
std::shared_ptr<const IndexSource> openIndexFile(const std::string& path, const std::string& repo);

// Parses one more repository straight into `index`: the same result as
// mergeIndex(index, parseIndex(<its text>, repo)), without copies.
void parseIndexInto(PackageIndex& index, std::shared_ptr<const IndexSource> source);

// Room for the records of index texts of `bytes` bytes in all.
size_t expectedRecords(size_t bytes);

// Entries of `from` replace same-named entries of `into`.
void mergeIndex(PackageIndex& into, const PackageIndex& from);

// The part before the first '<', '=', '>' or '~'.
std::string_view stripVersion(std::string_view dependency);

}  // namespace kelpforge::index
