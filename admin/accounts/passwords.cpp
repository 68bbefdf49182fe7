/*
 * Creates and checks salted PBKDF2-HMAC-SHA256 password hashes through OpenSSL, and uses the
 * scramble function for stored values without the hash prefix. hashPassword draws a 16-byte salt,
 * derives a 32-byte hash and joins count, salt and hash as lower-case hex. checkPassword splits
 * such a text apart, rejects any malformed part and recomputes the hash with the stored salt and
 * count.
 */
#include "accounts/passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

#include "uEncrypt.h"

namespace vlt::admin {
namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// A stored count above this is refused: a forged row must not stall the sign-on for minutes.
constexpr int kMaxIterations = 10000000;

// High nibble first: the byte 0xA7 gives "a7", so the output is always twice as long as the input.
std::string toHex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Lower-case hex of exactly `size` bytes, else false.
bool fromHex(std::string_view text, size_t size, std::vector<unsigned char>& out) {
  if (text.size() != 2 * size) return false;
  out.assign(size, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return false;
    // Each digit shifts the byte left by four. For "a7", 'a' leaves 10, and '7' then gives 10 << 4
    // | 7 = 167.
    out[i / 2] = static_cast<unsigned char>(out[i / 2] << 4 | v);
  }
  return true;
}

bool derive(std::string_view password, const unsigned char* salt, int iterations,
            unsigned char* hash) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(kSaltBytes), iterations, EVP_sha256(),
                           static_cast<int>(kHashBytes), hash) == 1;
}

}  // namespace

bool isPasswordHash(std::string_view stored) { return stored.starts_with(kPasswordHashPrefix); }

std::string hashPassword(std::string_view password, int iterations) {
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  // The count is checked before any random bytes are drawn; outside 1..kMaxIterations the empty
  // string is returned.
  if (iterations < 1 || iterations > kMaxIterations) return {};
  if (RAND_bytes(salt, sizeof salt) != 1 || !derive(password, salt, iterations, hash)) return {};
  // With the default count the text is the prefix, "600000", "$", 32 hex digits of salt, "$" and
  // 64 hex digits of hash.
  return std::string(kPasswordHashPrefix) + std::to_string(iterations) + "$" +
         toHex(salt, sizeof salt) + "$" + toHex(hash, sizeof hash);
}

PasswordCheck checkPassword(std::string_view typed, std::string_view stored) {
  if (!isPasswordHash(stored))
    return scramble(typed) == stored ? PasswordCheck::RightOldForm : PasswordCheck::Wrong;
  // "<iterations>$<salt>$<hash>", every part strictly in its form.
  std::string_view rest = stored.substr(kPasswordHashPrefix.size());
  const size_t d1 = rest.find('$');
  // d1 == 0 means an empty count. More than nine digits is refused before parsing, so from_chars
  // never sees a value beyond the range of int.
  if (d1 == std::string_view::npos || d1 == 0 || d1 > 9) return PasswordCheck::Wrong;
  const size_t d2 = rest.find('$', d1 + 1);
  if (d2 == std::string_view::npos) return PasswordCheck::Wrong;
  int iterations = 0;
  const auto count = rest.substr(0, d1);
  // from_chars must consume the whole count: "12x" stops early and fails, and a leading '-' parses
  // but then fails the range check.
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  if (ec != std::errc() || end != count.data() + count.size() || iterations < 1 ||
      iterations > kMaxIterations)
    return PasswordCheck::Wrong;
  std::vector<unsigned char> salt, expected;
  if (!fromHex(rest.substr(d1 + 1, d2 - d1 - 1), kSaltBytes, salt) ||
      !fromHex(rest.substr(d2 + 1), kHashBytes, expected))
    return PasswordCheck::Wrong;
  unsigned char hash[kHashBytes];
  if (!derive(typed, salt.data(), iterations, hash)) return PasswordCheck::Wrong;
  // CRYPTO_memcmp takes the same time wherever the bytes first differ.
  return CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0 ? PasswordCheck::Right
                                                               : PasswordCheck::Wrong;
}

}  // namespace vlt::admin
