// The packet layer over a hostile byte stream, plain and compressed: the first byte
// picks compression, the protocol form and the read chunk size; the rest is what the
// server sends. Packets are read (and error replies decoded) until the stream fails.
#include "fuzzer.h"
#include "streamvio.h"
#include "uMysqlNet.h"

VLT_FUZZ_TARGET(wire_packets) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string_view stream = vlt::fuzz::text(data + 1, size - 1);
  kestrix::dm::TMysqlNet net(
      std::make_unique<vlt::fuzz::StreamVio>(stream, flags & 0x10 ? 7 : 65536));
  if (net.open("fuzz", 3306, 0) != 0) return 0;
  net.setCompression(flags & 1);
  net.setProtocol41(flags & 2);
  if (flags & 4) net.setProtocolVersion(9);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* payload = nullptr;
    const long n = flags & 8 ? net.readReply(payload) : net.readPacket(payload);
    if (n < 0) {
      if (!net.isOpen()) break;
      if (net.errorNumber() == 0) break;
      if (!net.hasUnread()) break;
      net.resetSequence();
      continue;
    }
    VLT_FUZZ_CHECK(static_cast<size_t>(n) <= kestrix::dm::kMaxPacketLength);
    // Touch every byte handed out: it must lie inside the layer's buffers.
    uint8_t sum = 0;
    for (long j = 0; j < n; ++j) sum ^= payload[j];
    (void)sum;
    if (i % 16 == 15) net.shrinkBuffer();
    if (flags & 0x20) net.resetSequence();
  }
  return 0;
}
