#include "uMysqlNet.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "uMysqlErrors.h"

namespace kestrix::dm {
namespace {

// A backstop only: packets are limited by their length fields (at most one packet of
// 16 MiB - 2 bytes plus one compressed block of up to 16 MiB are ever buffered).
constexpr size_t kBufferLimit = size_t{48} << 20;
// Uncompressed payloads this long or shorter are sent as they are.
constexpr size_t kMinCompressLength = 50;
// A receive buffer grown beyond this for a big row returns to the read-ahead size.
constexpr size_t kKeptReadBuffer = size_t{1} << 20;
// Unwritten output is sent once it reaches this size.
constexpr size_t kWriteChunk = 1 << 20;
constexpr int kReadRetries = 2;
constexpr int kWriteTries = 3;

uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (uint32_t{p[2]} << 16); }

void putHeader(std::string& out, size_t length, uint8_t seq) {
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>((length >> 16) & 0xFF);
  out += static_cast<char>(seq);
}

}  // namespace

// Statements up to this size are compressed with a small window and hash table: a
// reset clears the hash table, 64 KiB for the default stream and 1 KiB for this one.
constexpr size_t kSmallDeflate = 1024;

struct TMysqlNet::ZStreams {
  z_stream def{}, small{}, inf{};
  bool defReady = false, smallReady = false, infReady = false;
  ~ZStreams() {
    if (defReady) deflateEnd(&def);
    if (smallReady) deflateEnd(&small);
    if (infReady) inflateEnd(&inf);
  }
};

bool TMysqlNet::deflateBlock(const uint8_t* src, size_t len, uint8_t* dst, size_t& dstLen) {
  if (!z_) z_ = std::make_unique<ZStreams>();
  const bool isSmall = len <= kSmallDeflate;
  z_stream& z = isSmall ? z_->small : z_->def;
  bool& ready = isSmall ? z_->smallReady : z_->defReady;
  if (ready) {
    if (deflateReset(&z) != Z_OK) return false;
  } else {
    // Window 2^10 and hash 2^8 for the small stream; any inflate reads both.
    const int rc =
        isSmall ? deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 10, 1, Z_DEFAULT_STRATEGY)
                : deflateInit(&z, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return false;
    ready = true;
  }
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = static_cast<uInt>(len);
  z.next_out = dst;
  z.avail_out = static_cast<uInt>(dstLen);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
  dstLen = z.total_out;
  return true;
}

// The block must inflate to exactly dstLen bytes and use up all of its input.
bool TMysqlNet::inflateBlock(const uint8_t* src, size_t len, uint8_t* dst, size_t dstLen) {
  if (!z_) z_ = std::make_unique<ZStreams>();
  z_stream& z = z_->inf;
  if (z_->infReady) {
    if (inflateReset(&z) != Z_OK) return false;
  } else {
    if (inflateInit(&z) != Z_OK) return false;
    z_->infReady = true;
  }
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = static_cast<uInt>(len);
  z.next_out = dst;
  z.avail_out = static_cast<uInt>(dstLen);
  return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == dstLen && z.avail_in == 0;
}

void TMysqlNet::Buffer::reset(size_t size) {
  data.reset(size ? new uint8_t[size] : nullptr);
  cap = size;
  pos = end = 0;
}

bool TMysqlNet::Buffer::makeRoom(size_t n) {
  if (cap - pos >= n) return true;
  if (cap >= n) {
    std::memmove(data.get(), data.get() + pos, unread());
  } else {
    // Grow to the needed size (plus a spare byte) in whole 4 KiB pages.
    const size_t size = (n + 1 + 4095) / 4096 * 4096;
    if (size >= kBufferLimit) return false;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[size]);
    if (unread()) std::memcpy(grown.get(), data.get() + pos, unread());
    data = std::move(grown);
    cap = size;
  }
  end -= pos;
  pos = 0;
  return true;
}

TMysqlNet::TMysqlNet(std::unique_ptr<TMysqlVio> vio)
    : vio_(vio ? std::move(vio) : std::make_unique<TMysqlTcpVio>()) {}

