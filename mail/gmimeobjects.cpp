#include "gmimeobjects.h"

#include <mutex>

namespace vlt::mail::detail {

void ensureGMime() {
  // GMime keeps process-wide tables (charsets, parser options); set them up once and
  // keep them for the life of the process.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace vlt::mail::detail
