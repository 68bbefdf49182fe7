/*
 * Starts a program in a forked child with its standard output and error on pipes, feeds the output
 * to a sink while the child runs, then reaps it and records wall time and the child's CPU time.
 * runChild makes both pipes and forks; execChild rewires the descriptors and execs. In the parent,
 * drain reads both pipes until end of file before the wait, so the child never blocks on a full
 * pipe.
 */
#include "benchprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace vlt::bench {
namespace {

double msOf(const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; }

double wallNowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both pipes drained together, so that a child filling one of them never stalls.
void drain(int out, int err, const OutputSink& sink, std::string& errorOutput) {
  // A 64 KiB read buffer serves both pipes; stderr text is kept only while it is under 4096 bytes,
  // so it can exceed that by at most one read.
  std::vector<char> buf(1 << 16);
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // Waits with no timeout; a signal retries, and any other poll error stops draining.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p.fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A negative fd makes poll ignore this entry from now on.
        p.fd = -1;
        --open;
      } else if (p.fd == out) {
        if (sink) sink(buf.data(), size_t(n));
      } else if (errorOutput.size() < 4096) {
        errorOutput.append(buf.data(), size_t(n));
      }
    }
  }
}

[[noreturn]] void execChild(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extraEnv, int out, int err) {
  int in = open("/dev/null", O_RDONLY);
  // Exit status 127 reports a failure to set up the standard streams or to exec.
  if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The extra lines first: a lookup takes the first line of a name.
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  // execve takes argv[0] as a path and does no PATH search.
  execve(args[0], args.data(), env.data());
  _exit(127);
}

}  // namespace

bool runChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              const OutputSink& sink, ChildRun& run, std::string& error) {
  run = ChildRun{};
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the exec'd program, while dup2 onto 1 and 2 makes copies
  // without that flag.
  if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return error = "cannot make a pipe", false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return error = "cannot make a pipe", false;
  }
  double start = wallNowMs();
  pid_t pid = fork();
  if (pid == 0) execChild(argv, extraEnv, out[1], err[1]);
  // The parent closes its write ends first; otherwise drain would never see end of file.
  close(out[1]);
  close(err[1]);
  if (pid > 0) drain(out[0], err[0], sink, run.errorOutput);
  close(out[0]);
  close(err[0]);
  if (pid < 0) return error = "cannot fork: " + std::string(std::strerror(errno)), false;
  int status = 0;
  rusage usage{};
  // Retries wait4 on EINTR; the rusage it fills covers the child alone.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.sample = {wallNowMs() - start, msOf(usage.ru_utime) + msOf(usage.ru_stime)};
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.exitCode == 0) return true;
  error = argv[0] + " exited with " +
          (run.exitCode < 0 ? "a signal" : "status " + std::to_string(run.exitCode)) + ": " +
          run.errorOutput.substr(0, 400);
  return false;
}

}  // namespace vlt::bench
