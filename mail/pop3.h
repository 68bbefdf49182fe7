// A small POP3 client for the reply mailbox: one session per use, opened with USER and
// PASS (after STLS when asked), then STAT, UIDL, RETR and DELE, and QUIT to commit the
// deletions. Dropping a session without QUIT (destroying it, or any failure) leaves the
// mailbox as it was. One thread at a time per session.
//
// Every reply is read with bounds: a status or CAPA line longer than maxLineBytes, a
// message larger than maxMessageBytes (its lines may be of any length within it), a reply that is
// neither "+OK" nor "-ERR", or no data for readTimeoutSeconds fails the call. After a failure that
// leaves the conversation in an unknown state the session is broken: every later call fails and the
// connection is closed without QUIT. A "-ERR" answer to RETR or DELE, and a message refused for its
// size, leave the session usable.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "tls.h"

namespace vlt::mail {

struct Pop3Settings {
  std::string host;
  uint16_t port = 110;
  std::string user;            // sent as "USER <user>"
  std::string password;        // sent as "PASS <password>"; never part of an error text
  TlsMode tls = TlsMode::Off;  // POPTLS
  std::string caFile;          // empty: the system's certificate store
  int connectTimeoutSeconds = 30;
  int readTimeoutSeconds = 60;
  size_t maxLineBytes = 64 * 1024;
  size_t maxMessageBytes = 32 * 1024 * 1024;
};

// Splits "host" or "host:port" (IPv6 as "[addr]:port"); the port defaults to 110.
// False when the port is not a number from 1 to 65535 or the host is empty.
bool parsePop3Host(const std::string& text, std::string& host, uint16_t& port);

class Pop3Session {
 public:
  // Connects, reads the greeting, switches to TLS as `settings.tls` asks (STLS when
  // CAPA lists it; required for On) and logs in. nullptr with `error` set on failure.
  static std::unique_ptr<Pop3Session> open(const Pop3Settings& settings, std::string& error);
  // As open, over a stream socket already connected to the server, which the session
  // takes over (and closes); settings.host and port only name the server. The seam where
  // a test plays the server's side without a listening socket.
  static std::unique_ptr<Pop3Session> openConnected(int fd, const Pop3Settings& settings,
                                                    std::string& error);

  ~Pop3Session();  // closes the connection without QUIT: nothing is deleted
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;

  // STAT: the number of messages and their total size in bytes.
  bool stat(int& count, uint64_t& totalBytes);
  // RETR n: the message with dot-stuffing undone and CR LF line ends. Checks the size
  // with LIST n first, so a message over maxMessageBytes is refused without reading it.
  bool retrieve(int n, std::string& message);
  // UIDL n: the server's lasting name of message n (1 to 70 characters from "!" to "~"),
  // the same in every session. False with `uid` empty when the server refuses it (-ERR,
  // also from a server without UIDL; the session stays usable) or the session broke.
  bool uniqueId(int n, std::string& uid);
  // DELE n: marks message n; it is removed only when quit() succeeds.
  bool markDeleted(int n);
  // QUIT: the server removes the marked messages; the session is closed either way.
  bool quit();

  bool usingTls() const;
  // False once a failure has broken the session (or after quit()): every later call
  // fails. A refused message (-ERR, or too large to read) leaves it usable.
  bool usable() const;
  // Why the last call failed.
  const std::string& error() const { return error_; }

 private:
  struct Connection;
  explicit Pop3Session(const Pop3Settings& settings);

  bool command(const std::string& line, std::string* reply = nullptr);
  bool readStatus(std::string* reply);
  // One line without its line end, at most maxBytes long.
  bool readLine(std::string& line, size_t maxBytes, bool inMessage = false);
  bool fail(std::string text, bool broken);
  bool startTls();
  bool login();

  Pop3Settings settings_;
  std::unique_ptr<Connection> conn_;
  std::string error_;
  bool broken_ = false;
};

}  // namespace vlt::mail
