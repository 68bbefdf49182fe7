#include "tcpproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vlt::agent::test {
namespace {

sockaddr_in address(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  return a;
}

}  // namespace

TcpProxy::TcpProxy(std::string targetHost, int targetPort)
    : host_(std::move(targetHost)), targetPort_(targetPort) {
  start();
}

TcpProxy::~TcpProxy() { stop(); }

void TcpProxy::start() {
  // A listener_ of -1 marks the proxy as stopped, so start() on a running proxy does nothing.
  if (listener_ >= 0) return;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a restart bind the same port again while old connections still linger.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = address("127.0.0.1", port_);
  bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener_, 64);
  socklen_t len = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread(&TcpProxy::acceptLoop, this, listener_);
}

void TcpProxy::stop() {
  if (listener_ < 0) return;
  shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
  acceptor_.join();
  close(listener_);
  listener_ = -1;
  std::vector<std::thread> relays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutdown rather than close: each relay thread still owns and closes its sockets, and
    // shutdown wakes its poll.
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
    relays.swap(relays_);
  }
  for (auto& t : relays) t.join();
}

void TcpProxy::acceptLoop(int listener) {
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(host_, targetPort_);
    // A refused target drops the client at once, as a downed server would.
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(client);
      close(server);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back(client);
    open_.push_back(server);
    relays_.emplace_back(&TcpProxy::relay, this, client, server);
  }
}

void TcpProxy::relay(int client, int server) {
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buf[16384];
  for (bool open = true; open;) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // End of stream, a read error or a short send ends the pair in both directions.
      open = n > 0 && send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
    }
  }
  // Both sockets leave open_ under the lock before closing, so stop() never shuts a descriptor
  // number closed here.
  std::lock_guard<std::mutex> lock(mutex_);
  for (int fd : {client, server}) {
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    close(fd);
  }
}

}  // namespace vlt::agent::test
