/*
 * Splits a file of concatenated gzip members in one streaming read. zlib inflates members one at a
 * time, each collecting the raw bytes it consumed and its inflated content, until the caller's
 * predicate declines more; from then on the rest of the current read and all later reads go to the
 * `rest` callback unchanged. One Inflater stream serves every member, reset after each member
 * ends.
 */
#include "util/gzip_members.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "util/error.h"
#include "util/file.h"

namespace kelpforge::util {

namespace {

class Inflater {
 public:
  Inflater() {
    // 15 window bits plus 16: gzip framing only.
    if (inflateInit2(&stream_, 15 + 16) != Z_OK) throw InternalError("inflateInit2 failed");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* get() { return &stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

std::optional<std::vector<GzipMember>> splitGzipMembers(
    const std::string& path, const std::function<bool(const std::vector<GzipMember>&)>& wantMore,
    const std::function<void(std::string_view)>& rest, size_t maxContent) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw FatalError("cannot open: " + path);
  std::vector<GzipMember> members;
  // The predicate is asked before any read, with an empty list, so it can decline every member and
  // let the whole file pass to `rest`.
  bool inflating = wantMore(members);
  if (inflating) members.emplace_back();
  Inflater inflater;
  z_stream* stream = inflater.get();
  std::string input(256 * 1024, '\0');
  char output[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), input.data(), input.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throwOsError(errno, path);
    }
    if (got == 0) break;
    std::string_view chunk(input.data(), static_cast<size_t>(got));
    // One read may hold the end of one member and the start of the next, so inflating continues
    // within the same chunk after a member ends.
    while (inflating && !chunk.empty()) {
      stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
      stream->avail_in = static_cast<uInt>(chunk.size());
      stream->next_out = reinterpret_cast<Bytef*>(output);
      stream->avail_out = sizeof output;
      int result = ::inflate(stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) return std::nullopt;
      // Bytes consumed by this call; output can fill before input runs out, and the next pass
      // resumes with the unconsumed part.
      size_t used = chunk.size() - stream->avail_in;
      GzipMember& member = members.back();
      member.compressed.append(chunk.substr(0, used));
      member.content.append(output, sizeof output - stream->avail_out);
      // Checked after every output block, so an oversized member stops without being inflated in
      // full.
      if (member.content.size() > maxContent) return std::nullopt;
      chunk.remove_prefix(used);
      if (result == Z_STREAM_END) {
        inflateReset(stream);
        inflating = wantMore(members);
        if (inflating) members.emplace_back();
      }
    }
    // What remains once inflating stops goes to `rest` as stored.
    if (!chunk.empty()) rest(chunk);
  }
  // A member still open at the end of the file was cut short.
  if (inflating && !members.back().compressed.empty()) return std::nullopt;
  // Drops the empty placeholder after the last complete member, so an empty file yields an empty
  // list.
  if (inflating) members.pop_back();
  return members;
}

}  // namespace kelpforge::util
