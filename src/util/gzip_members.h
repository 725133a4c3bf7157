#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpforge::util {

// One gzip member: its bytes as stored and what they inflate to.
struct GzipMember {
  std::string compressed;
  std::string content;
};

// Reads a file of concatenated gzip members in one pass. Leading members are
// inflated one after another for as long as `wantMore` (given the members so
// far) says so; every byte after them goes to `rest` as stored. Returns the
// inflated members, or nothing when the data is not gzip or a member is
// truncated or larger than `maxContent`.
std::optional<std::vector<GzipMember>> splitGzipMembers(
    const std::string& path, const std::function<bool(const std::vector<GzipMember>&)>& wantMore,
    const std::function<void(std::string_view)>& rest, size_t maxContent = 16 << 20);

}  // namespace kelpforge::util
