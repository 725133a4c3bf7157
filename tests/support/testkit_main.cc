// kelpforge-testkit: the test mirror and package builder as a command, for
// the demo and the benchmarks.
//
//   kelpforge-testkit serve <mirror-root> <ca-file> <url-file>
//   kelpforge-testkit publish <mirror-root> <branch> <repo> <arch> <keys-dir>
//                     <name>=<version>:<staging-dir>...
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "apk_builder.h"
#include "mirror_server.h"
#include "test_pki.h"
#include "util/file.h"
#include "util/path.h"

using namespace kelpforge;
using namespace kelpforge::testing;

namespace {

// Every file, directory and link below `dir`, as tar entries named relative to `base`.
void collect(const std::string& dir, const std::string& prefix, std::vector<TarEntry>& entries) {
  // Names are gathered and sorted first, so entries come out in the same order whatever order
  // readdir returns.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = util::joinPath(dir, name);
    std::string entryName = prefix + name;
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // lstat does not follow links, so a link is stored as a link; if lstat fails, st stays zeroed
    // and the name is skipped, as are sockets and pipes.
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      // A failed readlink gives an empty target.
      entries.push_back(TarEntry::symlink(entryName, std::string(target, n > 0 ? n : 0)));
    } else if (S_ISDIR(st.st_mode)) {
      // A directory's own entry comes before its contents, and its children take its name plus a
      // slash as their prefix.
      entries.push_back(TarEntry::directory(entryName + "/"));
      collect(path, entryName + "/", entries);
    } else if (S_ISREG(st.st_mode)) {
      // Only the permission bits are kept as the entry's mode.
      entries.push_back(TarEntry::file(entryName, util::readFile(path), st.st_mode & 0777));
    }
  }
}

// The CA and URL files are written once the server is already listening, so whoever reads urlFile
// can connect right away.
int serve(const std::string& root, const std::string& caFile, const std::string& urlFile) {
  TestCa ca("kelpforge demo CA");
  MirrorServer server(root, ca.issue("DNS:localhost,IP:127.0.0.1"));
  util::writeFileAtomic(caFile, ca.certPem());
  util::writeFileAtomic(urlFile, server.url() + "\n");
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  // sigwait then waits for SIGTERM, SIGINT or SIGHUP. Returning from serve destroys the server,
  // which stops its thread and closes its sockets.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

int publish(int argc, char** argv) {
  // main has checked argc >= 7, so argv[2] to argv[6] exist.
  std::string root = argv[2], branch = argv[3], repo = argv[4], arch = argv[5], keysDir = argv[6];
  const SigningKey& key = testSigningKey();
  util::makeDirectories(keysDir);
  util::writeFileAtomic(util::joinPath(keysDir, key.name), key.publicPem);
  std::vector<BuiltPackage> packages;
  for (int i = 7; i < argc; ++i) {
    std::string spec = argv[i];
    // E.g. "foo=1.2-r0:/stage/foo" gives name "foo", version "1.2-r0" and files from /stage/foo; a
    // colon before the equals sign is refused.
    size_t equals = spec.find('='), colon = spec.find(':');
    if (equals == std::string::npos || colon == std::string::npos || colon < equals) {
      throw std::runtime_error("want <name>=<version>:<staging-dir>, got " + spec);
    }
    PackageSpec package;
    package.name = spec.substr(0, equals);
    package.version = spec.substr(equals + 1, colon - equals - 1);
    package.description = package.name + " (built by kelpforge-testkit)";
    // Entry names are relative to the staging directory, with no leading slash.
    collect(spec.substr(colon + 1), "", package.files);
    packages.push_back(buildPackage(package, &key));
  }
  publishRepository(root, branch, repo, arch, packages, &key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string command = argc > 1 ? argv[1] : "";
    // Any other command or argument count prints usage and returns 2; an exception prints its
    // message and returns 1.
    if (command == "serve" && argc == 5) return serve(argv[2], argv[3], argv[4]);
    if (command == "publish" && argc >= 7) return publish(argc, argv);
    std::fprintf(stderr,
                 "usage: kelpforge-testkit serve <mirror-root> <ca-file> <url-file>\n"
                 "       kelpforge-testkit publish <mirror-root> <branch> <repo> <arch> "
                 "<keys-dir> <name>=<version>:<staging-dir>...\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpforge-testkit: %s\n", e.what());
    return 1;
  }
}
