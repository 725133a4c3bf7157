/*
 * Builds apk-style archives in memory for the tests: 512-byte tar segments, gzip members, RSA
 * signature members, index archives and whole packages. A package is an optional signature member,
 * then a control member holding .PKGINFO, then a data member with the files. Only the data member
 * ends with zero end blocks, so the members read on as one tar stream. buildPackage also returns
 * the index record that matches those bytes, and publishRepository writes packages and their index
 * into a mirror directory. The two signing keys are generated once per process, on first use.
 */
#include "apk_builder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "test_pki.h"
#include "util/digest.h"
#include "util/file.h"
#include "util/path.h"

namespace kelpforge::testing {

namespace {

// width - 1 octal digits, then NUL.
void octal(char* field, size_t width, unsigned long long value) {
  field[width - 1] = '\0';
  // Fills from the right, lowest digit first; width 8 and mode 0755 give "0000755" then a NUL.
  // Digits that do not fit are dropped.
  for (size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
}

// Builds one ustar header block with fields at fixed offsets. Name is at 0, mode at 100, uid and
// gid at 108 and 116, and size at 124. The time is at 136, checksum at 148, type at 156 and link
// target at 157. Magic and version are at 257 and 263, and owner names at 265 and 297.
std::string header(const std::string& name, char type, size_t size, unsigned mode,
                   const std::string& linkTarget) {
  // Both fields hold 100 bytes; a 100-byte name fills its field with no NUL, which ustar allows.
  if (name.size() > 100 || linkTarget.size() > 100) throw std::runtime_error("tar name too long");
  char block[512] = {};
  std::memcpy(block, name.data(), name.size());
  octal(block + 100, 8, mode);
  octal(block + 108, 8, 0);
  octal(block + 116, 8, 0);
  octal(block + 124, 12, size);
  octal(block + 136, 12, 1700000000);
  // The checksum is summed with its own field set to spaces. It is then stored as six octal
  // digits, a NUL and a space.
  std::memset(block + 148, ' ', 8);
  block[156] = type;
  std::memcpy(block + 157, linkTarget.data(), linkTarget.size());
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  std::memcpy(block + 265, "root", 4);
  std::memcpy(block + 297, "root", 4);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  octal(block + 148, 7, sum);
  block[155] = ' ';
  return std::string(block, 512);
}

void appendPadded(std::string& out, std::string_view data) {
  out.append(data);
  // Pads to the next 512-byte boundary: 5000 bytes get 120 zeros to reach 5120, and an exact
  // multiple gets none.
  out.append((512 - data.size() % 512) % 512, '\0');
}

// Records come out in the map's key order.
std::string paxRecords(const std::map<std::string, std::string>& pax) {
  std::string records;
  for (const auto& [key, value] : pax) {
    std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    records += std::to_string(length) + body;
  }
  return records;
}

// Pairs the signature file name with a fresh 2048-bit RSA key in PEM form.
SigningKey makeKey(const std::string& name) {
  RsaKeyPair pair = generateRsaKey(2048);
  return {name, pair.privatePem, pair.publicPem};
}

// Joins with single spaces and no leading or trailing one; empty input gives an empty string.
std::string joinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

TarEntry TarEntry::file(std::string name, std::string content, unsigned mode) {
  TarEntry entry;
  entry.name = std::move(name);
  entry.content = std::move(content);
  entry.mode = mode;
  return entry;
}

TarEntry TarEntry::symlink(std::string name, std::string target) {
  TarEntry entry;
  entry.name = std::move(name);
  // Symlinks and directories carry no content; tarSegment writes size 0 for them.
  entry.type = '2';
  entry.linkTarget = std::move(target);
  entry.mode = 0777;
  return entry;
}

TarEntry TarEntry::directory(std::string name) {
  TarEntry entry;
  entry.name = std::move(name);
  entry.type = '5';
  entry.mode = 0755;
  return entry;
}

std::string tarSegment(const std::vector<TarEntry>& entries, bool endOfArchive) {
  std::string out;
  for (const TarEntry& entry : entries) {
    if (!entry.pax.empty()) {
      std::string records = paxRecords(entry.pax);
      // The pax header's name takes at most 80 characters of the entry name, keeping it within the
      // 100-byte limit.
      out += header("PaxHeaders/" + entry.name.substr(0, 80), 'x', records.size(), 0644, "");
      appendPadded(out, records);
    }
    // Only regular entries of type '0' carry data; other types get size 0 even if content is set.
    size_t size = entry.type == '0' ? entry.content.size() : 0;
    out += header(entry.name, entry.type, size, entry.mode, entry.linkTarget);
    if (size > 0) appendPadded(out, entry.content);
  }
  // Two zero blocks end an archive. Signature and control segments leave them off so the next
  // member continues the same tar stream.
  if (endOfArchive) out.append(1024, '\0');
  return out;
}

std::string gzipMember(std::string_view data) {
  z_stream stream{};
  // windowBits 31 is a 15-bit window plus 16, which asks zlib for a gzip wrapper; level 9 gives
  // the strongest compression.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound plus some slack lets one Z_FINISH call finish the stream; any other result
  // throws.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

const SigningKey& testSigningKey() {
  // Function-local static: made on first use and shared by every later call. The name ends in
  // .rsa.pub, like a public key file.
  static const SigningKey key = makeKey("test@kelpforge-1.rsa.pub");
  return key;
}

const SigningKey& otherSigningKey() {
  static const SigningKey key = makeKey("other@kelpforge-2.rsa.pub");
  return key;
}

// Returns the bytes after the first gzip member, e.g. a signed package without its signature
// member. Output goes into a reused 64 KiB buffer and is thrown away.
std::string withoutFirstMember(const std::string& bytes) {
  z_stream stream{};
  inflateInit2(&stream, 31);
  std::string out(1 << 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    result = inflate(&stream, Z_NO_FLUSH);
  }
  // inflate stops at the end of the first member, and avail_in still counts the bytes it did not
  // read.
  size_t used = bytes.size() - stream.avail_in;
  inflateEnd(&stream);
  // Truncated or non-gzip input ends with a status other than Z_STREAM_END and throws.
  if (result != Z_STREAM_END) throw std::runtime_error("not gzip");
  return bytes.substr(used);
}

std::string signatureMember(const SigningKey& key, std::string_view signedBytes,
                            const std::string& kind) {
  BIO* bio = BIO_new_mem_buf(key.privatePem.data(), static_cast<int>(key.privatePem.size()));
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t size = 0;
  std::string signature;
  // RSA512 selects SHA-512, RSA256 selects SHA-256, and any other kind selects SHA-1.
  const EVP_MD* md = kind == "RSA512" ? EVP_sha512() : kind == "RSA256" ? EVP_sha256() : EVP_sha1();
  // The first EVP_DigestSign call, with no buffer, only reports the maximum size; the second call
  // signs and sets the real length.
  bool ok = pkey != nullptr && EVP_DigestSignInit(ctx, nullptr, md, nullptr, pkey) == 1 &&
            EVP_DigestSign(ctx, nullptr, &size,
                           reinterpret_cast<const unsigned char*>(signedBytes.data()),
                           signedBytes.size()) == 1;
  if (ok) {
    signature.resize(size);
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                        reinterpret_cast<const unsigned char*>(signedBytes.data()),
                        signedBytes.size()) == 1;
    signature.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  if (!ok) throw std::runtime_error("signing failed");
  // The signature becomes a single .SIGN.<kind>.<key name> file in a gzip member without end
  // blocks.
  return gzipMember(
      tarSegment({TarEntry::file(".SIGN." + kind + "." + key.name, signature)}, false));
}

std::string indexArchive(const std::string& apkindex, const SigningKey* key) {
  std::string body = gzipMember(
      tarSegment({TarEntry::file("DESCRIPTION", "kelpforge test repository"),
                  TarEntry::file("APKINDEX", apkindex)},
                 true));
  // A null key gives an unsigned archive. Otherwise the signature over the compressed member comes
  // first.
  return key != nullptr ? signatureMember(*key, body) + body : body;
}

BuiltPackage buildPackage(const PackageSpec& spec, const SigningKey* key) {
  // Works on a copy, so the spec's files gain no pax keys.
  std::vector<TarEntry> files = spec.files;
  size_t installed = 0;
  for (TarEntry& entry : files) {
    if (entry.type == '0') {
      // Each regular file carries its SHA-1 in hex as a pax key. installed totals their sizes for
      // the size line and the I: field.
      entry.pax["APK-TOOLS.checksum.SHA1"] = util::hexEncode(util::digestOf(util::DigestKind::Sha1, entry.content));
      installed += entry.content.size();
    }
  }
  std::string data = gzipMember(tarSegment(files, true));
  std::string pkginfo = "# Generated by the kelpforge test kit\npkgname = " + spec.name +
                        "\npkgver = " + spec.version + "\npkgdesc = " + spec.description +
                        "\nurl = https://example.invalid/\nbuilddate = 1700000000\nsize = " +
                        std::to_string(installed) + "\narch = x86_64\norigin = " + spec.name +
                        "\nlicense = MIT\n";
  for (const std::string& d : spec.depends) pkginfo += "depend = " + d + "\n";
  for (const std::string& p : spec.provides) pkginfo += "provides = " + p + "\n";
  if (spec.datahash) {
    // datahash is the hex SHA-256 of the compressed data member.
    pkginfo += "datahash = " + util::hexEncode(util::digestOf(util::DigestKind::Sha256, data)) + "\n";
  }
  std::string control = gzipMember(tarSegment({TarEntry::file(".PKGINFO", pkginfo)}, false));

  BuiltPackage built;
  built.fileName = spec.name + "-" + spec.version + ".apk";
  built.bytes = (key != nullptr ? signatureMember(*key, control) : "") + control + data;
  // C: is Q1 plus the base64 SHA-1 of the control member alone, while S: counts every byte
  // including the signature. The blank line appended below separates records.
  built.record = "C:Q1" + util::base64Encode(util::digestOf(util::DigestKind::Sha1, control)) + "\nP:" + spec.name + "\nV:" +
                 spec.version + "\nA:x86_64\nS:" + std::to_string(built.bytes.size()) +
                 "\nI:" + std::to_string(installed) + "\nT:" + spec.description +
                 "\nU:https://example.invalid/\nL:MIT\no:" + spec.name + "\n";
  if (!spec.depends.empty()) built.record += "D:" + joinWords(spec.depends) + "\n";
  if (!spec.provides.empty()) built.record += "p:" + joinWords(spec.provides) + "\n";
  built.record += "\n";
  return built;
}

void publishRepository(const std::string& mirrorRoot, const std::string& branch,
                       const std::string& repo, const std::string& arch,
                       const std::vector<BuiltPackage>& packages, const SigningKey* key) {
  // Packages land at <mirrorRoot>/<branch>/<repo>/<arch>, the path the tests request from the
  // mirror.
  std::string dir = util::joinPath(util::joinPath(util::joinPath(mirrorRoot, branch), repo), arch);
  util::makeDirectories(dir);
  std::string apkindex;
  for (const BuiltPackage& package : packages) {
    util::writeFileAtomic(util::joinPath(dir, package.fileName), package.bytes);
    // Records are concatenated in the given order, which fixes the order of the index.
    apkindex += package.record;
  }
  util::writeFileAtomic(util::joinPath(dir, "APKINDEX.tar.gz"), indexArchive(apkindex, key));
}

}  // namespace kelpforge::testing
