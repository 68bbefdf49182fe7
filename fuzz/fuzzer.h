// The shape of a fuzz target: VLT_FUZZ_TARGET(name) { ... return 0; } over `data` and
// `size`. Built with libFuzzer (VLT_LIBFUZZER) it is that program's entry; in the test
// build every target registers itself with the replay program, which runs the committed
// seeds and findings through it. VLT_FUZZ_CHECK stops a run whose property failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vlt::fuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);

// Records a target under its name for the replay program; always true.
bool registerTarget(const char* name, TargetFn fn);

// The input as text.
inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at its first `n` NUL bytes into n + 1 parts (missing parts empty).
template <size_t N>
void splitParts(std::string_view in, std::string_view (&parts)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const size_t at = i + 1 < N ? in.find('\0') : std::string_view::npos;
    parts[i] = in.substr(0, at);
    in = at == std::string_view::npos ? std::string_view() : in.substr(at + 1);
  }
}

[[noreturn]] inline void propertyFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace vlt::fuzz

#define VLT_FUZZ_CHECK(cond) \
  ((cond) ? void(0) : ::vlt::fuzz::propertyFailed(#cond, __FILE__, __LINE__))

#ifdef VLT_LIBFUZZER
#define VLT_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define VLT_FUZZ_TARGET(name)                                   \
  static int vltFuzz_##name(const uint8_t* data, size_t size);  \
  [[maybe_unused]] static const bool vltFuzzRegistered_##name = \
      ::vlt::fuzz::registerTarget(#name, vltFuzz_##name);       \
  static int vltFuzz_##name(const uint8_t* data, size_t size)
#endif