TMysqlNet::~TMysqlNet() { close(); }

void TMysqlNet::setError(uint32_t number, std::string text, std::string_view sqlState) {
  errorNumber_ = number;
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  errorMessage_ = std::move(text);
  sqlState_ = sqlState;
}

void TMysqlNet::setClientError(uint32_t number) { setError(number, formatClientError(number)); }

void TMysqlNet::clearError() {
  errorNumber_ = 0;
  errorMessage_.clear();
  sqlState_.clear();
}

int TMysqlNet::open(const std::string& host, uint32_t port, uint32_t timeoutSeconds) {
  if (vio_->isOpen()) return 0;
  const int rc = vio_->open(host, port, timeoutSeconds);
  if (rc != 0) {
    setError(vio_->errorNumber(), vio_->errorText());
    return rc;
  }
  in_.reset(kReadAheadSize);
  plain_.reset(0);
  out_.clear();
  bytesWritten_ = 0;
  seq_ = 0;
  compress_ = false;
  protocol41_ = false;  // until the capabilities are agreed: no SQL state in errors
  protocolVersion_ = 10;
  clearError();
  return 0;
}

void TMysqlNet::close() {
  if (vio_->isOpen()) vio_->close();
  in_.reset(0);
  plain_.reset(0);
  out_ = std::string();
  zbuf_ = std::string();
  z_.reset();
}

bool TMysqlNet::startTLS(const TMysqlTlsSettings& settings, const std::string& host) {
  if (vio_->startTLS(settings, host)) return true;
  setError(vio_->errorNumber(), vio_->errorText());
  return false;
}

size_t TMysqlNet::bufferSize() const {
  return compress_ ? std::max(plain_.cap, kNetBufferSize) : in_.cap;
}

void TMysqlNet::shrinkBuffer() {
  // Ordinary sizes stay for the next command. A receive buffer grown beyond 1 MiB is
  // given back after the first result that did not need it: a session that reads one
  // huge result returns the memory, one that reads many keeps it (mapping and faulting
  // in megabytes again for every result costs more than reading them).
  const size_t peak = std::exchange(peakPacket_, 0);
  if (plain_.cap > kNetBufferSize && plain_.unread() == 0) plain_.reset(kNetBufferSize);
  if (in_.cap > kKeptReadBuffer && peak <= kKeptReadBuffer && in_.unread() <= kReadAheadSize) {
    Buffer small;
    small.reset(kReadAheadSize);
    std::memcpy(small.data.get(), in_.data.get() + in_.pos, in_.unread());
    small.end = in_.unread();
    in_ = std::move(small);
  }
}

// ---- writing ----

bool TMysqlNet::writePacket(const void* data, size_t length) {
  return bufferPacket({}, data, length);
}

bool TMysqlNet::writeCommand(uint8_t command, const void* arg, size_t length) {
  const char c = static_cast<char>(command);
  return bufferPacket({&c, 1}, arg, length) && flush();
}

bool TMysqlNet::bufferPacket(std::string_view prefix, const void* data, size_t length) {
  if (prefix.size() + length > kMaxPacketLength) {
    setClientError(ER_NET_PACKET_TOO_LARGE);
    return false;
  }
  if (compress_ && innerOutSync_) {
    innerOut_ = seq_;
    innerOutSync_ = false;
  }
  putHeader(out_, prefix.size() + length, compress_ ? innerOut_++ : seq_++);
  out_ += prefix;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!compress_ && length >= kWriteChunk) {
    // Large payloads go out straight from the caller's memory.
    return flush() && writeRaw(bytes, length);
  }
  out_.append(reinterpret_cast<const char*>(bytes), length);
  return out_.size() < kWriteChunk || flush();
}

