/*
 * Runs the scripted server. The constructor binds a listener to a free loopback port and starts
 * serve on its own thread, which accepts one connection and answers it line by line. While that
 * thread runs, stop_ is the only state it shares with the test. Both commands() and the destructor
 * set stop_ and join the thread, so commands_ is read only after the thread has ended.
 */
#include "fakepop3.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlt::mail::test {

FakePop3::FakePop3(std::string greeting, std::vector<std::string> replies, bool hangUp)
    : greeting_(std::move(greeting)), replies_(std::move(replies)), hangUp_(hangUp) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel for a free one, and getsockname afterwards reads which one it
  // chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 1);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakePop3::~FakePop3() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::vector<std::string> FakePop3::commands() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return commands_;
}

void FakePop3::serve() {
  pollfd p{listener_, POLLIN, 0};
  // Polling in 50 ms steps lets stop_ end the wait even when no client ever connects.
  while (!stop_ && ::poll(&p, 1, 50) == 0) {
  }
  if (stop_) return;
  const int fd = ::accept(listener_, nullptr, nullptr);
  if (fd < 0) return;
  auto sendAll = [fd](const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  };
  sendAll(greeting_);
  std::string pending;
  size_t next = 0;
  pollfd c{fd, POLLIN, 0};
  while (!stop_ && !(hangUp_ && next == replies_.size())) {
    if (::poll(&c, 1, 50) == 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    // Each complete CR LF line is recorded and answered with the next reply in order; with hangUp
    // the loop ends once the last reply is sent, which closes the connection.
    for (size_t nl; (nl = pending.find("\r\n")) != std::string::npos;) {
      commands_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 2);
      if (next < replies_.size()) sendAll(replies_[next++]);
    }
  }
  ::close(fd);
}

}  // namespace vlt::mail::test
