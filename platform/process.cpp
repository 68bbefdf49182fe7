/*
 * Starts child programs with posix_spawn in three ways: spawnProgram for children the caller later
 * waits for, spawnDetached for programs handed over to init, and runCaptured for a command whose
 * combined output and exit status come back. Each child gets its signal mask emptied and every
 * signal reset to its default through Attributes. Failures come back as text in the result's error
 * field. WordPipe gives a one-byte channel to a child, and findProgram with ownDirectory locates
 * executables.
 */
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vlt::platform {
namespace {

// The pointers point into argv's strings, so they stay valid only while argv lives unchanged; the
// trailing nullptr ends the list as exec expects.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Attributes every child gets: the signals the agent blocks or handles are back to
// their defaults, so an engine still dies of SIGTERM and sees no blocked mask.
class Attributes {
 public:
  // spawnDetached passes POSIX_SPAWN_SETSID here, so its program starts in a new session.
  explicit Attributes(short extraFlags = 0) {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
  }
  ~Attributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class Actions {
 public:
  Actions() { posix_spawn_file_actions_init(&fa_); }
  ~Actions() { posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

std::string errnoText(int code) { return std::strerror(code); }

void waitFor(pid_t pid, int* status) {
  // Retries only when interrupted by a signal; any other failure leaves status as it was.
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool isExecutable(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string ownDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink writes no NUL, and a result that fills the buffer may be cut short, so in that case
  // "." is returned.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return ".";
  std::string p(path, static_cast<size_t>(n));
  const size_t cut = p.rfind('/');
  // "/usr/bin/vltagent" gives "/usr/bin", while "/vltagent" gives "/".
  return cut == 0 ? "/" : p.substr(0, cut);
}

std::string findProgram(const std::string& name, const std::string& firstDirectory) {
  if (!firstDirectory.empty() && isExecutable(firstDirectory + "/" + name)) {
    return firstDirectory + "/" + name;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    // An empty PATH entry means the current directory: "/bin::/usr/bin" tries "." second. Running
    // while start <= size also makes a trailing colon an empty entry.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (isExecutable(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  return {};
}

Spawned spawnProgram(const std::vector<std::string>& argv) { return spawnProgram(argv, {}); }

Spawned spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int input) {
  Spawned s;
  if (argv.empty()) {
    s.error = "no program";
    return s;
  }
  Actions fa;
  if (input >= 0) {
    // The given descriptor becomes standard input; standard error is left as the caller's.
    posix_spawn_file_actions_adddup2(fa.get(), input, 0);
  } else {
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
  // The database sockets, the signal descriptor and the children's descriptors stay here.
  posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);
  Attributes attr;
  auto args = cArgs(argv);
  // The caller's environment without the names `env` sets, then `env`.
  std::vector<std::string> merged;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // The name keeps its "=", so "PATH=" in env does not replace "PATHX=…".
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& add : env)
      replaced = replaced || add.compare(0, name.size(), name) == 0;
    if (!replaced) merged.emplace_back(entry);
  }
  merged.insert(merged.end(), env.begin(), env.end());
  auto envp = cArgs(merged);
  pid_t pid = -1;
  // posix_spawn takes args[0] as a path without searching PATH, unlike runCaptured's posix_spawnp;
  // with no env, the caller's environ is passed unchanged.
  const int rc = posix_spawn(&pid, args[0], fa.get(), attr.get(), args.data(),
                             env.empty() ? environ : envp.data());
  if (rc != 0) {
    s.error = argv[0] + ": " + errnoText(rc);
    return s;
  }
  s.pid = pid;
  return s;
}

WordPipe::WordPipe() {
  // A socket pair rather than a pipe: a word to a child that has ended gives EPIPE
  // without a SIGPIPE (MSG_NOSIGNAL), whatever the caller does with that signal.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
}

WordPipe::~WordPipe() {
  closeReadEnd();
  if (write_ >= 0) close(write_);
}

void WordPipe::closeReadEnd() {
  if (read_ >= 0) close(read_);
  read_ = -1;
}

// Sends at most one byte and then closes the write end, so the reader sees end-of-file right after
// the word, and any later say does nothing.
void WordPipe::say(char word) {
  if (write_ < 0) return;
  while (send(write_, &word, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  close(write_);
  write_ = -1;
}

Spawned spawnDetached(const std::vector<std::string>& argv) {
  Spawned s;
  if (argv.empty()) {
    s.error = "no program";
    return s;
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    s.error = errnoText(errno);
    return s;
  }
  auto args = cArgs(argv);
  // The middle child starts the program and exits at once, so init adopts the program
  // and reaps it: a long-lived caller never keeps it as a zombie.
  const pid_t middle = fork();
  if (middle < 0) {
    s.error = errnoText(errno);
    close(pipefd[0]);
    close(pipefd[1]);
    return s;
  }
  if (middle == 0) {
    Actions fa;
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);
    Attributes attr(POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int answer[2] = {0, 0};
    // The middle child's only report is the program's pid and the spawn result, written through
    // the pipe as two ints.
    answer[1] = posix_spawn(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    answer[0] = answer[1] == 0 ? pid : -1;
    (void)!write(pipefd[1], answer, sizeof answer);
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent.
    _exit(0);
  }
  close(pipefd[1]);
  // If the middle child ends without writing, got stays 0 and the error reported is EIO.
  int answer[2] = {-1, EIO};
  ssize_t got = 0;
  while ((got = read(pipefd[0], answer, sizeof answer)) < 0 && errno == EINTR) {
  }
  close(pipefd[0]);
  int status = 0;
  // Reaps the middle child, which exits at once after writing.
  waitFor(middle, &status);
  if (got != sizeof answer || answer[0] <= 0) {
    s.error = argv[0] + ": " + errnoText(got == sizeof answer ? answer[1] : EIO);
    return s;
  }
  s.pid = answer[0];
  return s;
}

Captured runCaptured(const std::vector<std::string>& argv) {
  Captured c;
  if (argv.empty()) {
    c.error = "no program";
    return c;
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    c.error = errnoText(errno);
    return c;
  }
  Actions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  // Standard output and standard error share the pipe, so both end up interleaved in one string.
  posix_spawn_file_actions_adddup2(fa.get(), pipefd[1], 1);
  posix_spawn_file_actions_adddup2(fa.get(), pipefd[1], 2);
  Attributes attr;
  auto args = cArgs(argv);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
  // The parent's write end is closed at once, so that read sees end-of-file once the child and
  // every process holding the write end have closed it.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    c.error = argv[0] + ": " + errnoText(rc);
    return c;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    c.output.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  waitFor(pid, &status);
  // A child ended by a signal gives -1.
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

}  // namespace vlt::platform
