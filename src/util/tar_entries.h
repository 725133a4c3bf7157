#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::util {

struct TarFile {
  std::string name;  // as stored, with a pax "path" record applied
  std::string_view content;
};

// The regular files of a tar stream held in memory, in order. Stops at the
// end-of-archive blocks, or quietly at data that is cut short.
std::vector<TarFile> tarFiles(std::string_view archive);

}  // namespace kelpforge::util