bool TMysqlNet::flush() {
  if (out_.empty()) return true;
  innerSync_ = true;  // what the server sends next is numbered afresh
  const bool ok = writeOut(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
  out_.clear();
  if (out_.capacity() > 2 * kWriteChunk) out_ = std::string();
  return ok;
}

bool TMysqlNet::writeOut(const uint8_t* data, size_t len) {
  if (!compress_) return writeRaw(data, len);
  // Compressed packets carry at most 16 MiB - 1 bytes each (a 3-byte length).
  while (len > 0) {
    const size_t piece = std::min<size_t>(len, 0xFFFFFF);
    size_t clen = piece, ulen = 0;
    zbuf_.assign(7, '\0');
    if (piece >= kMinCompressLength) {
      size_t zlen = piece * 120 / 100 + 12;
      zbuf_.resize(7 + zlen);
      if (deflateBlock(data, piece, reinterpret_cast<uint8_t*>(zbuf_.data() + 7), zlen) &&
          zlen < piece) {
        clen = zlen;
        ulen = piece;
      }
    }
    zbuf_.resize(7 + (ulen ? clen : 0));
    if (!ulen) zbuf_.append(reinterpret_cast<const char*>(data), piece);
    uint8_t* h = reinterpret_cast<uint8_t*>(zbuf_.data());
    h[0] = clen & 0xFF, h[1] = (clen >> 8) & 0xFF, h[2] = (clen >> 16) & 0xFF;
    h[3] = seq_++;
    h[4] = ulen & 0xFF, h[5] = (ulen >> 8) & 0xFF, h[6] = (ulen >> 16) & 0xFF;
    if (!writeRaw(reinterpret_cast<const uint8_t*>(zbuf_.data()), zbuf_.size())) return false;
    data += piece;
    len -= piece;
  }
  if (zbuf_.capacity() > 2 * kWriteChunk) zbuf_ = std::string();
  return true;
}

bool TMysqlNet::writeRaw(const uint8_t* data, size_t len) {
  int tries = 0;
  while (len > 0) {
    const long n = vio_->isOpen() ? vio_->write(data, len) : -1;
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
      bytesWritten_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && vio_->interrupted()) continue;
    if (n < 0 && vio_->shouldRetry() && ++tries < kWriteTries) continue;
    setError(CR_SERVER_LOST, formatClientError(CR_SERVER_LOST));
    return false;
  }
  return true;
}

// ---- reading ----

bool TMysqlNet::failRead(uint32_t number) {
  setClientError(number);
  return false;
}

bool TMysqlNet::fill(size_t n) {
  if (in_.unread() >= n) return true;
  if (!vio_->isOpen()) return failRead(CR_SERVER_LOST);
  int tries = 0;
  while (in_.unread() < n) {
    // Room for the rest, but at most a read-ahead chunk beyond what has arrived (or
    // twice the buffer): a header that declares 16 MiB gets that room as its bytes
    // come, not from four bytes of a broken or hostile server.
    const size_t room = std::min(n, std::max(in_.unread() + kReadAheadSize, 2 * in_.cap));
    if (!in_.makeRoom(room)) return failRead(ER_NET_PACKET_TOO_LARGE);
    // Read ahead as much as the buffer takes: most replies arrive in one call.
    const long r = vio_->read(in_.data.get() + in_.end, in_.cap - in_.end);
    if (r > 0) {
      in_.end += static_cast<size_t>(r);
    } else if (r < 0 && vio_->shouldRetry() && tries++ < kReadRetries) {
      continue;
    } else {
      return failRead(CR_SERVER_LOST);
    }
  }
  return true;
}

bool TMysqlNet::checkSequence(uint8_t s) {
  if (s != seq_) return failRead(CR_SERVER_LOST);
  ++seq_;
  return true;
}

// The server numbers the packets inside compressed blocks too: a reply's first packet
// carries its first block's number, the following ones count on from there.
bool TMysqlNet::checkInnerSequence(uint8_t s) {
  if (s != innerSeq_) return failRead(CR_SERVER_LOST);
  ++innerSeq_;
  return true;
}

