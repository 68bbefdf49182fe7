// The mail reader over hostile messages: header, MIME structure, transfer encodings
// (quoted-printable, base64), character sets and HTML parts. Whatever the message, the
// body text it gives is valid UTF-8 with LF line ends.
#include "fuzzer.h"
#include "reader.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80                 ? 1
                     : c >= 0xC2 && c <= 0xDF ? 2
                     : (c >> 4) == 14         ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

VLT_FUZZ_TARGET(mail_message) {
  std::string error;
  const auto message = vlt::mail::readMessage(vlt::fuzz::text(data, size), &error);
  if (!message) {
    VLT_FUZZ_CHECK(!error.empty());
    return 0;
  }
  VLT_FUZZ_CHECK(validUtf8(message->bodyText));
  VLT_FUZZ_CHECK(message->bodyText.find('\r') == std::string::npos);
  return 0;
}
