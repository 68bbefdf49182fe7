// The custom-info text of a connection as each variant reads it, and its round trip:
// what the session gives back, read by a fresh session, gives back the same text.
#include "fuzzer.h"
#include "uBackend.h"

VLT_FUZZ_TARGET(custom_info) {
  if (size < 1) return 0;
  const auto variant = data[0] & 1 ? kestrix::TVariant::Embedded : kestrix::TVariant::Direct;
  const std::string_view text = vlt::fuzz::text(data + 1, size - 1);
  auto session = kestrix::makeBackendSession(variant);
  session->setCustomInfo(text);
  const std::string given = session->customInfo();
  auto fresh = kestrix::makeBackendSession(variant);
  fresh->setCustomInfo(given);
  VLT_FUZZ_CHECK(fresh->customInfo() == given);
  return 0;
}
