/*
 * Provides the TCP and Unix-socket transport under the MySQL packet layer, with optional TLS
 * through an OpenSSL loaded at run time. open connects a Unix socket for a path, or otherwise
 * resolves an IPv4 address and connects non-blocking; it waits in awaitServer and then switches
 * the socket to blocking for read and write. startTLS, called on an open socket, builds a context
 * and a custom BIO that sends with MSG_NOSIGNAL on the same descriptor. It sets tls_ only after
 * the handshake and certificate checks pass, and read, write and pending then go through SSL.
 * Failures set the error number and text and return a negative value or false.
 */
#include "uMysqlVio.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "uMysqlErrors.h"

namespace kestrix::dm {

namespace {

// OpenSSL is loaded on the first TLS connection only: most sessions never use it, and
// loading and relocating libssl and libcrypto costs about a millisecond at every
// start of a program that connects. The functions come from the loaded library by name.
#define KX_TLS_FUNCTIONS(X)             \
  X(SSL_read)                           \
  X(SSL_write)                          \
  X(SSL_get_error)                      \
  X(SSL_pending)                        \
  X(SSL_peek)                           \
  X(SSL_CTX_new)                        \
  X(SSL_CTX_free)                       \
  X(SSL_CTX_ctrl)                       \
  X(SSL_CTX_use_certificate_chain_file) \
  X(SSL_CTX_use_PrivateKey_file)        \
  X(SSL_CTX_load_verify_locations)      \
  X(SSL_CTX_set_verify)                 \
  X(SSL_new)                            \
  X(SSL_free)                           \
  X(SSL_set_bio)                        \
  X(SSL_get0_param)                     \
  X(SSL_ctrl)                           \
  X(SSL_connect)                        \
  X(SSL_get_verify_result)              \
  X(SSL_get1_peer_certificate)          \
  X(TLS_client_method)                  \
  X(BIO_clear_flags)                    \
  X(BIO_set_flags)                      \
  X(BIO_get_data)                       \
  X(BIO_set_data)                       \
  X(BIO_set_init)                       \
  X(BIO_new)                            \
  X(BIO_get_new_index)                  \
  X(BIO_meth_new)                       \
  X(BIO_meth_set_write)                 \
  X(BIO_meth_set_read)                  \
  X(BIO_meth_set_ctrl)                  \
  X(BIO_meth_set_create)                \
  X(ERR_clear_error)                    \
  X(ERR_get_error)                      \
  X(ERR_error_string_n)                 \
  X(X509_VERIFY_PARAM_set_hostflags)    \
  X(X509_VERIFY_PARAM_set1_ip_asc)      \
  X(X509_VERIFY_PARAM_set1_host)        \
  X(X509_cmp_current_time)              \
  X(X509_get0_notBefore)                \
  X(X509_get0_notAfter)                 \
  X(X509_free)                          \
  X(X509_verify_cert_error_string)

// One member per listed function, typed from the OpenSSL header declaration, so calls through it
// are checked like direct calls.
struct TlsApi {
#define KX_TLS_POINTER(f) decltype(&::f) f = nullptr;
  KX_TLS_FUNCTIONS(KX_TLS_POINTER)
#undef KX_TLS_POINTER
};

constexpr const char* kTlsLibrary = "libssl.so.3";

// The loaded functions, or null when the library or one of them is missing.
const TlsApi* tlsApi() {
  // A function-local static runs the lambda once, even when first calls race, so every later call
  // returns the same result, including a cached null after a failed load.
  static const TlsApi* const api = []() -> const TlsApi* {
    // RTLD_NODELETE keeps the library mapped for the life of the process, so the pointers stored
    // in loaded never dangle.
    void* lib = dlopen(kTlsLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return nullptr;
    static TlsApi loaded;
    bool complete = true;
#define KX_TLS_LOAD(f)                                             \
  loaded.f = reinterpret_cast<decltype(loaded.f)>(dlsym(lib, #f)); \
  complete = complete && loaded.f != nullptr;
    KX_TLS_FUNCTIONS(KX_TLS_LOAD)
#undef KX_TLS_LOAD
    return complete ? &loaded : nullptr;
  }();
  return api;
}

// Only reached once startTLS found the library.
const TlsApi& ossl() { return *tlsApi(); }

}  // namespace

// Text longer than kMaxErrorText is cut to that length.
void TMysqlVio::setError(uint32_t number, std::string text) {
  errorNumber_ = number;
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  errorText_ = std::move(text);
}

namespace {

constexpr int kKeepAliveIdle = 30;
constexpr int kKeepAliveInterval = 10;
constexpr int kKeepAliveCount = 6;
constexpr unsigned kUserTimeoutMs = 120000;

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE on a peer
// that went away; a library must not kill its host, so we send with MSG_NOSIGNAL.
int bioWrite(BIO* bio, const char* data, int len) {
  // Retry flags left from an earlier call would make OpenSSL retry a write that failed for good,
  // so they are cleared first.
  ossl().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  // startTLS stores the descriptor itself in the BIO's data pointer; no object is owned.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(ossl().BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // Only EAGAIN/EWOULDBLOCK set the retry flags; SSL_get_error then reports WANT_WRITE rather
    // than a fatal error.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      ossl().BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return -1;
  }
}

int bioRead(BIO* bio, char* data, int len) {
  ossl().BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(ossl().BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::recv(fd, data, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // Same rule as bioWrite: a would-block read surfaces as WANT_READ, which pending relies on
    // while the socket is non-blocking.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      ossl().BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    return -1;
  }
}

// Flush reports success because send has already handed the bytes to the kernel; every other
// control command is answered with 0.
long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Without the init flag OpenSSL refuses to read or write through the BIO.
int bioCreate(BIO* bio) {
  ossl().BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    // A fresh type index marked as source/sink; creation happens once, and a null result makes
    // startTLS fail.
    BIO_METHOD* m =
        ossl().BIO_meth_new(ossl().BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kestrix socket");
    if (m) {
      ossl().BIO_meth_set_write(m, bioWrite);
      ossl().BIO_meth_set_read(m, bioRead);
      ossl().BIO_meth_set_ctrl(m, bioCtrl);
      ossl().BIO_meth_set_create(m, bioCreate);
    }
    return m;
  }();
  return method;
}

std::string sslReason() {
  // ERR_get_error takes the oldest queued error; the rest of the queue is cleared so it cannot be
  // blamed on a later call.
  const unsigned long e = ossl().ERR_get_error();
  ossl().ERR_clear_error();
  if (e == 0) return "TLS handshake failed";
  char buf[160];
  ossl().ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

bool isIpLiteral(const std::string& host) {
  in_addr a4;
  in6_addr a6;
  // Decides whether startTLS matches the certificate by IP address or by DNS name.
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Probes after 30 s of silence, every 10 s, 6 unanswered ones end the connection; a
// server that stops acknowledging what we sent is given up after 2 minutes. A live
// server acknowledges probes however long its statement runs.
void setKeepAlive(int fd) {
  // The option values are taken from local variables because setsockopt needs their addresses.
  const int one = 1, idle = kKeepAliveIdle, interval = kKeepAliveInterval, count = kKeepAliveCount;
  const unsigned userTimeout = kUserTimeoutMs;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// Waits up to the read timeout for the socket to become readable; false (ETIMEDOUT
// in err) when nothing came.
bool awaitReadable(int fd, uint32_t seconds, int& err) {
  pollfd p{fd, POLLIN, 0};
  // The clamp keeps the product within int: 3,000,000 s becomes 2,000,000 s, which is
  // 2,000,000,000 ms.
  const int ms = static_cast<int>(std::min<uint32_t>(seconds, 2000000) * 1000);
  int rc;
  do {
    rc = ::poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc > 0) return true;
  // poll returning 0 means the wait ran out, so ETIMEDOUT is reported in place of errno.
  err = rc == 0 ? ETIMEDOUT : errno;
  return false;
}

bool setBlocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  // Only O_NONBLOCK changes; the other status flags are written back as they were.
  return fcntl(fd, F_SETFL, on ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

}  // namespace

// The deleters call through the loaded library. ssl is declared after ctx, so it is destroyed
// first.
struct TMysqlTcpVio::Tls {
  struct CtxFree {
    void operator()(SSL_CTX* c) const { ossl().SSL_CTX_free(c); }
  };
  struct SslFree {
    void operator()(SSL* s) const { ossl().SSL_free(s); }
  };
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  std::unique_ptr<SSL, SslFree> ssl;
};

TMysqlTcpVio::TMysqlTcpVio() = default;
// Closing here releases TLS state and the socket whenever the transport is destroyed.
TMysqlTcpVio::~TMysqlTcpVio() { close(); }

namespace {

// Dotted IPv4 address or the first IPv4 address of the name; 0 or the resolver's code.
int resolveIPv4(const std::string& host, in_addr& out) {
  // A dotted address is parsed without a resolver lookup.
  if (inet_pton(AF_INET, host.c_str(), &out) == 1) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) return rc;
  // Only the first result is used.
  out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return 0;
}

// Waits for the connect to finish and, with a timeout, for the server's first
// bytes; 0 or the socket error (ETIMEDOUT when nothing came in time).
int awaitServer(int fd, uint32_t timeoutSeconds) {
  // Without a timeout only the connect itself is awaited, so that a refused
  // connection is reported here and not as a lost read later.
  pollfd p{fd, static_cast<short>(timeoutSeconds ? POLLIN : POLLOUT), 0};
  // With no timeout, -1 makes poll wait indefinitely for the connect to complete.
  const int ms =
      timeoutSeconds ? static_cast<int>(std::min<uint32_t>(timeoutSeconds, 2000000) * 1000) : -1;
  int rc;
  do {
    rc = ::poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return ETIMEDOUT;
  if (rc < 0) return errno;
  int soError = 0;
  socklen_t len = sizeof soError;
  // After poll wakes, SO_ERROR holds the outcome of the non-blocking connect, for example
  // ECONNREFUSED; 0 means connected.
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
  return soError;
}

}  // namespace

namespace {

// The peer is this machine: zlib on both ends of such a connection buys nothing.
bool isLoopbackPeer(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  if (peer.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&a.sin6_addr);
  }
  return false;
}

}  // namespace

int TMysqlTcpVio::openUnix(const std::string& path, uint32_t timeoutSeconds) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL, so a length equal to sun_path's size is
  // already too long.
  if (path.size() >= sizeof addr.sun_path) {
    setError(CR_CONNECTION_ERROR,
             formatClientError(CR_CONNECTION_ERROR, path.c_str(), ENAMETOOLONG));
    return -6;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  // The socket is non-blocking so that connect returns at once and awaitServer applies the
  // timeout.
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    setError(CR_SOCKET_CREATE_ERROR, formatClientError(CR_SOCKET_CREATE_ERROR, errno));
    return -8;
  }
  auto fail = [&](int err, int result) {
    setError(CR_CONNECTION_ERROR, formatClientError(CR_CONNECTION_ERROR, path.c_str(), err));
    ::close(fd_);
    fd_ = -1;
    return result;
  };
  // A Unix socket whose listen queue is full can also report EAGAIN; it is treated as pending.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
      errno != EINPROGRESS && errno != EAGAIN) {
    return fail(errno, -6);
  }
  if (const int err = awaitServer(fd_, timeoutSeconds); err != 0) return fail(err, -7);
  if (!setBlocking(fd_, true)) return fail(errno, -7);
  local_ = true;
  clearError();
  return 0;
}

int TMysqlTcpVio::open(const std::string& hostIn, uint32_t port, uint32_t timeoutSeconds) {
  // A second open without close leaves the current socket untouched.
  if (fd_ >= 0) return -20;
  local_ = false;
  // A host that starts with '/' names a Unix socket path.
  if (!hostIn.empty() && hostIn[0] == '/') return openUnix(hostIn, timeoutSeconds);
  const std::string host = hostIn.empty() ? "localhost" : hostIn;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 selects 3306.
  addr.sin_port = htons(static_cast<uint16_t>(port ? port : 3306));
  if (const int rc = resolveIPv4(host, addr.sin_addr); rc != 0) {
    setError(CR_UNKNOWN_HOST, formatClientError(CR_UNKNOWN_HOST, host.c_str(), rc));
    return -7;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    setError(CR_IPSOCK_ERROR, formatClientError(CR_IPSOCK_ERROR, errno));
    return -8;
  }
  auto fail = [&](int err, int result) {
    setError(CR_CONN_HOST_ERROR, formatClientError(CR_CONN_HOST_ERROR, host.c_str(), err));
    ::close(fd_);
    fd_ = -1;
    return result;
  };
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
      errno != EINPROGRESS) {
    return fail(errno, -6);
  }
  const int one = 1;
  // Requests go out at once instead of being held back by Nagle's algorithm.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setKeepAlive(fd_);
  // Both awaitServer failures and the switch to blocking close the socket through fail, so fd_ is
  // -1 after any failure.
  if (const int err = awaitServer(fd_, timeoutSeconds); err != 0) return fail(err, -7);
  if (!setBlocking(fd_, true)) return fail(errno, -7);
  // local_ is true only for a loopback peer, so remote connections keep the zlib option.
  local_ = isLoopbackPeer(fd_);
  clearError();
  return 0;
}

long TMysqlTcpVio::read(void* buf, size_t size) {
  // The poll is skipped when TLS already holds decrypted bytes: the socket may be empty even
  // though a read would succeed.
  if (readTimeout_ && !(tls_ && tls_->ssl && ossl().SSL_pending(tls_->ssl.get()) > 0) &&
      !awaitReadable(fd_, readTimeout_, lastErrno_)) {
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
  if (tls_ && tls_->ssl) {
    const int n =
        ossl().SSL_read(tls_->ssl.get(), buf, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) return n;
    const int e = ossl().SSL_get_error(tls_->ssl.get(), n);
    lastErrno_ = errno;
    ossl().ERR_clear_error();
    // A clean TLS close from the peer reads as 0, like end of stream on a plain socket.
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
  for (;;) {
    // A plain recv interrupted by a signal is retried; any other error is reported as a lost
    // server.
    const ssize_t n = ::recv(fd_, buf, size, 0);
    if (n >= 0) return n;
    lastErrno_ = errno;
    if (errno == EINTR) continue;
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
}

long TMysqlTcpVio::write(const void* buf, size_t size) {
  if (tls_ && tls_->ssl) {
    const int n =
        ossl().SSL_write(tls_->ssl.get(), buf, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) return n;
    lastErrno_ = errno;
    ossl().ERR_clear_error();
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
  for (;;) {
    const ssize_t n = ::send(fd_, buf, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    lastErrno_ = errno;
    if (errno == EINTR) continue;
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
}

TMysqlVio::Pending TMysqlTcpVio::pending() {
  if (fd_ < 0) return Pending::Closed;
  // Bytes already decrypted inside OpenSSL count as readable without consulting the socket.
  if (tls_ && tls_->ssl && ossl().SSL_pending(tls_->ssl.get()) > 0) return Pending::Readable;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return Pending::Quiet;
  // POLLRDHUP reports a peer that has shut down its side even when no error is pending.
  if (rc < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP))) return Pending::Closed;
  if (!(tls_ && tls_->ssl)) return Pending::Readable;
  // A TLS record came in: data, or a message of the TLS layer itself (a session
  // ticket) that carries none and must not make the caller wait for data. Look
  // without blocking.
  SSL* ssl = tls_->ssl.get();
  // With the socket non-blocking, SSL_peek returns WANT_READ after a record that carries no data
  // instead of waiting for the next one.
  if (!setBlocking(fd_, false)) return Pending::Readable;
  char c;
  const int n = ossl().SSL_peek(ssl, &c, 1);
  const int e = n > 0 ? SSL_ERROR_NONE : ossl().SSL_get_error(ssl, n);
  ossl().ERR_clear_error();
  if (!setBlocking(fd_, true)) return Pending::Closed;
  if (n > 0) return Pending::Readable;
  // WANT_READ means the record held no application data, so nothing is waiting; any other error
  // counts as closed.
  return e == SSL_ERROR_WANT_READ ? Pending::Quiet : Pending::Closed;
}

// Classifies the errno saved by the last read or write; transient codes mean the operation may be
// tried again.
bool TMysqlTcpVio::shouldRetry() const {
  return lastErrno_ == EINTR || lastErrno_ == EAGAIN || lastErrno_ == EWOULDBLOCK ||
         lastErrno_ == EINPROGRESS;
}

bool TMysqlTcpVio::interrupted() const { return lastErrno_ == EINTR; }

bool TMysqlTcpVio::isTLS() const { return tls_ && tls_->ssl; }

namespace {

// Peer verification is on only when a CA file or CA directory is configured.
bool verifiesChain(const TMysqlTlsSettings& s) { return !s.caFile.empty() || !s.caPath.empty(); }

// The authorities to verify against, if any; false when they do not load.
bool loadAuthorities(SSL_CTX* ctx, const TMysqlTlsSettings& s) {
  if (!verifiesChain(s)) return true;
  if (ossl().SSL_CTX_load_verify_locations(ctx, s.caFile.empty() ? nullptr : s.caFile.c_str(),
                                           s.caPath.empty() ? nullptr : s.caPath.c_str()) != 1) {
    return false;
  }
  // The handshake fails on a chain that does not verify.
  ossl().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return true;
}

// The name we dialled must be in the certificate (an IP literal as an IP SAN).
bool expectServerName(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = ossl().SSL_get0_param(ssl);
  // Wildcards must cover a whole label: a name like "*.example.com" matches, "a*.example.com" does
  // not.
  ossl().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const std::string name = host.empty() ? "localhost" : host;
  if (isIpLiteral(name)) return ossl().X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  // The name is also sent as SNI so the server can choose the matching certificate.
  ossl().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(name.c_str()));
  return ossl().X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0) == 1;
}

// Checked always: without authorities it is the only check there is.
bool inValidityPeriod(SSL* ssl) {
  X509* cert = ossl().SSL_get1_peer_certificate(ssl);
  // The certificate must have started before now and end after now; with no certificate at all the
  // check fails.
  const bool ok = cert && ossl().X509_cmp_current_time(ossl().X509_get0_notBefore(cert)) < 0 &&
                  ossl().X509_cmp_current_time(ossl().X509_get0_notAfter(cert)) > 0;
  ossl().X509_free(cert);
  return ok;
}

}  // namespace

bool TMysqlTcpVio::startTLS(const TMysqlTlsSettings& s, const std::string& host) {
  auto sslFail = [&](const std::string& why) {
    setError(CR_SSL_CONNECTION_ERROR, formatClientError(CR_SSL_CONNECTION_ERROR, why.c_str()));
    return false;
  };
  if (fd_ < 0 || tls_) return sslFail("transport not open or already under TLS");
  if (!tlsApi())
    return sslFail(std::string("the TLS library ") + kTlsLibrary + " cannot be loaded");
  ossl().ERR_clear_error();
  auto tls = std::make_unique<Tls>();
  // A context is built for each connection; on an early return the unique_ptrs free whatever was
  // created.
  tls->ctx.reset(ossl().SSL_CTX_new(ossl().TLS_client_method()));
  SSL_CTX* ctx = tls->ctx.get();
  if (!ctx || !socketMethod()) return sslFail(sslReason());
  // Protocol versions below TLS 1.2 are refused.
  ossl().SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // A client certificate is optional; one that is named must load.
  if ((!s.certFile.empty() || !s.keyFile.empty()) &&
      (ossl().SSL_CTX_use_certificate_chain_file(ctx, s.certFile.c_str()) != 1 ||
       ossl().SSL_CTX_use_PrivateKey_file(ctx, s.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)) {
    // sslReason is read before setError so the OpenSSL queue is captured while it still holds this
    // failure.
    const std::string why = sslReason();
    setError(EE_CERT_LOAD,
             formatClientError(EE_CERT_LOAD, s.certFile.c_str(), s.keyFile.c_str(), why.c_str()));
    return false;
  }
  if (!loadAuthorities(ctx, s)) return sslFail(sslReason());
  tls->ssl.reset(ossl().SSL_new(ctx));
  // No BIO is created when SSL_new failed, so the following check covers both failures.
  BIO* bio = tls->ssl ? ossl().BIO_new(socketMethod()) : nullptr;
  if (!bio) return sslFail(sslReason());
  ossl().BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  SSL* ssl = tls->ssl.get();
  // One BIO serves both directions; SSL_set_bio gives it to ssl, which frees it.
  ossl().SSL_set_bio(ssl, bio, bio);
  // The server's name is checked only when the chain is verified.
  if (verifiesChain(s) && !expectServerName(ssl, host)) return sslFail("bad server name");
  if (ossl().SSL_connect(ssl) != 1) {
    // A failed verification explains the handshake failure better than the OpenSSL error queue
    // does.
    const long vr = ossl().SSL_get_verify_result(ssl);
    return sslFail(vr != X509_V_OK ? ossl().X509_verify_cert_error_string(vr) : sslReason());
  }
  if (!inValidityPeriod(ssl)) return sslFail("server certificate outside its validity period");
  // tls_ is set only here, so after any failure the transport still reads and writes in plain
  // text.
  tls_ = std::move(tls);
  clearError();
  return true;
}

void TMysqlTcpVio::close() {
  tls_.reset();  // silently: no close_notify on a socket that may be dead
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace kestrix::dm
