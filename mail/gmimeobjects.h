// Internal to mail/: GMime set up once per process, owners for its objects, and the
// line ends of text handed to or taken from it.
#pragma once
#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <string_view>

namespace vlt::mail::detail {

// Initialises GMime the first time; safe to call from any thread.
void ensureGMime();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFree>;

// `s` with every CR LF and lone CR made LF: GMime writes each line end as CR LF itself,
// and a CR kept in content would be encoded as data.
std::string lfOnly(std::string_view s);

}  // namespace vlt::mail::detail
