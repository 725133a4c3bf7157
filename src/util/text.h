#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::util {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view text);
std::string_view trimRight(std::string_view text);

// Pieces between runs of white space; none for blank text.
std::vector<std::string> splitWhitespace(std::string_view text);

std::string toLowerAscii(std::string_view text);

std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// Pads with blanks on the right; a value at least `width` long stays whole.
std::string padRight(std::string_view value, size_t width);

// Sizes are shown to users as whole KiB, fraction dropped.
std::string kibText(long long bytes);

// Appends `value` unless the list already holds it.
void appendUnique(std::vector<std::string>& list, const std::string& value);

}  // namespace kelpforge::util
