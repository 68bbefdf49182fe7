// TMysqlNet: MySQL packet framing over a TMysqlVio: 4-byte headers with sequence
// numbers, optional zlib compression, a read-ahead receive buffer, and the last
// error of the session. Also the bounds-checked wire codec (TWireReader).
// One thread at a time per object; failures return -1/false with the error set.
// Payloads handed out are bounded views (length given), not NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uMysqlVio.h"

namespace kestrix::dm {

// Reads little-endian fields from one packet's payload. Every read checks the
// bounds first; a failed read returns false and consumes nothing.
class TWireReader {
 public:
  TWireReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  explicit TWireReader(std::string_view s)
      : TWireReader(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}

  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  const uint8_t* position() const { return p_; }

  bool u8(uint8_t& v) {
    if (p_ == end_) return false;
    v = *p_++;
    return true;
  }
  // 1..8 byte little-endian unsigned number.
  bool uint(size_t bytes, uint64_t& v) {
    if (remaining() < bytes || bytes > 8) return false;
    v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t{p_[i]} << (8 * i);
    p_ += bytes;
    return true;
  }
  bool skip(size_t n) {
    if (remaining() < n) return false;
    p_ += n;
    return true;
  }
  bool bytes(size_t n, std::string_view& out) {
    if (remaining() < n) return false;
    out = {reinterpret_cast<const char*>(p_), n};
    p_ += n;
    return true;
  }
  // Text up to a NUL (consumed, not part of the result); false without a NUL.
  bool nulString(std::string_view& out) {
    if (p_ == end_) return false;
    const void* nul = std::memchr(p_, 0, remaining());
    if (!nul) return false;
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p_);
    out = {reinterpret_cast<const char*>(p_), n};
    p_ += n + 1;
    return true;
  }
  // Length-coded number: <=250 itself, 251 NULL, 252/253/254 + 2/3/8 bytes; 255 is invalid.
  bool lengthCoded(uint64_t& v, bool& isNull) {
    if (p_ == end_) return false;
    const uint8_t first = *p_;
    isNull = false;
    if (first <= 250) {
      v = first;
      ++p_;
      return true;
    }
    if (first == 251) {
      isNull = true;
      v = 0;
      ++p_;
      return true;
    }
    if (first == 255) return false;
    const size_t n = first == 252 ? 2 : first == 253 ? 3 : 8;
    if (remaining() < n + 1) return false;
    ++p_;
    return uint(n, v);
  }
  // A length-coded number where a count or a length stands: the NULL marker is malformed.
  bool count(uint64_t& v) {
    const uint8_t* start = p_;
    bool isNull = false;
    if (!lengthCoded(v, isNull)) return false;
    if (isNull) p_ = start;
    return !isNull;
  }
  // A length-coded string that may not be NULL.
  bool text(std::string_view& out) {
    bool isNull = false;
    const uint8_t* start = p_;
    if (!lengthCodedString(out, isNull)) return false;
    if (isNull) p_ = start;
    return !isNull;
  }
  // Length-coded string whose bytes lie inside the packet; NULL gives isNull.
  bool lengthCodedString(std::string_view& out, bool& isNull) {
    const uint8_t* start = p_;
    uint64_t n = 0;
    if (!lengthCoded(n, isNull)) return false;
    if (isNull) {
      out = {};
      return true;
    }
    if (n > remaining()) {
      p_ = start;
      return false;
    }
    out = {reinterpret_cast<const char*>(p_), static_cast<size_t>(n)};
    p_ += n;
    return true;
  }
  std::string_view rest() {
    std::string_view r(reinterpret_cast<const char*>(p_), remaining());
    p_ = end_;
    return r;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Appends a little-endian number of `bytes` bytes.
inline void putUint(std::string& out, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Largest payload a packet may carry (16 MiB - 1 marks a split packet, which we
// neither send nor join).
inline constexpr size_t kMaxPacketLength = 0xFFFFFE;
inline constexpr size_t kNetBufferSize = 8192;
// Raw bytes are read ahead in chunks of up to this size: a large result then costs
// a few thousand reads instead of one or two per row.
inline constexpr size_t kReadAheadSize = 65536;

class TMysqlNet {
 public:
  // Takes over the transport (a TMysqlTcpVio when null).
  explicit TMysqlNet(std::unique_ptr<TMysqlVio> vio);
  ~TMysqlNet();
  TMysqlNet(const TMysqlNet&) = delete;
  TMysqlNet& operator=(const TMysqlNet&) = delete;

  // Opens the transport (nothing when already open); 0 or the transport's negative code.
  int open(const std::string& host, uint32_t port, uint32_t timeoutSeconds);
  bool isOpen() const { return vio_->isOpen(); }
  // Closes the transport and frees the buffers.
  void close();
  bool startTLS(const TMysqlTlsSettings& settings, const std::string& host);
  TMysqlVio& vio() { return *vio_; }

  // Buffers one packet (header + payload); false with 1153 for 16 MiB - 1 or more.
  bool writePacket(const void* data, size_t length);
  // Buffers command byte + argument as one packet and flushes.
  bool writeCommand(uint8_t command, const void* arg, size_t length);
  // Sends everything buffered; false when the transport failed.
  bool flush();
  // Bytes the transport has accepted since the layer opened.
  uint64_t bytesWritten() const { return bytesWritten_; }

  // One packet: payload length, or -1 (wrong sequence number, transport failure,
  // 1153 for 16 MiB or more, bad compressed data). `payload` stays valid until the
  // next read.
  long readPacket(const uint8_t*& payload);
  // readPacket plus error decoding: -1 for an error reply (server's number, SQL
  // state and text set) and for a failed or empty read (2013/2020 set, transport
  // closed); else the payload length.
  long readReply(const uint8_t*& payload);

  // A new command: numbering starts again (under compression the inner packets of
  // the next reply are numbered from its first block's number).
  void resetSequence() {
    seq_ = 0;
    innerSync_ = innerOutSync_ = true;
  }
  // Bytes received but not yet handed out: an earlier reply was longer than it said.
  bool hasUnread() const { return in_.unread() > 0 || plain_.unread() > 0; }
  void setCompression(bool on) { compress_ = on; }
  bool compression() const { return compress_; }
  // Error replies carry "#" + SQL state in the 4.1 protocol.
  void setProtocol41(bool on) { protocol41_ = on; }
  uint8_t protocolVersion() const { return protocolVersion_; }
  void setProtocolVersion(uint8_t v) { protocolVersion_ = v; }
  // After a stored result: the decompression buffer returns to 8 KiB, a receive
  // buffer grown beyond 1 MiB to the read-ahead size once a result did not need it.
  void shrinkBuffer();
  // Size of the buffer packets are read into (for tests of the growth rules).
  size_t bufferSize() const;

  uint32_t errorNumber() const { return errorNumber_; }
  const std::string& errorMessage() const { return errorMessage_; }
  const std::string& sqlState() const { return sqlState_; }
  void setError(uint32_t number, std::string text, std::string_view sqlState = "HY000");
  // Sets a client error with its table text (no arguments).
  void setClientError(uint32_t number);
  void clearError();

 private:
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    size_t cap = 0, pos = 0, end = 0;
    size_t unread() const { return end - pos; }
    void reset(size_t size);
    bool makeRoom(size_t n);  // n bytes from pos fit; false when too large
  };
  // Buffers header + prefix + payload as one packet; flushes once a chunk is full.
  bool bufferPacket(std::string_view prefix, const void* data, size_t length);
  bool fill(size_t n);  // at least n unread bytes in in_
  bool checkSequence(uint8_t s);
  bool checkInnerSequence(uint8_t s);
  bool readCompressedBlock();
  bool writeOut(const uint8_t* data, size_t len);
  bool writeRaw(const uint8_t* data, size_t len);
  bool failRead(uint32_t number);
  // zlib's streams, made once per session and reset for each block: setting one up
  // costs some 300 KiB of heap, which would otherwise come and go with every statement.
  struct ZStreams;
  bool deflateBlock(const uint8_t* src, size_t len, uint8_t* dst, size_t& dstLen);
  bool inflateBlock(const uint8_t* src, size_t len, uint8_t* dst, size_t dstLen);

  std::unique_ptr<TMysqlVio> vio_;
  Buffer in_;     // bytes as received
  Buffer plain_;  // decompressed stream (compression only)
  std::string out_;
  std::string zbuf_;
  std::unique_ptr<ZStreams> z_;
  uint64_t bytesWritten_ = 0;
  size_t peakPacket_ = 0;  // largest packet read since the last shrinkBuffer
  uint8_t seq_ = 0;
  // Under compression the packets inside the blocks are numbered as well: from the
  // number of the block a message starts in, one up per packet, in both directions.
  uint8_t innerSeq_ = 0;      // next inner number expected
  bool innerSync_ = true;     // the next compressed read starts a reply
  uint8_t innerOut_ = 0;      // next inner number written
  bool innerOutSync_ = true;  // the next write starts a message
  bool compress_ = false;
  bool protocol41_ = true;
  uint8_t protocolVersion_ = 10;
  uint32_t errorNumber_ = 0;
  std::string errorMessage_;
  std::string sqlState_;
};

}  // namespace kestrix::dm
