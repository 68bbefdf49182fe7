// Internal to mail/: GMime set up once per process, and owners for its objects.
#pragma once
#include <gmime/gmime.h>

#include <memory>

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

}  // namespace vlt::mail::detail
