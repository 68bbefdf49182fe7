#include "uMysqlVio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "uMysqlErrors.h"

namespace kestrix::dm {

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
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  for (;;) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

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

long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kestrix socket");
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

std::string sslReason() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "TLS handshake failed";
  char buf[160];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

bool isIpLiteral(const std::string& host) {
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Probes after 30 s of silence, every 10 s, 6 unanswered ones end the connection; a
// server that stops acknowledging what we sent is given up after 2 minutes. A live
// server acknowledges probes however long its statement runs.
void setKeepAlive(int fd) {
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
  const int ms = static_cast<int>(std::min<uint32_t>(seconds, 2000000) * 1000);
  int rc;
  do {
    rc = ::poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc > 0) return true;
  err = rc == 0 ? ETIMEDOUT : errno;
  return false;
}

bool setBlocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, on ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

}  // namespace

struct TMysqlTcpVio::Tls {
  struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
  };
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  std::unique_ptr<SSL, SslFree> ssl;
};

TMysqlTcpVio::TMysqlTcpVio() = default;
TMysqlTcpVio::~TMysqlTcpVio() { close(); }

namespace {

// Dotted IPv4 address or the first IPv4 address of the name; 0 or the resolver's code.
int resolveIPv4(const std::string& host, in_addr& out) {
  if (inet_pton(AF_INET, host.c_str(), &out) == 1) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) return rc;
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
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
  return soError;
}

}  // namespace

int TMysqlTcpVio::open(const std::string& hostIn, uint32_t port, uint32_t timeoutSeconds) {
  if (fd_ >= 0) return -20;
  const std::string host = hostIn.empty() ? "localhost" : hostIn;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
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
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setKeepAlive(fd_);
  if (const int err = awaitServer(fd_, timeoutSeconds); err != 0) return fail(err, -7);
  if (!setBlocking(fd_, true)) return fail(errno, -7);
  clearError();
  return 0;
}

long TMysqlTcpVio::read(void* buf, size_t size) {
  if (readTimeout_ && !(tls_ && tls_->ssl && SSL_pending(tls_->ssl.get()) > 0) &&
      !awaitReadable(fd_, readTimeout_, lastErrno_)) {
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
  if (tls_ && tls_->ssl) {
    const int n = SSL_read(tls_->ssl.get(), buf, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) return n;
    const int e = SSL_get_error(tls_->ssl.get(), n);
    lastErrno_ = errno;
    ERR_clear_error();
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return -1;
  }
  for (;;) {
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
        SSL_write(tls_->ssl.get(), buf, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) return n;
    lastErrno_ = errno;
    ERR_clear_error();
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
  if (tls_ && tls_->ssl && SSL_pending(tls_->ssl.get()) > 0) return Pending::Readable;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return Pending::Quiet;
  if (rc < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP))) return Pending::Closed;
  return Pending::Readable;
}

bool TMysqlTcpVio::shouldRetry() const {
  return lastErrno_ == EINTR || lastErrno_ == EAGAIN || lastErrno_ == EWOULDBLOCK ||
         lastErrno_ == EINPROGRESS;
}

bool TMysqlTcpVio::interrupted() const { return lastErrno_ == EINTR; }

bool TMysqlTcpVio::isTLS() const { return tls_ && tls_->ssl; }

namespace {

bool verifiesChain(const TMysqlTlsSettings& s) { return !s.caFile.empty() || !s.caPath.empty(); }

// The authorities to verify against, if any; false when they do not load.
bool loadAuthorities(SSL_CTX* ctx, const TMysqlTlsSettings& s) {
  if (!verifiesChain(s)) return true;
  if (SSL_CTX_load_verify_locations(ctx, s.caFile.empty() ? nullptr : s.caFile.c_str(),
                                    s.caPath.empty() ? nullptr : s.caPath.c_str()) != 1) {
    return false;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return true;
}

// The name we dialled must be in the certificate (an IP literal as an IP SAN).
bool expectServerName(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const std::string name = host.empty() ? "localhost" : host;
  if (isIpLiteral(name)) return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  SSL_set_tlsext_host_name(ssl, name.c_str());
  return X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0) == 1;
}

// Checked always: without authorities it is the only check there is.
bool inValidityPeriod(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  const bool ok = cert && X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
                  X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
  X509_free(cert);
  return ok;
}

}  // namespace

bool TMysqlTcpVio::startTLS(const TMysqlTlsSettings& s, const std::string& host) {
  auto sslFail = [&](const std::string& why) {
    setError(CR_SSL_CONNECTION_ERROR, formatClientError(CR_SSL_CONNECTION_ERROR, why.c_str()));
    return false;
  };
  if (fd_ < 0 || tls_) return sslFail("transport not open or already under TLS");
  ERR_clear_error();
  auto tls = std::make_unique<Tls>();
  tls->ctx.reset(SSL_CTX_new(TLS_client_method()));
  SSL_CTX* ctx = tls->ctx.get();
  if (!ctx || !socketMethod()) return sslFail(sslReason());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A client certificate is optional; one that is named must load.
  if ((!s.certFile.empty() || !s.keyFile.empty()) &&
      (SSL_CTX_use_certificate_chain_file(ctx, s.certFile.c_str()) != 1 ||
       SSL_CTX_use_PrivateKey_file(ctx, s.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)) {
    const std::string why = sslReason();
    setError(EE_CERT_LOAD,
             formatClientError(EE_CERT_LOAD, s.certFile.c_str(), s.keyFile.c_str(), why.c_str()));
    return false;
  }
  if (!loadAuthorities(ctx, s)) return sslFail(sslReason());
  tls->ssl.reset(SSL_new(ctx));
  BIO* bio = tls->ssl ? BIO_new(socketMethod()) : nullptr;
  if (!bio) return sslFail(sslReason());
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  SSL* ssl = tls->ssl.get();
  SSL_set_bio(ssl, bio, bio);
  if (verifiesChain(s) && !expectServerName(ssl, host)) return sslFail("bad server name");
  if (SSL_connect(ssl) != 1) {
    const long vr = SSL_get_verify_result(ssl);
    return sslFail(vr != X509_V_OK ? X509_verify_cert_error_string(vr) : sslReason());
  }
  if (!inValidityPeriod(ssl)) return sslFail("server certificate outside its validity period");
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
