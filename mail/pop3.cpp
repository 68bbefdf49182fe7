/*
 * POP3 client over a blocking TCP socket, with an optional STLS upgrade. open resolves the host
 * and connects through connectOne; openConnected then sets socket time-outs and runs the greeting,
 * startTls and login in that order, returning a session only when all three succeed. Each command
 * goes out through command and Connection::sendAll, and its answer comes back through readStatus
 * and readLine. readLine serves lines from Connection's buffer and refills it with receive, which
 * reads through OpenSSL once TLS is up (a custom BIO sending with MSG_NOSIGNAL). fail records
 * every error in error_; a fatal one also drops the connection so later calls report it, while a
 * "-ERR" answer leaves the session usable.
 */
#include "pop3.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vlt::mail {
namespace {

// Longest part of server text that an error message quotes.
constexpr size_t kMaxShownReply = 200;

// Server text as an error message may show it: printable, bounded.
std::string shownReply(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, kMaxShownReply)) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return out;
}

// Checked on the user name and password before they go into USER and PASS, where a CR, LF or NUL
// could end the command line early. The three-byte string is built with its size because a plain
// literal would stop at the NUL.
bool hasLineBreakOrNul(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE on a peer that went
// away; the host program must not die of it, so this BIO sends with MSG_NOSIGNAL.
int bioWrite(BIO* bio, const char* data, int len) {
  BIO_clear_retry_flags(bio);
  // The descriptor rides in the BIO's data pointer, put there by startTls with BIO_set_data.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // A send that outlasts SO_SNDTIMEO fails with EAGAIN; flagging a retry lets OpenSSL report it
    // as a wait rather than a system error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

// Like bioWrite for reading. A recv that outlasts SO_RCVTIMEO is flagged as a read retry, which
// Connection::receive sees as SSL_ERROR_WANT_READ and reports as a time-out.
int bioRead(BIO* bio, char* data, int len) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::recv(fd, data, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

// Flush answers success, as nothing is buffered here; every other control command answers 0.
long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Ready at once: the only state, the descriptor, is attached afterwards with BIO_set_data.
int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// Made once per process as a function-local static; a null result from a failed BIO_meth_new is
// kept too, and startTls reports it.
const BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vlt pop3 socket");
    if (m) {
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_read(m, bioRead);
      BIO_meth_set_ctrl(m, bioCtrl);
      BIO_meth_set_create(m, bioCreate);
    }
    return m;
  }();
  return method;
}

// Takes the oldest queued OpenSSL error and clears the rest so a later report does not pick up
// stale entries; an empty queue gives a generic text.
std::string sslReason() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "TLS handshake failed";
  char buf[160];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// True for a numeric IPv4 or IPv6 address; startTls then verifies the certificate's IP address and
// sends no SNI.
bool isIpLiteral(const std::string& host) {
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Connects to one address within the time-out; the socket or -1 with errno set.
int connectOne(const addrinfo* ai, int timeoutSeconds) {
  // Non-blocking so the connect can be bounded by poll below; SOCK_CLOEXEC keeps the socket out of
  // programs this process executes.
  const int fd =
      ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  // EINPROGRESS is the normal answer of a non-blocking connect still under way; any other error
  // ends this address.
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutSeconds * 1000);
  } while (rc < 0 && errno == EINTR);
  // The poll result becomes an errno: 0 means no answer in time (ETIMEDOUT), a negative result
  // keeps poll's errno, and a positive one takes the socket's own outcome from SO_ERROR, for
  // example ECONNREFUSED.
  int soError = rc == 0 ? ETIMEDOUT : rc < 0 ? errno : 0;
  if (rc > 0) {
    socklen_t len = sizeof soError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
  }
  // Blocking again once connected, so later reads and writes wait and are bounded by the
  // SO_RCVTIMEO and SO_SNDTIMEO that openConnected sets.
  const int flags = fcntl(fd, F_GETFL, 0);
  if (soError == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) soError = errno;
  if (soError != 0) {
    ::close(fd);
    errno = soError;
    return -1;
  }
  return fd;
}

}  // namespace

// The socket, TLS over it once STLS succeeded, and the bytes read but not yet used.
struct Pop3Session::Connection {
  // Owned: closed by the destructor. `ctx` and `ssl` stay null until STLS succeeds.
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // Received bytes; buffer[pos, size) is not yet handed out as a line.
  std::string buffer;
  size_t pos = 0;
  size_t scanned = 0;  // buffer[pos, scanned) holds no LF: a long line is searched once
  // Set by each receive: true only when its failure was a time-out, so readLine can say so.
  bool timedOut = false;

