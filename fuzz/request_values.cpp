// The request-value splitter and the recipient-list reader over hostile text: no word
// is empty or holds a blank, and every address read is trimmed and not empty.
#include "fuzzer.h"
#include "replies.h"

VLT_FUZZ_TARGET(request_values) {
  std::string_view parts[2];
  vlt::fuzz::splitParts(vlt::fuzz::text(data, size), parts);
  for (const std::string& w : vlt::agent::splitAtBlanks(parts[0])) {
    VLT_FUZZ_CHECK(!w.empty());
    VLT_FUZZ_CHECK(w.find_first_of(" \t") == std::string::npos);
  }
  for (const std::string& a : vlt::agent::addressesIn(parts[1])) {
    VLT_FUZZ_CHECK(!a.empty());
    VLT_FUZZ_CHECK(a.front() != ' ' && a.back() != ' ');
    VLT_FUZZ_CHECK(vlt::agent::sameAddress(a, a));
  }
  return 0;
}
