// SHA-1 (FIPS 180-1) for the password scrambles. Our own few lines rather than
// OpenSSL's: its first digest sets up the whole library (about a millisecond, a fifth
// of an engine's start), which a connection without TLS never needs otherwise.
// Stateless helpers; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrix::dm {

using TSha1Digest = std::array<uint8_t, 20>;

// SHA-1 of the concatenation of the given byte strings.
TSha1Digest sha1(std::string_view a, std::string_view b = {});

inline std::string_view asView(const TSha1Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

}  // namespace kestrix::dm
