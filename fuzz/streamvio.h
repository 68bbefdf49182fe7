// A transport whose peer is a fixed byte stream (the fuzzer's input): reads hand it out
// in chunks of at most `chunk` bytes, writes are swallowed, and a second open fails, so
// that a lost session ends the run instead of starting over. In memory, no socket.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "uMysqlVio.h"

namespace vlt::fuzz {

class StreamVio final : public kestrix::dm::TMysqlVio {
 public:
  StreamVio(std::string_view stream, size_t chunk)
      : stream_(stream), chunk_(std::max<size_t>(chunk, 1)) {}

  int open(const std::string&, uint32_t, uint32_t) override {
    if (open_) return -20;
    if (opened_) return -1;
    open_ = opened_ = true;
    return 0;
  }
  long read(void* buf, size_t size) override {
    if (!open_) return -1;
    const size_t n = std::min({size, chunk_, stream_.size() - pos_});
    if (n) std::memcpy(buf, stream_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  long write(const void*, size_t size) override { return open_ ? static_cast<long>(size) : -1; }
  bool startTLS(const kestrix::dm::TMysqlTlsSettings&, const std::string&) override {
    return false;
  }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool isTLS() const override { return false; }
  Pending pending() override {
    if (!open_) return Pending::Closed;
    return pos_ < stream_.size() ? Pending::Readable : Pending::Quiet;
  }

 private:
  std::string_view stream_;
  size_t pos_ = 0;
  size_t chunk_;
  bool open_ = false;
  bool opened_ = false;
};

}  // namespace vlt::fuzz
