// A scripted fake MySQL server for tests: a fake for what a real server will not do
// (odd protocol versions, old handshakes, broken framing, rogue or hostile replies).
// It is a transport that parses what the client writes and answers each packet
// through a handler of the test; it speaks the compressed protocol once told to.
// Shared by the wire-client tests and the driver's cursor tests.
#pragma once

#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "uMysqlNet.h"
#include "uMysqlVio.h"

namespace kestrix::dm::fake {

// Everything but TLS and compression.
inline constexpr uint32_t kCaps41 = 0xF7FF & ~0x800 & ~0x20;
inline constexpr uint32_t kCompress = 0x20;
inline const std::string kScramble = "ABCDEFGHabcdefgh1234";

// Length-coded string.
inline std::string lcs(const std::string& s) {
  std::string out;
  if (s.size() < 251) {
    out += static_cast<char>(s.size());
  } else if (s.size() < 0x10000) {
    out += static_cast<char>(252);
    putUint(out, s.size(), 2);
  } else if (s.size() < 0x1000000) {
    out += static_cast<char>(253);
    putUint(out, s.size(), 3);
  } else {
    out += static_cast<char>(254);
    putUint(out, s.size(), 8);
  }
  return out + s;
}

inline std::string greeting(int proto, const std::string& version, uint32_t caps,
                            bool part2 = true) {
  std::string g(1, static_cast<char>(proto));
  g += version + '\0';
  putUint(g, 42, 4);  // thread id
  g += kScramble.substr(0, 8) + '\0';
  putUint(g, caps, 2);
  g += static_cast<char>(45);  // utf8mb4
  putUint(g, 2, 2);            // autocommit
  g.append(13, '\0');
  if (part2) g += kScramble.substr(8) + '\0';
  return g;
}

// A 4.1 OK reply (8-byte count forms, status autocommit, no warnings).
inline std::string ok(uint64_t affected = 0, uint64_t insertId = 0) {
  std::string p(1, '\0');
  p += static_cast<char>(254);
  putUint(p, affected, 8);
  p += static_cast<char>(254);
  putUint(p, insertId, 8);
  putUint(p, 2, 2);
  putUint(p, 0, 2);
  return p;
}

// A pre-4.1 OK reply: counts, and the status only from a server with transactions.
inline std::string okPre41(bool transactions) {
  return transactions ? std::string("\0\0\0\2\0", 5) : std::string("\0\0\0", 3);
}

inline std::string err(uint16_t code, const std::string& text, const std::string& state = "") {
  std::string p(1, static_cast<char>(255));
  putUint(p, code, 2);
  if (!state.empty()) p += "#" + state;
  return p + text;
}

inline std::string eof() { return std::string("\xFE\0\0\2\0", 5); }

// A 4.1 column description: a VAR_STRING unless another type is given.
inline std::string column41(const std::string& name, uint8_t type = 253, uint32_t length = 64) {
  std::string fixed;
  putUint(fixed, 33, 2);  // utf8
  putUint(fixed, length, 4);
  fixed += static_cast<char>(type);
  putUint(fixed, 0, 2);  // flags
  fixed += '\0';         // decimals
  fixed.append(2, '\0');
  return lcs("def") + lcs("db") + lcs("t") + lcs("t") + lcs(name) + lcs(name) + lcs(fixed);
}

// Packet framing: 3-byte length and sequence number.
inline std::string frame(const std::string& payload, uint8_t seq) {
  std::string h;
  putUint(h, payload.size(), 3);
  return h + static_cast<char>(seq) + payload;
}

// A compressed-protocol block carrying `bytes` as they are (uncompressed length 0),
// or zlib-compressed when `deflate` is set.
inline std::string block(const std::string& bytes, uint8_t seq, bool deflate = false) {
  std::string body = bytes;
  size_t ulen = 0;
  if (deflate) {
    uLongf zlen = compressBound(bytes.size());
    body.assign(zlen, '\0');
    compress2(reinterpret_cast<Bytef*>(body.data()), &zlen,
              reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 1);
    body.resize(zlen);
    ulen = bytes.size();
  }
  std::string h;
  putUint(h, body.size(), 3);
  h += static_cast<char>(seq);
  putUint(h, ulen, 3);
  return h + body;
}

// An in-memory transport: open from open() until close(), never under TLS.
class MemoryVio : public TMysqlVio {
 public:
  bool startTLS(const TMysqlTlsSettings&, const std::string&) override { return false; }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool isTLS() const override { return false; }

