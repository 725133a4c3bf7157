/*
 * Reads an executable's ELF program headers to find what it still needs at run time. runtimeNeeds
 * checks the identification bytes and picks the 64- or 32-bit layouts. needsOf then collects the
 * interpreter path and the NEEDED names of the dynamic segment. It resolves the string table's
 * address through the loadable segments. Every read goes through readAt or stringAt, which stop at
 * the end of the buffer, so a truncated file gives fewer needs or none.
 */
#include "build/static_check.h"

#include <elf.h>

#include <cstring>

#include "util/file.h"

namespace kelpforge::build {

namespace {

template <typename T>
bool readAt(std::string_view file, uint64_t offset, T& out) {
  // Written as a subtraction so that a huge offset cannot overflow offset + sizeof(T).
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

std::string stringAt(std::string_view file, uint64_t offset) {
  if (offset >= file.size()) return {};
  std::string_view rest = file.substr(offset);
  return std::string(rest.substr(0, rest.find('\0')));
}

template <typename Ehdr, typename Phdr, typename Dyn>
std::vector<std::string> needsOf(std::string_view file) {
  Ehdr header{};
  if (!readAt(file, 0, header)) return {};
  std::vector<Phdr> segments;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    Phdr segment{};
    if (!readAt(file, header.e_phoff + i * header.e_phentsize, segment)) return {};
    segments.push_back(segment);
  }
  // Dynamic entries hold addresses; the loadable segments map them to file offsets.
  auto fileOffset = [&](uint64_t address, uint64_t& offset) {
    for (const Phdr& s : segments) {
      // Subtracting p_vaddr first avoids overflow, and p_filesz limits the match to bytes actually
      // present in the file.
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address - s.p_vaddr < s.p_filesz) {
        offset = s.p_offset + (address - s.p_vaddr);
        return true;
      }
    }
    return false;
  };

  std::vector<std::string> needs;
  for (const Phdr& s : segments) {
    if (s.p_type == PT_INTERP) needs.push_back(stringAt(file, s.p_offset));
  }
  for (const Phdr& s : segments) {
    if (s.p_type != PT_DYNAMIC) continue;
    std::vector<uint64_t> needed;
    uint64_t strtab = 0;
    bool haveStrtab = false;
    for (uint64_t at = s.p_offset; at + sizeof(Dyn) <= s.p_offset + s.p_filesz; at += sizeof(Dyn)) {
      Dyn entry{};
      if (!readAt(file, at, entry) || entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
      // NEEDED values are offsets into a string table that may be listed after them, so they are
      // collected first and resolved once the whole list is read.
      if (entry.d_tag == DT_STRTAB) haveStrtab = fileOffset(entry.d_un.d_ptr, strtab);
    }
    for (uint64_t name : needed) {
      // Without a mappable string table, each NEEDED entry is still counted, under a placeholder
      // name.
      needs.push_back(haveStrtab ? stringAt(file, strtab + name) : "a shared library");
    }
  }
  return needs;
}

}  // namespace

std::vector<std::string> runtimeNeeds(const std::string& path) {
  if (!util::isRegularFile(path)) return {};
  std::string file = util::readFile(path);
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_DATA] != ELFDATA2LSB) {
    return {};
  }
  if (file[EI_CLASS] == ELFCLASS64) return needsOf<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file);
  if (file[EI_CLASS] == ELFCLASS32) return needsOf<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file);
  return {};
}

}  // namespace kelpforge::build
