/*
 * ASCII-only text helpers. Trimming and splitting rely on isSpace, so only the six ASCII
 * white-space characters count and bytes above 0x7F are left as they are. trim and trimRight
 * return views into their input, while the other functions build new strings.
 */
#include "util/text.h"

#include <algorithm>

namespace kelpforge::util {

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return trimRight(text);
}

std::vector<std::string> splitWhitespace(std::string_view text) {
  std::vector<std::string> pieces;
  // Each pass skips a run of white space and then takes a run of other characters; the size check
  // drops the empty piece a trailing run would give, e.g. " a  b " gives "a" and "b".
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) pieces.emplace_back(text.substr(start, i - start));
  }
  return pieces;
}

std::string toLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) result += separator;
    result += pieces[i];
  }
  return result;
}

std::string padRight(std::string_view value, size_t width) {
  std::string padded(value);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

// Integer division drops the fraction, so 1023 bytes shows "0 KiB" and 2047 shows "1 KiB".
std::string kibText(long long bytes) {
  return std::to_string(bytes / 1024) + " KiB";
}

// A linear search keeps the order of first appearance; building a list of n values this way costs
// O(n²) comparisons.
void appendUnique(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace kelpforge::util