 protected:
  bool open_ = false;
};

class FakeServerVio : public MemoryVio {
 public:
  // (payload, sequence number) of each client packet; the handler queues answers.
  using Handler = std::function<void(FakeServerVio&, const std::string&, uint8_t)>;

  std::string greetingPacket;
  Handler handler;
  std::vector<std::string> packets;  // every packet the client sent, all sessions
  int opens = 0;
  // Set by a handler once the login is answered: from then on both directions use
  // compressed blocks (replies go out one packet per block, uncompressed).
  bool compressing = false;
  // Set by a handler: the server has closed the connection (after what is queued).
  bool closedByServer = false;

  void reply(const std::string& payload, uint8_t seq) {
    queueRaw(compressing ? block(frame(payload, seq), seq) : frame(payload, seq));
  }
  void queueRaw(const std::string& bytes) { toClient_ += bytes; }
  // Bytes the server sends unasked, some time after everything queued so far has been
  // read (so never in the same read as a reply).
  void queueLater(const std::string& bytes) { later_ += bytes; }
  static std::string header(size_t len, uint8_t seq) {
    std::string h;
    putUint(h, len, 3);
    return h + static_cast<char>(seq);
  }

  int open(const std::string&, uint32_t, uint32_t) override {
    if (open_) return -20;
    open_ = true;
    ++opens;
    compressing = false;
    closedByServer = false;
    later_.clear();
    toClient_.clear();
    pos_ = 0;
    fromClient_.clear();
    plain_.clear();
    reply(greetingPacket, 0);
    return 0;
  }
  Pending pending() override {
    if (!open_) return Pending::Closed;
    release();
    if (pos_ < toClient_.size()) return Pending::Readable;
    return closedByServer ? Pending::Closed : Pending::Quiet;
  }
  long read(void* buf, size_t size) override {
    if (!open_) return -1;
    release();
    if (pos_ >= toClient_.size()) return 0;  // the server closed the connection
    const size_t n = std::min(size, toClient_.size() - pos_);
    std::memcpy(buf, toClient_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  long write(const void* buf, size_t size) override {
    if (!open_) return -1;
    fromClient_.append(static_cast<const char*>(buf), size);
    if (compressing) {
      unpackBlocks();
    } else {
      plain_ += fromClient_;
      fromClient_.clear();
    }
    while (plain_.size() >= 4) {
      const size_t len = le(plain_, 0, 3);
      if (plain_.size() < 4 + len) break;
      const std::string payload = plain_.substr(4, len);
      const uint8_t seq = static_cast<uint8_t>(plain_[3]);
      plain_.erase(0, 4 + len);
      packets.push_back(payload);
      if (handler) handler(*this, payload, seq);
    }
    return static_cast<long>(size);
  }

 private:
  static size_t le(const std::string& s, size_t at, size_t n) {
    size_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= size_t(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
  }
  void release() {
    if (pos_ < toClient_.size() || later_.empty()) return;
    toClient_ += later_;
    later_.clear();
  }
  void unpackBlocks() {
    while (fromClient_.size() >= 7) {
      const size_t clen = le(fromClient_, 0, 3), ulen = le(fromClient_, 4, 3);
      if (fromClient_.size() < 7 + clen) return;
      if (ulen == 0) {
        plain_ += fromClient_.substr(7, clen);
      } else {
        std::string out(ulen, '\0');
        uLongf got = ulen;
        uncompress(reinterpret_cast<Bytef*>(out.data()), &got,
                   reinterpret_cast<const Bytef*>(fromClient_.data() + 7), clen);
        plain_ += out.substr(0, got);
      }
      fromClient_.erase(0, 7 + clen);
    }
  }

  std::string toClient_, fromClient_, plain_, later_;
  size_t pos_ = 0;
};

// Answers the login with `okPacket` and every ping with OK; queries go to `onQuery`.
// With `compressed`, switches to the compressed protocol after the login.
inline FakeServerVio::Handler standardServer(
    std::function<void(FakeServerVio&, const std::string&)> onQuery = {},
    std::string okPacket = ok(), bool compressed = false) {
  return [onQuery, okPacket, compressed](FakeServerVio& s, const std::string& p, uint8_t seq) {
    if (seq != 0 && !s.compressing) {  // login
      s.reply(okPacket, static_cast<uint8_t>(seq + 1));
      s.compressing = compressed;
      return;
    }
    if (p[0] == 14) return s.reply(okPacket, 1);
    if (p[0] == 3 && onQuery) onQuery(s, p.substr(1));
  };
}

}  // namespace kestrix::dm::fake
