// TMysqlVio: the byte transport under the packet layer, as a narrow interface so
// tests can substitute scripted or fault-injecting transports; TMysqlTcpVio is the
// real one (TCP, optionally TLS through OpenSSL). One thread at a time per object.
// Failures return -1/false and leave an error number and text on the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrix::dm {

// What the TLS layer needs: client certificate and key (PEM files, both or none),
// and the authorities that verify the server's chain (none: validity period only).
struct TMysqlTlsSettings {
  std::string certFile, keyFile, cipher, caFile, caPath;
};

class TMysqlVio {
 public:
  virtual ~TMysqlVio() = default;

  // Connects to host:port and, when timeoutSeconds is not 0, waits that long for
  // the server to send something. 0 on success; negative with 2003/2004/2005 set;
  // -20 when already open.
  virtual int open(const std::string& host, uint32_t port, uint32_t timeoutSeconds) = 0;
  // Up to `size` bytes; the count, or 0 at end of stream, or -1 on failure.
  virtual long read(void* buf, size_t size) = 0;
  // Some of `size` bytes; the count, or -1 on failure.
  virtual long write(const void* buf, size_t size) = 0;
  // Wraps the open connection in TLS 1.2+; false with the error set when it fails.
  virtual bool startTLS(const TMysqlTlsSettings& settings, const std::string& host) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual bool isTLS() const = 0;
  // The last failure was an interruption or would-block: the call may be repeated.
  virtual bool shouldRetry() const { return false; }
  virtual bool interrupted() const { return false; }
  // A read that waits longer than this for the first byte fails (0 = no limit).
  virtual void setReadTimeout(uint32_t /*seconds*/) {}
  // The open connection stays on this machine (a Unix-domain socket or a loopback
  // address), where compression is pure cost.
  virtual bool isLocal() const { return false; }

  // Whether the peer has said something, looked at without blocking and without
  // consuming it: nothing (Quiet), bytes to read (Readable), or the connection is
  // closed or reset (Closed). A transport that cannot tell says Quiet.
  enum class Pending { Quiet, Readable, Closed };
  virtual Pending pending() { return isOpen() ? Pending::Quiet : Pending::Closed; }

  uint32_t errorNumber() const { return errorNumber_; }
  const std::string& errorText() const { return errorText_; }

 protected:
  void setError(uint32_t number, std::string text);
  void clearError() { setError(0, {}); }

 private:
  uint32_t errorNumber_ = 0;
  std::string errorText_;
};

// TCP with connect timeout, TCP_NODELAY and keep-alive with short probe intervals (a
// dead peer or network is noticed within about two minutes, however long a statement
// runs), or a Unix-domain socket when the host is an absolute path (see uMysqlHost.h);
// an optional read timeout; TLS over it on request.
class TMysqlTcpVio final : public TMysqlVio {
 public:
  TMysqlTcpVio();
  ~TMysqlTcpVio() override;
  TMysqlTcpVio(const TMysqlTcpVio&) = delete;
  TMysqlTcpVio& operator=(const TMysqlTcpVio&) = delete;

  int open(const std::string& host, uint32_t port, uint32_t timeoutSeconds) override;
  long read(void* buf, size_t size) override;
  long write(const void* buf, size_t size) override;
  bool startTLS(const TMysqlTlsSettings& settings, const std::string& host) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  bool isTLS() const override;
  bool shouldRetry() const override;
  bool interrupted() const override;
  void setReadTimeout(uint32_t seconds) override { readTimeout_ = seconds; }
  Pending pending() override;
  bool isLocal() const override { return fd_ >= 0 && local_; }
  int socketHandle() const { return fd_; }

 private:
  int openUnix(const std::string& path, uint32_t timeoutSeconds);
  struct Tls;
  int fd_ = -1;
  int lastErrno_ = 0;
  uint32_t readTimeout_ = 0;
  bool local_ = false;
  std::unique_ptr<Tls> tls_;
};

}  // namespace kestrix::dm
