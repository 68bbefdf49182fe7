/*
 * Converts text into printable characters and back in two steps. scramble first runs a keyed
 * 16-bit stream step over a copy of the bytes, then packs them six bits per character into the
 * alphabet. unscramble unpacks first and then runs the same stream step in the other direction, so
 * with equal constants the two functions undo each other. The one-argument forms use
 * machineScramblerConstants, which reads the override file once per process;
 * loadScramblerConstants reads it again on every call.
 */
#include "uEncrypt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "inifile.h"

namespace vlt {
namespace {

// The stream step counts with 16 bits: it transforms the first (length mod 65536)
// bytes and leaves the rest as they are. Both directions advance the register with the
// scrambled byte, so they stay in step.
enum class Direction { kScramble, kUnscramble };

// Each byte is XORed with the high byte of a 16-bit register that starts at the key and is fed the
// scrambled byte, so every output byte depends on all earlier ones. Unsigned wraparound in the
// product cannot change the low 16 bits that are kept.
void streamStep(std::string& bytes, Direction direction, const ScramblerConstants& k) {
  const size_t count = bytes.size() % 65536;
  uint32_t r = k.key;
  for (size_t i = 0; i < count; ++i) {
    const auto in = static_cast<uint8_t>(bytes[i]);
    const auto out = static_cast<uint8_t>(in ^ (r >> 8));
    const uint32_t scrambled = direction == Direction::kScramble ? out : in;
    bytes[i] = static_cast<char>(out);
    r = ((r + scrambled) * k.multiplier + k.addend) & 0xFFFFu;
  }
}

// The table is built at compile time. Any byte that is not in the alphabet keeps its zero entry
// and decodes as position 0.
constexpr std::array<uint8_t, 256> makeInverse() {
  std::array<uint8_t, 256> inverse{};
  for (size_t i = 0; i < kScramblerAlphabet.size(); ++i)
    inverse[static_cast<uint8_t>(kScramblerAlphabet[i])] = static_cast<uint8_t>(i);
  return inverse;
}
constexpr std::array<uint8_t, 256> kInverse = makeInverse();

// Bytes go into v lowest first, and n bytes give n+1 six-bit characters, low bits first: 8 bits
// need 2, 16 need 3 and 24 need 4.
std::string pack(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t j = 0; j < n; ++j) v |= uint32_t{static_cast<uint8_t>(bytes[i + j])} << (8 * j);
    for (size_t c = 0; c < n + 1; ++c) out += kScramblerAlphabet[(v >> (6 * c)) & 63];
  }
  return out;
}

// Reverses pack: n characters give n-1 bytes, so a lone last character gives none and bits above
// the last whole byte are dropped.
std::string unpack(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  for (size_t i = 0; i < text.size(); i += 4) {
    const size_t n = std::min<size_t>(4, text.size() - i);
    uint32_t v = 0;
    for (size_t c = 0; c < n; ++c)
      v |= uint32_t{kInverse[static_cast<uint8_t>(text[i + c])]} << (6 * c);
    for (size_t j = 0; j + 1 < n; ++j) out += static_cast<char>((v >> (8 * j)) & 0xFF);
  }
  return out;
}

// Only a whole 16-bit number is accepted: from_chars into an unsigned type rejects a sign, ptr !=
// end rejects trailing text, and values above 0xFFFF fail. "0x" on its own is parsed as decimal
// and fails at the x.
std::optional<uint16_t> parseConstant(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || ec != std::errc() || ptr != end || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string scramble(std::string_view text, const ScramblerConstants& constants) {
  std::string bytes(text);
  streamStep(bytes, Direction::kScramble, constants);
  return pack(bytes);
}

std::string unscramble(std::string_view text, const ScramblerConstants& constants) {
  std::string bytes = unpack(text);
  streamStep(bytes, Direction::kUnscramble, constants);
  return bytes;
}

std::string scramble(std::string_view text) { return scramble(text, machineScramblerConstants()); }

std::string unscramble(std::string_view text) {
  return unscramble(text, machineScramblerConstants());
}

// Each entry overrides its own field, so a bad multiplier still lets a good key through.
ScramblerConstants loadScramblerConstants(const std::string& configDir) {
  const IniFile file = IniFile::load(configDir + "/" + kScramblerFileName);
  ScramblerConstants constants = kBuiltInScramblerConstants;
  const auto take = [&file](const char* key, uint16_t* field) {
    if (auto v = parseConstant(file.value("scrambler", key))) *field = *v;
  };
  take("key", &constants.key);
  take("multiplier", &constants.multiplier);
  take("addend", &constants.addend);
  return constants;
}

// The function-local static is initialised once, thread-safely, so edits to the file after the
// first call are not seen.
const ScramblerConstants& machineScramblerConstants() {
  static const ScramblerConstants constants = loadScramblerConstants(configDirectory());
  return constants;
}

}  // namespace vlt
