// A whole session of the wire client against a hostile server: the first byte picks the
// client's settings and the read chunk size, the rest is everything the server sends.
// The client logs in, runs a fixed script of commands and every result it stores is read
// to the last value. The seeds are sessions with the private MariaDB recorded by the
// capture tool running this same script (wire_script.h).
#include <cstring>

#include "fuzzer.h"
#include "streamvio.h"
#include "uMysqlClient.h"
#include "wire_script.h"

namespace {

void readAll(const kestrix::dm::TMysqlResult& constResult) {
  auto& r = const_cast<kestrix::dm::TMysqlResult&>(constResult);
  const uint32_t n = r.fieldCount();
  for (uint32_t i = 0; i <= n; ++i) {
    const kestrix::dm::TMysqlField* f = r.field(i);
    VLT_FUZZ_CHECK((f != nullptr) == (i < n));
    if (f)
      VLT_FUZZ_CHECK(f->name.size() + f->table.size() + f->def.size() + f->db.size() < (1u << 25));
  }
  uint64_t rows = 0;
  for (r.first(); !r.eof(); r.next()) {
    ++rows;
    for (uint32_t i = 0; i <= n; ++i) {
      const char* v = r.value(i);
      const uint32_t len = r.length(i);
      if (!v) {
        VLT_FUZZ_CHECK(len == 0);
        continue;
      }
      VLT_FUZZ_CHECK(v[len] == '\0');
      if (r.field(i)) VLT_FUZZ_CHECK(len <= r.field(i)->maxLength);
    }
  }
  VLT_FUZZ_CHECK(rows == r.rowCount());
  (void)r.fieldIndex("id", false);
}

}  // namespace

VLT_FUZZ_TARGET(wire_session) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string_view stream = vlt::fuzz::text(data + 1, size - 1);
  kestrix::dm::TMysqlClient client(
      std::make_unique<vlt::fuzz::StreamVio>(stream, flags & 4 ? 5 : 65536));
  vlt::fuzz::configureScriptClient(client, flags);
  vlt::fuzz::runScript(client, [](const kestrix::dm::TMysqlResult& r) { readAll(r); });
  return 0;
}
