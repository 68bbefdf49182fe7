// A loopback TCP relay for tests: connections to its port are passed on to the target.
// stop() drops every connection and refuses new ones, as a server that went away does;
// start() takes connections again on the same port, as the restarted server. Its own
// threads do the relaying; call the methods from one test thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlt::agent::test {

class TcpProxy {
 public:
  TcpProxy(std::string targetHost, int targetPort);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }
  void stop();
  void start();

 private:
  void acceptLoop(int listener);
  void relay(int client, int server);

  std::string host_;
  int targetPort_;
  int port_ = 0;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_;  // every relayed socket, for stop()
  std::vector<std::thread> relays_;
};

}  // namespace vlt::agent::test
