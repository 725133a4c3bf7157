// kelpforge-bench: the measuring and data-making half of bench/run.
//
//   kelpforge-bench measure <runs> <command> [args...]
//       runs the command <runs> times (output discarded) and prints
//       "<median seconds> <largest peak RSS in KiB>"
//   kelpforge-bench community <main APKINDEX> <out APKINDEX> <records>
//       an index text of <records> records made from the real one: same
//       fields and shapes, names (and what they provide) made unique
//   kelpforge-bench index-archive <APKINDEX> <out .tar.gz> <keys dir>
//       a signed index archive, its public key written to <keys dir>
//   kelpforge-bench packages <mirror root> <branch> <repo> <count> <bytes> <keys dir>
//       <count> packages of <bytes> incompressible bytes each, published with a signed index
//   kelpforge-bench download <url> <destination>
//       one download through the tool's own HTTPS client
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "apk_builder.h"
#include "repo/download.h"
#include "util/file.h"
#include "util/path.h"

using namespace kelpforge;

namespace {

struct Sample {
  double seconds;
  long maxRssKib;
};

Sample runOnce(char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(std::string("command failed: ") + argv[0]);
  }
  return {seconds, usage.ru_maxrss};
}

int measure(int runs, char** argv) {
  std::vector<double> times;
  long rss = 0;
  for (int i = 0; i < runs; ++i) {
    Sample s = runOnce(argv);
    times.push_back(s.seconds);
    rss = std::max(rss, s.maxRssKib);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.6f %ld\n", times[times.size() / 2], rss);
  return 0;
}

// Records are blocks separated by an empty line.
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\n\n", pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) out.push_back(text.substr(pos, end - pos + 1));
    pos = end + 2;
  }
  return out;
}

// Appends `suffix` to the package name and to every name it provides, so the
// copy is a new package with the same shape.
std::string renamed(const std::string& record, const std::string& suffix) {
  std::string out;
  size_t pos = 0;
  while (pos < record.size()) {
    size_t end = record.find('\n', pos);
    if (end == std::string::npos) end = record.size();
    std::string line = record.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("P:", 0) == 0) {
      line += suffix;
    } else if (line.rfind("p:", 0) == 0) {
      std::string rewritten = "p:";
      size_t start = 2;
      while (start < line.size()) {
        size_t blank = line.find(' ', start);
        if (blank == std::string::npos) blank = line.size();
        std::string entry = line.substr(start, blank - start);
        size_t cut = entry.find_first_of("<=>~");
        if (cut == std::string::npos) cut = entry.size();
        if (rewritten.size() > 2) rewritten += ' ';
        rewritten += entry.substr(0, cut) + suffix + entry.substr(cut);
        start = blank + 1;
      }
      line = rewritten;
    }
    out += line + "\n";
  }
  return out;
}

int community(const std::string& mainIndex, const std::string& out, size_t count) {
  std::vector<std::string> source = records(util::readFile(mainIndex));
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += renamed(source[i % source.size()], "-c" + std::to_string(i / source.size())) + "\n";
  }
  util::writeFileAtomic(out, text);
  return 0;
}

void writeKey(const std::string& keysDir) {
  const testing::SigningKey& key = testing::testSigningKey();
  util::makeDirectories(keysDir);
  util::writeFileAtomic(util::joinPath(keysDir, key.name), key.publicPem);
}

int indexArchive(const std::string& apkindex, const std::string& out, const std::string& keysDir) {
  writeKey(keysDir);
  util::makeDirectories(util::parentDirectory(out));
  util::writeFileAtomic(out, testing::indexArchive(util::readFile(apkindex), &testing::testSigningKey()));
  return 0;
}

int packages(const std::string& root, const std::string& branch, const std::string& repo,
             int count, size_t bytes, const std::string& keysDir) {
  writeKey(keysDir);
  std::vector<testing::BuiltPackage> built;
  unsigned state = 2024;
  for (int i = 0; i < count; ++i) {
    std::string noise(bytes, '\0');
    for (char& c : noise) {
      state = state * 1664525 + 1013904223;
      c = static_cast<char>(state >> 24);
    }
    testing::PackageSpec spec;
    spec.name = "bench" + std::to_string(i);
    spec.files = {testing::TarEntry::directory("usr/"), testing::TarEntry::directory("usr/lib/"),
                  testing::TarEntry::file("usr/lib/lib" + spec.name + ".a", noise),
                  testing::TarEntry::file("usr/include/" + spec.name + ".h", "int x;\n")};
    built.push_back(testing::buildPackage(spec, &testing::testSigningKey()));
  }
  testing::publishRepository(root, branch, repo, "x86_64", built, &testing::testSigningKey());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "measure" && argc >= 4) return measure(std::atoi(argv[2]), argv + 3);
    if (command == "community" && argc == 5) return community(argv[2], argv[3], std::stoul(argv[4]));
    if (command == "index-archive" && argc == 5) return indexArchive(argv[2], argv[3], argv[4]);
    if (command == "packages" && argc == 8) {
      return packages(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::stoul(argv[6]), argv[7]);
    }
    if (command == "download" && argc == 4) {
      repo::initNetwork();
      repo::download(argv[2], argv[3]);
      return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of bench/bench_main.cc\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpforge-bench: %s\n", e.what());
    return 1;
  }
}
