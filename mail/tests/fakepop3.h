// A scripted POP3 server on loopback for the replies no real server sends (oversized,
// malformed, silent). It serves one connection: it sends the greeting, then for each
// command line it reads sends the next scripted reply. A fake, because Dovecot cannot
// be made to misbehave; the real client talks to it over a real socket.
#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vlt::mail::test {

class FakePop3 {
 public:
  // `greeting` first, then replies[i] after the i-th command; after the last reply the
  // server keeps reading and answers nothing (a silent server) until the client leaves,
  // or with `hangUp` closes the connection at once.
  FakePop3(std::string greeting, std::vector<std::string> replies, bool hangUp = false);
  ~FakePop3();
  int port() const { return port_; }
  // The command lines the client sent, without line ends; stops the server first.
  std::vector<std::string> commands();

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::string greeting_;
  std::vector<std::string> replies_;
  std::vector<std::string> commands_;
  bool hangUp_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vlt::mail::test