bool TMysqlNet::readCompressedBlock() {
  if (!fill(7)) return false;
  const uint8_t* h = in_.data.get() + in_.pos;
  const size_t clen = le24(h), ulen = le24(h + 4);
  if (!checkSequence(h[3]) || !fill(7 + clen)) return false;
  peakPacket_ = std::max(peakPacket_, 7 + clen);
  // Deflate expands at most 1032 to 1: a block claiming more is corrupt, and its
  // claim must not size the buffer.
  if (ulen / 1032 > clen) return failRead(CR_SERVER_LOST);
  const size_t need = ulen ? ulen : clen;
  if (plain_.cap == 0) plain_.reset(kNetBufferSize);
  if (!plain_.makeRoom(plain_.unread() + need)) return failRead(ER_NET_PACKET_TOO_LARGE);
  const uint8_t* src = in_.data.get() + in_.pos + 7;
  uint8_t* dst = plain_.data.get() + plain_.end;
  if (ulen == 0) {
    std::memcpy(dst, src, clen);
  } else {
    if (!inflateBlock(src, clen, dst, ulen)) return failRead(CR_SERVER_LOST);
  }
  plain_.end += need;
  in_.pos += 7 + clen;
  return true;
}

long TMysqlNet::readPacket(const uint8_t*& payload) {
  if (compress_) {
    if (innerSync_) {
      innerSeq_ = seq_;
      innerSync_ = false;
    }
    innerOutSync_ = true;  // what we send after this answers the server
    for (;;) {
      if (plain_.unread() >= 4) {
        const size_t len = le24(plain_.data.get() + plain_.pos);
        if (len > kMaxPacketLength) {
          failRead(ER_NET_PACKET_TOO_LARGE);
          return -1;
        }
        if (plain_.unread() >= 4 + len) {
          if (!checkInnerSequence(plain_.data.get()[plain_.pos + 3])) return -1;
          payload = plain_.data.get() + plain_.pos + 4;
          plain_.pos += 4 + len;
          return static_cast<long>(len);
        }
        // Room for the packet in a few steps rather than one block's worth at a time,
        // but only as its blocks arrive: the declared length alone sizes nothing.
        const size_t room =
            std::min(4 + len, std::max(plain_.unread() + kReadAheadSize, 2 * plain_.cap));
        if (!plain_.makeRoom(room)) {
          failRead(ER_NET_PACKET_TOO_LARGE);
          return -1;
        }
      }
      if (!readCompressedBlock()) return -1;
    }
  }
  if (!fill(4)) return -1;
  const uint8_t* h = in_.data.get() + in_.pos;
  const size_t len = le24(h);
  if (len > kMaxPacketLength) {
    failRead(ER_NET_PACKET_TOO_LARGE);
    return -1;
  }
  if (!checkSequence(h[3]) || !fill(4 + len)) return -1;
  peakPacket_ = std::max(peakPacket_, 4 + len);
  payload = in_.data.get() + in_.pos + 4;
  in_.pos += 4 + len;
  return static_cast<long>(len);
}

long TMysqlNet::readReply(const uint8_t*& payload) {
  const long n = readPacket(payload);
  if (n <= 0) {
    const uint32_t cause =
        n < 0 && errorNumber_ == ER_NET_PACKET_TOO_LARGE ? CR_NET_PACKET_TOO_LARGE : CR_SERVER_LOST;
    close();
    setClientError(cause);
    return -1;
  }
  if (payload[0] != 255) return n;
  if (n < 4) {
    setClientError(CR_UNKNOWN_ERROR);
    return -1;
  }
  TWireReader r(payload + 1, static_cast<size_t>(n) - 1);
  if (protocolVersion_ < 10) {
    setError(CR_UNKNOWN_ERROR, std::string(r.rest()));
    return -1;
  }
  uint64_t number = 0;
  r.uint(2, number);
  std::string_view text = r.rest();
  std::string_view state = "HY000";
  if (protocol41_ && text.size() >= 6 && text[0] == '#') {
    state = text.substr(1, 5);
    text.remove_prefix(6);
  }
  if (text.size() > 198) text = text.substr(0, 199);
  // An error reply must never read as success.
  setError(number ? static_cast<uint32_t>(number) : CR_UNKNOWN_ERROR, std::string(text), state);
  return -1;
}

}  // namespace kestrix::dm
