/*
 * Maps the text of a TLS setting to a TlsMode: spaces are trimmed from both ends, letter case is
 * ignored, empty means Off, and any other word gives nullopt.
 */
#include "tls.h"

#include <strings.h>

#include <string>

namespace vlt::mail {

std::optional<TlsMode> parseTlsMode(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  const std::string t(text.substr(b, e - b));
  if (t.empty() || strcasecmp(t.c_str(), "OFF") == 0) return TlsMode::Off;
  if (strcasecmp(t.c_str(), "TRY") == 0) return TlsMode::Try;
  if (strcasecmp(t.c_str(), "ON") == 0) return TlsMode::On;
  return std::nullopt;
}

}  // namespace vlt::mail
