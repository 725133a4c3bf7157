/*
 * Splits a tar stream held in memory into its regular-file entries without copying their contents.
 * tarFiles walks the 512-byte header blocks and reads each entry's size and type through field and
 * parseNumber. It returns name/content pairs whose content views point into the caller's buffer,
 * so the archive must outlive the result. A pax extended header ('x') is not returned; paxPath
 * takes its last path record as a pending name, which replaces the stored name of the next header
 * and is then cleared whatever that header's type.
 */
#include "util/tar_entries.h"

#include <cstdint>
#include <cstring>

namespace kelpforge::util {

namespace {

constexpr size_t kBlock = 512;

// Cuts a fixed-width header field at its first NUL, or keeps the full width when there is none;
// e.g. a 100-byte name field holding "a.txt" and then NULs yields "a.txt".
std::string_view field(std::string_view header, size_t offset, size_t width) {
  std::string_view text = header.substr(offset, width);
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Octal numbers, or GNU base-256 for large ones.
bool parseNumber(std::string_view text, uint64_t& value) {
  // An empty or all-blank field gives 0 with a true result.
  value = 0;
  // A set high bit on the first byte selects the binary form: that byte is skipped and the rest
  // are read big-endian, e.g. a 12-byte field ending in 0x01 0x00 after zeros gives 256.
  if (!text.empty() && (static_cast<unsigned char>(text[0]) & 0x80) != 0) {
    for (size_t i = 1; i < text.size(); ++i) value = value << 8 | static_cast<unsigned char>(text[i]);
    return true;
  }
  bool any = false;
  for (char c : text) {
    // Blanks and NULs are skipped before the digits and end the number after them, so " 17 " gives
    // 15 and "1 2" gives 1.
    if (c == ' ' || c == '\0') {
      if (any) break;
      continue;
    }
    // Any other character rejects the field, which makes tarFiles stop.
    if (c < '0' || c > '7') return false;
    value = value * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  return true;
}

// Reads records of the form "<length> <key>=<value>\n", where length counts the whole record; e.g.
// "12 path=a/b\n" is 12 bytes and sets "a/b". A later path record overrides an earlier one, and a
// malformed record ends parsing with whatever path was found so far.
std::string paxPath(std::string_view records) {
  std::string path;
  while (!records.empty()) {
    size_t blank = records.find(' ');
    if (blank == std::string_view::npos) break;
    size_t length = 0;
    for (char c : records.substr(0, blank)) {
      if (c < '0' || c > '9') return path;
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    // A length not reaching past the blank, or running past the remaining text, is malformed;
    // stopping here also keeps a zero length from looping forever.
    if (length <= blank || length > records.size()) break;
    std::string_view record = records.substr(blank + 1, length - blank - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    // rfind from position 0 only tests for the "path=" prefix.
    if (record.rfind("path=", 0) == 0) path = std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return path;
}

}  // namespace

// Reads headers only while a whole block remains. A block of all NULs ends the archive, while an
// unparsable size or data running past the end stops quietly, keeping the files found so far.
std::vector<TarFile> tarFiles(std::string_view archive) {
  std::vector<TarFile> files;
  std::string overrideName;
  size_t pos = 0;
  while (pos + kBlock <= archive.size()) {
    std::string_view header = archive.substr(pos, kBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    uint64_t size = 0;
    if (!parseNumber(header.substr(124, 12), size)) break;
    size_t dataStart = pos + kBlock;
    // Compared by subtraction so a huge size cannot wrap around; dataStart never exceeds the
    // archive size because of the loop test.
    if (size > archive.size() - dataStart) break;
    std::string_view data = archive.substr(dataStart, size);
    char type = header[156];
    if (type == 'x') {
      overrideName = paxPath(data);
    } else {
      // Only types '0' and NUL are returned; any other type is skipped but still clears a pending
      // pax name.
      if (type == '0' || type == '\0') {
        std::string name(field(header, 0, 100));
        std::string_view prefix = field(header, 345, 155);
        // The prefix is joined only under the "ustar" magic, e.g. prefix "usr/lib" and name
        // "libz.a" give "usr/lib/libz.a".
        if (header.substr(257, 5) == "ustar" && !prefix.empty()) {
          name = std::string(prefix) + "/" + name;
        }
        files.push_back({overrideName.empty() ? name : overrideName, data});
      }
      overrideName.clear();
    }
    // Data is padded to whole blocks: size 0 adds nothing, sizes 1 to 512 add one block, and 513
    // adds two.
    pos = dataStart + (size + kBlock - 1) / kBlock * kBlock;
  }
  return files;
}

}  // namespace kelpforge::util