  // SSL_free also frees the BIO that SSL_set_bio attached; the context and then the socket follow.
  ~Connection() {
    // Silently: no close_notify and no QUIT on a connection we give up.
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  // Some bytes into `out`; 0 at the end of the stream, -1 on failure or time-out.
  long receive(char* out, size_t size) {
    // With TLS on, a clean TLS close (ZERO_RETURN) counts as end of stream, like recv's 0.
    // WANT_READ can only come from bioRead hitting the receive time-out.
    timedOut = false;
    if (ssl) {
      const int n = SSL_read(ssl, out, static_cast<int>(size));
      if (n > 0) return n;
      const int e = SSL_get_error(ssl, n);
      ERR_clear_error();
      if (e == SSL_ERROR_ZERO_RETURN) return 0;
      timedOut = e == SSL_ERROR_WANT_READ;
      return -1;
    }
    for (;;) {
      const ssize_t n = ::recv(fd, out, size, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
      return -1;
    }
  }

  // Loops over partial writes; any error, including a send time-out, or a zero-byte write gives
  // false. Only EINTR on the plain socket is retried.
  bool sendAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      long n;
      if (ssl) {
        n = SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done));
        if (n <= 0) ERR_clear_error();
      } else {
        n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

// Examples: "mail.x.org" gives port 110, "mail.x.org:995" gives 995, "[::1]" gives host "::1" with
// 110, "[::1]:995" gives 995. "::1", "[::1]x", ":110" and "mail.x.org:" are refused, and an empty
// text fails on the empty host before text.back() is read.
bool parsePop3Host(const std::string& text, std::string& host, uint16_t& port) {
  std::string h = text, p;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < h.size()) {
      if (h[close + 1] != ':') return false;
      p = h.substr(close + 2);
    }
    h = h.substr(1, close - 1);
  } else if (const size_t colon = h.find(':'); colon != std::string::npos) {
    if (h.find(':', colon + 1) != std::string::npos) return false;  // bare IPv6: use brackets
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  if (h.empty()) return false;
  long n = 110;
  if (!p.empty() || text.back() == ':') {
    // At most five digits, so `n` stays small before the 1 to 65535 range check; "0" and "70000"
    // are refused.
    if (p.empty() || p.size() > 5) return false;
    n = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) return false;
  }
  host = h;
  port = static_cast<uint16_t>(n);
  return true;
}

Pop3Session::Pop3Session(const Pop3Settings& settings) : settings_(settings) {}
Pop3Session::~Pop3Session() = default;

bool Pop3Session::usingTls() const { return conn_ && conn_->ssl; }
// A "-ERR" answer leaves the session usable; only a fatal failure or quit ends it.
bool Pop3Session::usable() const { return !broken_ && conn_ != nullptr; }

// Always false, so callers can `return fail(...)`. A fatal (`broken`) failure drops the
// connection, closing the socket without QUIT.
bool Pop3Session::fail(std::string text, bool broken) {
  error_ = std::move(text);
  if (broken) {
    broken_ = true;
    conn_.reset();
  }
  return false;
}

