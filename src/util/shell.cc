/*
 * Quotes arguments so /bin/sh receives each as one literal word.
 */
#include "util/shell.h"

namespace kelpforge::util {

namespace {

bool isSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '%' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' ||
         c == '@' || c == '_';
}

}  // namespace

std::string shellQuote(std::string_view argument) {
  if (argument.empty()) return "''";
  bool safe = true;
  for (char c : argument) safe = safe && isSafe(c);
  // A word of only safe characters needs no quoting and is returned as is.
  if (safe) return std::string(argument);
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      // Nothing escapes inside single quotes, so a quote closes them, adds a double-quoted quote
      // and reopens: "it's" becomes 'it'"'"'s'.
      quoted += "'\"'\"'";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Joins the quoted words with single spaces; an empty list gives an empty line.
std::string shellLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += shellQuote(arguments[i]);
  }
  return line;
}

}  // namespace kelpforge::util
