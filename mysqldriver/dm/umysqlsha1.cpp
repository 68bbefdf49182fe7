/*
 * Computes SHA-1 by streaming input through a 64-byte block buffer: update copies bytes in and
 * runs compress each time the block fills. finish appends the padding and the bit length through
 * update itself, so the last compress happens inside it. Between blocks, only the five chaining
 * words h_ and the byte count length_ carry over. finish does not reset any of this, so a TSha1
 * yields one digest.
 */
#include "umysqlsha1.h"

#include <algorithm>
#include <cstring>

namespace kestrix::dm {
namespace {

// Called only with 1, 5 and 30, so neither shift reaches 32.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

class TSha1 {
 public:
  void update(std::string_view data) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t n = data.size();
    length_ += n;
    while (n > 0) {
      const size_t take = std::min(n, sizeof block_ - used_);
      std::memcpy(block_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == sizeof block_) {
        compress();
        used_ = 0;
      }
    }
  }
  TSha1Digest finish() {
    // Read before padding, because the padding bytes also pass through update and raise length_; 3
    // input bytes give 24.
    const uint64_t bits = length_ * 8;
    const uint8_t one = 0x80;
    update({reinterpret_cast<const char*>(&one), 1});
    const uint8_t zero = 0;
    while (used_ != 56) update({reinterpret_cast<const char*>(&zero), 1});
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    update({reinterpret_cast<const char*>(tail), 8});
    TSha1Digest out{};
    // Big-endian: byte i comes from word i/4, most significant byte first.
    for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
    return out;
  }

 private:
  void compress() {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
             uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d, d = c, c = rotl(b, 30), b = a, a = t;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e;
  }

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t block_[64] = {};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

}  // namespace

TSha1Digest sha1(std::string_view a, std::string_view b) {
  TSha1 s;
  s.update(a);
  s.update(b);
  return s.finish();
}

}  // namespace kestrix::dm
