// The length-coded and fixed-size readers of the wire codec over hostile payloads: the
// first half of the input is a program of reads, the second the payload. No read may
// pass the payload's end, and a failed read consumes nothing.
#include "fuzzer.h"
#include "uMysqlNet.h"

VLT_FUZZ_TARGET(wire_codec) {
  using kestrix::dm::TWireReader;
  const size_t half = size / 2;
  const uint8_t* ops = data;
  const uint8_t* payload = data + half;
  const size_t payloadSize = size - half;
  TWireReader r(payload, payloadSize);
  for (size_t i = 0; i < half; ++i) {
    const size_t before = r.remaining();
    const uint8_t* at = r.position();
    bool ok = false;
    std::string_view s;
    uint64_t v = 0;
    bool isNull = false;
    uint8_t b = 0;
    switch (ops[i] % 10) {
      case 0:
        ok = r.u8(b);
        break;
      case 1:
        ok = r.uint(ops[i] / 10 % 10, v);
        break;
      case 2:
        ok = r.skip(ops[i] / 10);
        break;
      case 3:
        ok = r.bytes(ops[i] / 10, s);
        break;
      case 4:
        ok = r.nulString(s);
        break;
      case 5:
        ok = r.lengthCoded(v, isNull);
        break;
      case 6:
        ok = r.count(v);
        break;
      case 7:
        ok = r.text(s);
        break;
      case 8:
        ok = r.lengthCodedString(s, isNull);
        break;
      case 9:
        s = r.rest();
        ok = true;
        break;
    }
    VLT_FUZZ_CHECK(r.remaining() <= before);
    VLT_FUZZ_CHECK(r.position() >= payload && r.position() <= payload + payloadSize);
    if (!ok) VLT_FUZZ_CHECK(r.position() == at);
    if (ok && !s.empty()) {
      const auto* p = reinterpret_cast<const uint8_t*>(s.data());
      VLT_FUZZ_CHECK(p >= payload && p + s.size() <= payload + payloadSize);
    }
  }
  return 0;
}
