/*
 * Starts engine processes and tracks each child's pid, pidfd, instance key and whether it came
 * from a request. Before each decision, finished children are reaped without blocking. start first
 * waits for any earlier run of the same instance to end, then for room under limit_. Waiting polls
 * the children's pidfds; when a child has no pidfd, it blocks in waitpid on that one child
 * instead. The destructor waits for every child.
 */
#include "engines.h"

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

namespace vlt::agent {
namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

bool ended(pid_t pid, bool block) {
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return r < 0;  // ECHILD: someone else reaped it; it is gone either way
  }
}

}  // namespace

EngineStarter::~EngineStarter() { waitAll(); }

// Leading zeros are dropped but one digit is kept, so "0042" gives "42" and "000" gives "0". The
// unit separator keeps ("a","1") apart from ("a1","").
std::string EngineStarter::key(const std::string& process, const std::string& instance) {
  size_t zeros = 0;
  while (zeros + 1 < instance.size() && instance[zeros] == '0') ++zeros;
  return process + '\x1f' + instance.substr(zeros);
}

void EngineStarter::reap() {
  for (size_t i = 0; i < children_.size();) {
    if (ended(children_[i].pid, false)) {
      if (children_[i].pidfd >= 0) close(children_[i].pidfd);
      children_.erase(children_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

template <typename Pred>
void EngineStarter::waitForAnyOf(Pred which) {
  std::vector<pollfd> fds;
  for (const auto& c : children_) {
    if (!which(c)) continue;
    // In this case no descriptors are polled: the loop blocks on the first such child alone, and
    // reap then clears whatever has ended.
    if (c.pidfd < 0) {  // no descriptor to watch: wait for this one alone
      ended(c.pid, true);
      break;
    }
    fds.push_back({c.pidfd, POLLIN, 0});
  }
  if (!fds.empty()) {
    while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
    }
  }
  reap();
}

template <typename Pred>
void EngineStarter::waitUntilNone(Pred which) {
  reap();
  for (;;) {
    bool any = false;
    for (const auto& c : children_) any = any || which(c);
    if (!any) return;
    waitForAnyOf(which);
  }
}

Status EngineStarter::start(const std::vector<std::string>& args, const std::string& instance,
                            bool fromRequest, const std::vector<std::string>& env, int input) {
  reap();
  // An empty instance never waits here, so runs without a key can overlap freely.
  if (!instance.empty() && runs(instance)) {
    waitUntilNone([&](const Child& c) { return c.instance == instance; });
  }
  while (static_cast<int>(children_.size()) >= limit_) {
    waitForAnyOf([](const Child&) { return true; });
  }
  std::vector<std::string> argv = {engine_};
  argv.insert(argv.end(), args.begin(), args.end());
  const platform::Spawned s = platform::spawnProgram(argv, env, input);
  if (s.pid < 0) return Status::Error(s.error);
  children_.push_back({s.pid, openPidfd(s.pid), instance, fromRequest});
  return Status::Ok();
}

bool EngineStarter::runs(const std::string& instance) {
  reap();
  for (const auto& c : children_) {
    if (c.instance == instance) return true;
  }
  return false;
}

void EngineStarter::waitForRoom() {
  reap();
  while (static_cast<int>(children_.size()) >= limit_) {
    waitForAnyOf([](const Child&) { return true; });
  }
}

void EngineStarter::waitForRequests() {
  waitUntilNone([](const Child& c) { return c.fromRequest; });
}

void EngineStarter::waitAll() {
  waitUntilNone([](const Child&) { return true; });
}

}  // namespace vlt::agent