// The host is resolved for IPv4 and IPv6 alike with the port as service; an empty host is refused
// without a lookup.
std::unique_ptr<Pop3Session> Pop3Session::open(const Pop3Settings& settings, std::string& error) {
  const std::string where = settings.host + ":" + std::to_string(settings.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (settings.host.empty() ||
      getaddrinfo(settings.host.c_str(), std::to_string(settings.port).c_str(), &hints, &res) !=
          0) {
    error = "Unknown POP3 host \"" + shownReply(settings.host) + "\"";
    return nullptr;
  }
  int fd = -1, lastErrno = 0;
  // Tries each resolved address in turn until one connects; the message reports the errno of the
  // last attempt.
  for (const addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    fd = connectOne(ai, settings.connectTimeoutSeconds);
    if (fd < 0) lastErrno = errno;
  }
  freeaddrinfo(res);
  if (fd < 0) {
    error = "Could not connect to the POP3 server " + where + ": " + std::strerror(lastErrno);
    return nullptr;
  }
  return openConnected(fd, settings, error);
}

// The session takes the socket at once, so it is closed with the session when any step fails.
std::unique_ptr<Pop3Session> Pop3Session::openConnected(int fd, const Pop3Settings& settings,
                                                        std::string& error) {
  std::unique_ptr<Pop3Session> s(new Pop3Session(settings));
  s->conn_ = std::make_unique<Connection>();
  s->conn_->fd = fd;
  // Every read and write waits at most the read time-out: a server that stops
  // answering ends the session instead of holding its caller.
  timeval tv{settings.readTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Greeting, then TLS, then log-in: USER and PASS are sent only after STLS, when it is used.
  const bool ok = s->readStatus(nullptr) && s->startTls() && s->login();
  if (!ok) {
    error = s->error_;
    return nullptr;
  }
  return s;
}

// Returns one line without its line end. A bare LF also ends a line, and a CR is dropped only
// directly before the LF. `maxBytes` bounds the line without its end; any failure here is fatal.
bool Pop3Session::readLine(std::string& line, size_t maxBytes, bool inMessage) {
  if (!conn_) return fail(error_.empty() ? "The POP3 session is closed" : error_, true);
  Connection& c = *conn_;
  const auto tooLong = [&] {
    return fail(!inMessage ? "The POP3 server sent a line longer than " + std::to_string(maxBytes) +
                                 " bytes"
                           : "The POP3 server sent a message larger than " +
                                 std::to_string(settings_.maxMessageBytes) + " bytes",
                true);
  };
  for (;;) {
    // Searching resumes where the last search stopped: a 100 KB line arriving in 16 KB chunks is
    // scanned about once, not once per chunk.
    const size_t nl = c.buffer.find('\n', std::max(c.pos, c.scanned));
    if (nl != std::string::npos) {
      size_t end = nl;
      if (end > c.pos && c.buffer[end - 1] == '\r') --end;
      if (end - c.pos > maxBytes) return tooLong();
      line.assign(c.buffer, c.pos, end - c.pos);
      c.pos = nl + 1;
      c.scanned = 0;
      // Consumed bytes are cut off once more than 64 KiB have piled up, keeping the buffer from
      // growing over a long session. This happens only here, where `scanned` is 0, so it needs no
      // shift.
      if (c.pos > 65536) {
        c.buffer.erase(0, c.pos);
        c.pos = 0;
      }
      return true;
    }
    c.scanned = c.buffer.size();
    // With maxBytes 512, 514 unread bytes without an LF cannot be a line of 512 plus CR, so the
    // line is refused before more is read.
    if (c.buffer.size() - c.pos > maxBytes + 1) return tooLong();
    char chunk[16384];
    const long n = c.receive(chunk, sizeof chunk);
    if (n == 0) return fail("The POP3 server closed the connection", true);
    if (n < 0) {
      return fail(c.timedOut ? "The POP3 server did not answer within " +
                                   std::to_string(settings_.readTimeoutSeconds) + " seconds"
                             : std::string("The connection to the POP3 server was lost"),
                  true);
    }
    c.buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool Pop3Session::readStatus(std::string* reply) {
  std::string line;
  if (!readLine(line, settings_.maxLineBytes)) return false;
  // "+OK" must stand alone or be followed by a blank; the text after that blank is the reply.
  // "+OKAY" counts as malformed and ends the session.
  if (line.compare(0, 3, "+OK") == 0 && (line.size() == 3 || line[3] == ' ')) {
    if (reply) *reply = line.size() > 4 ? line.substr(4) : std::string();
    return true;
  }
  if (line.compare(0, 4, "-ERR") == 0 && (line.size() == 4 || line[4] == ' ')) {
    return fail("The POP3 server answered: " + shownReply(line), false);
  }
  return fail("The POP3 server sent a malformed reply: " + shownReply(line), true);
}

bool Pop3Session::command(const std::string& line, std::string* reply) {
  if (broken_ || !conn_) return fail(error_.empty() ? "The POP3 session is closed" : error_, true);
  // Every command goes out with CR LF; a failed send is fatal, as the stream position is no longer
  // known.
  if (!conn_->sendAll(line + "\r\n"))
    return fail("The connection to the POP3 server was lost", true);
  return readStatus(reply);
}

bool Pop3Session::startTls() {
  // With TLS off no CAPA is sent. A "-ERR" answer to CAPA leaves STLS unoffered; a broken
  // connection ends here.
  if (settings_.tls == TlsMode::Off) return true;
  bool offered = false;
  if (command("CAPA")) {
    for (std::string line;;) {
      if (!readLine(line, settings_.maxLineBytes)) return false;
      if (line == ".") break;
      // The capability list ends at a line holding only "."; STLS is seen only as a whole line, in
      // any case.
      offered = offered || strcasecmp(line.c_str(), "STLS") == 0;
    }
  } else if (broken_) {
    return false;
  }
  if (!offered) {
    // TRY goes on in plain text when STLS is not offered; ON refuses.
    if (settings_.tls == TlsMode::Try) return true;
    return fail("The POP3 server does not offer STLS", true);
  }
  // Even a "-ERR" answer to STLS ends the session rather than continuing unencrypted.
  if (!command("STLS")) return fail(error_, true);
  if (conn_->pos != conn_->buffer.size()) {
    // Bytes after the STLS answer would be injected into the TLS session's plaintext.
    return fail("The POP3 server sent data after its STLS answer", true);
  }
  // Plain-text state is emptied; from here every byte goes through the TLS session.
  conn_->buffer.clear();
  conn_->pos = 0;
  conn_->scanned = 0;
  Connection& c = *conn_;
  c.ctx = SSL_CTX_new(TLS_client_method());
  if (!c.ctx || !socketMethod()) return fail("TLS: " + sslReason(), true);
  // TLS 1.2 is the lowest version accepted.
  SSL_CTX_set_min_proto_version(c.ctx, TLS1_2_VERSION);
  // EMAILCAFILE when set, else OpenSSL's default certificate locations.
  const bool loaded = settings_.caFile.empty() ? SSL_CTX_set_default_verify_paths(c.ctx) == 1
                                               : SSL_CTX_load_verify_locations(
                                                     c.ctx, settings_.caFile.c_str(), nullptr) == 1;
  if (!loaded)
    return fail("TLS: the certificate authorities could not be loaded: " + sslReason(), true);
  // The handshake fails unless the server's chain verifies against those authorities.
  SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
  c.ssl = SSL_new(c.ctx);
  BIO* bio = c.ssl ? BIO_new(socketMethod()) : nullptr;
  if (!bio) return fail("TLS: " + sslReason(), true);
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(c.fd)));
  // One BIO serves both directions and is owned by the SSL object from here on.
  SSL_set_bio(c.ssl, bio, bio);
  X509_VERIFY_PARAM* param = SSL_get0_param(c.ssl);
  // A wildcard must stand for a whole label: "*.x.org" can match, "f*.x.org" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP literal is checked against the certificate's IP addresses. A name is sent as SNI and
  // checked against the certificate's names.
  const bool named = isIpLiteral(settings_.host)
                         ? X509_VERIFY_PARAM_set1_ip_asc(param, settings_.host.c_str()) == 1
                         : (SSL_set_tlsext_host_name(c.ssl, settings_.host.c_str()),
                            X509_VERIFY_PARAM_set1_host(param, settings_.host.c_str(), 0) == 1);
  if (!named) return fail("TLS: bad server name", true);
  if (SSL_connect(c.ssl) != 1) {
    // A failed verification is reported in its own words, for example an expired or unknown
    // certificate; otherwise the queued OpenSSL error is used.
    const long vr = SSL_get_verify_result(c.ssl);
    return fail(
        "TLS: " + (vr != X509_V_OK ? std::string(X509_verify_cert_error_string(vr)) : sslReason()),
        true);
  }
  return true;
}

bool Pop3Session::login() {
  if (hasLineBreakOrNul(settings_.user) || hasLineBreakOrNul(settings_.password)) {
    return fail("The POP3 user name or password holds a line break", true);
  }
  // PASS is sent only when USER was accepted; any refusal here ends the session, with the server's
  // answer kept in the message.
  if (!command("USER " + settings_.user) || !command("PASS " + settings_.password)) {
    return fail("POP3 log-in failed: " + error_, true);
  }
  return true;
}

namespace {

// "a b" and maybe more after a blank: two decimal numbers.
bool twoNumbers(const std::string& reply, uint64_t& a, uint64_t& b) {
  // "3 1200" gives 3 and 1200, and trailing text after a blank is allowed. "3", "3x 5" and "3  5"
  // are refused. Each number stops at 18 digits, so it cannot overflow uint64_t; a longer one
  // fails as it is not followed by a blank.
  size_t i = 0;
  auto number = [&](uint64_t& out) {
    const size_t start = i;
    out = 0;
    while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && i - start < 18) {
      out = out * 10 + static_cast<uint64_t>(reply[i++] - '0');
    }
    return i > start && (i == reply.size() || reply[i] == ' ');
  };
  if (!number(a)) return false;
  // Steps over the blank after the first number.
  ++i;
  return i <= reply.size() && number(b);
}

}  // namespace

bool Pop3Session::stat(int& count, uint64_t& totalBytes) {
  std::string reply;
  if (!command("STAT", &reply)) return false;
  uint64_t n = 0;
  // More than 10^9 messages is refused, so the count fits an int.
  if (!twoNumbers(reply, n, totalBytes) || n > 1000000000) {
    return fail("The POP3 server sent a malformed STAT reply: " + shownReply(reply), true);
  }
  count = static_cast<int>(n);
  return true;
}

bool Pop3Session::retrieve(int n, std::string& message) {
  message.clear();
  if (n < 1) return fail("There is no message " + std::to_string(n), false);
  const std::string number = std::to_string(n);
  std::string reply;
  // LIST first gives the size, so an oversized message is refused before RETR downloads anything,
  // and the session stays usable.
  if (!command("LIST " + number, &reply)) return false;
  uint64_t listed = 0, size = 0;
  // The server must answer for the message asked about: "LIST 4" answered "5 300" is malformed.
  if (!twoNumbers(reply, listed, size) || listed != static_cast<uint64_t>(n)) {
    return fail("The POP3 server sent a malformed LIST reply: " + shownReply(reply), true);
  }
  if (size > settings_.maxMessageBytes) {
    return fail("Message " + number + " is larger than " +
                    std::to_string(settings_.maxMessageBytes) + " bytes",
                false);
  }
  if (!command("RETR " + number)) return false;
  for (std::string line;;) {
    // A message line is bounded by what is left of the message's size, not by the
    // command line limit: a mail with a long line (minified HTML, unwrapped base64) is
    // read like any other instead of breaking every session that meets it.
    const size_t left =
        settings_.maxMessageBytes - std::min(message.size(), settings_.maxMessageBytes);
    if (!readLine(line, left + 1, true)) {
      message.clear();
      return false;
    }
    // A line holding only "." ends the message.
    if (line == ".") return true;
    const size_t skip = !line.empty() && line.front() == '.' ? 1 : 0;  // dot-stuffing undone
    // Counts the CR LF added and the dot removed. Running over in the middle of a message is
    // fatal, since the rest of it is still unread on the connection.
    if (message.size() + line.size() + 2 - skip > settings_.maxMessageBytes) {
      message.clear();
      return fail("Message " + number + " is larger than " +
                      std::to_string(settings_.maxMessageBytes) + " bytes",
                  true);
    }
    message.append(line, skip).append("\r\n");
  }
}

// A reply "2 abc123" gives "abc123" for message 2.
bool Pop3Session::uniqueId(int n, std::string& uid) {
  uid.clear();
  if (n < 1) return fail("There is no message " + std::to_string(n), false);
  const std::string number = std::to_string(n);
  std::string reply;
  if (!command("UIDL " + number, &reply)) return false;
  const size_t blank = reply.find(' ');
  const std::string_view id =
      blank == std::string::npos ? std::string_view() : std::string_view(reply).substr(blank + 1);
  // The reply must start with the same message number, and the ID must be 1 to 70 printable ASCII
  // bytes without blanks.
  const bool wellFormed =
      blank != std::string::npos && reply.compare(0, blank, number) == 0 && !id.empty() &&
      id.size() <= 70 &&
      std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7f; });
  if (!wellFormed) {
    return fail("The POP3 server sent a malformed UIDL reply: " + shownReply(reply), true);
  }
  uid = std::string(id);
  return true;
}

bool Pop3Session::markDeleted(int n) {
  if (n < 1) return fail("There is no message " + std::to_string(n), false);
  // DELE only marks the message; the server removes it when QUIT ends the session.
  return command("DELE " + std::to_string(n));
}

// The connection is dropped whatever the answer, and `broken_` makes usable() false. After a clean
// QUIT, error_ tells later calls that the session is closed; otherwise it keeps the failure.
bool Pop3Session::quit() {
  const bool ok = command("QUIT");
  conn_.reset();
  broken_ = true;
  if (ok) error_ = "The POP3 session is closed";
  return ok;
}

}  // namespace vlt::mail
