#include "gmimeobjects.h"

#include <mutex>

namespace vlt::mail::detail {

void ensureGMime() {
  // GMime keeps process-wide tables (charsets, parser options); set them up once and
  // keep them for the life of the process.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string lfOnly(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace vlt::mail::detail
