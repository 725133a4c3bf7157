/*
 * Runs shell command lines as children via posix_spawn of /bin/sh -c, either with output captured
 * through a pipe or on the inherited descriptors, and reports the status with a fatal signal as
 * 128 plus its number. SpawnActions and SpawnAttributes own the spawn settings and destroy them on
 * every exit; children spawned here have SIGPIPE reset to its default. runCaptured drains the pipe
 * before waiting.
 */
#include "util/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "util/error.h"
#include "util/file.h"

// The current environment, passed unchanged to each child.
extern char** environ;

namespace kelpforge::util {

namespace {

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The tool ignores SIGPIPE for itself; children must get the default back, as
// an ignored disposition survives exec and would change how pipelines in the
// child end.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

pid_t spawnShell(const std::string& commandLine, posix_spawn_file_actions_t* actions) {
  const char* argv[] = {"sh", "-c", commandLine.c_str(), nullptr};
  SpawnAttributes attributes;
  pid_t pid = 0;
  // posix_spawn's argv is not const-qualified for historical reasons only.
  int error = ::posix_spawn(&pid, "/bin/sh", actions, attributes.get(),
                            const_cast<char**>(argv), environ);
  // posix_spawn returns its error code instead of setting errno, so that code is reported.
  if (error != 0) throwOsError(error, "/bin/sh");
  return pid;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throwOsError(errno, "/bin/sh");
  }
  // A child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

CapturedRun runCaptured(const std::string& commandLine) {
  int ends[2];
  // O_CLOEXEC keeps both ends out of the child; dup2 gives it descriptors 1 and 2 without that
  // flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) throwOsError(errno, "pipe");
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);
  pid_t pid = spawnShell(commandLine, actions.get());
  // Only the child may hold the write end now, or the read below never sees
  // end of file.
  writeEnd.reset();

  CapturedRun run;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // A read error ends capture with what was read so far; the child is still reaped below.
      break;
    }
    if (got == 0) break;
    run.output.append(buffer, static_cast<size_t>(got));
  }
  // Waiting only after end of file means a child filling the pipe never blocks forever.
  run.status = waitForChild(pid);
  return run;
}

int runInherited(const std::string& commandLine) {
  SpawnActions actions;
  return waitForChild(spawnShell(commandLine, actions.get()));
}

}  // namespace kelpforge::util
