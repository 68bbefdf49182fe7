// The POP3 client against a hostile server: the first byte picks the TLS mode and the
// size limits, the rest is everything the server sends, played from the other end of a
// socket pair (no listening socket, no thread). The client logs in, asks STAT, fetches
// messages (with their UIDL first when flag 8 asks), deletes them and quits; every
// message it hands out respects the size limit, every UIDL the form of one.
#include <sys/socket.h>
#include <unistd.h>

#include "fuzzer.h"
#include "pop3.h"

VLT_FUZZ_TARGET(pop3_replies) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string_view stream = vlt::fuzz::text(data + 1, size - 1);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The whole stream fits the socket's buffer for inputs of the sizes fuzzed (64 KiB).
  int buffer = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  size_t done = 0;
  while (done < stream.size()) {
    const ssize_t n = send(fds[1], stream.data() + done, stream.size() - done, MSG_DONTWAIT);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);

  vlt::mail::Pop3Settings s;
  s.host = "pop.example";
  s.user = "agent";
  s.password = "secret";
  s.tls = flags & 1 ? vlt::mail::TlsMode::Try : vlt::mail::TlsMode::Off;
  s.readTimeoutSeconds = 1;
  s.maxLineBytes = flags & 2 ? 64 : 64 * 1024;
  s.maxMessageBytes = flags & 4 ? 100 : 32 * 1024;
  std::string error;
  auto session = vlt::mail::Pop3Session::openConnected(fds[0], s, error);
  if (session) {
    int count = 0;
    uint64_t total = 0;
    if (session->stat(count, total)) {
      for (int n = 1; n <= count && n <= 3 && session->usable(); ++n) {
        std::string message, uid;
        // As the agent asks: the copy's UIDL, then the copy (flag 8).
        if ((flags & 8) && session->uniqueId(n, uid)) {
          VLT_FUZZ_CHECK(!uid.empty() && uid.size() <= 70);
          VLT_FUZZ_CHECK(uid.find_first_of(" \t\r\n") == std::string::npos);
        }
        if (session->retrieve(n, message)) {
          VLT_FUZZ_CHECK(message.size() <= s.maxMessageBytes);
          session->markDeleted(n);
        }
      }
    }
    if (session->usable()) session->quit();
    VLT_FUZZ_CHECK(!session->usable());
  }
  close(fds[1]);
  return 0;
}
