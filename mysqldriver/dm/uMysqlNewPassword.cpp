/*
 * Computes the answers a client sends to prove it knows a password. scramble41 chains three SHA-1
 * digests and XORs them with the first. hashOldPassword, TOldRandom and scrambleOld form the
 * pre-4.1 path: the hashes of password and message seed a generator that yields one byte per
 * message byte. answer410SecondRound uses the request's first byte to choose between the old
 * scramble and a SHA-1 answer. No state outlives a call.
 */
#include "uMysqlNewPassword.h"

#include "umysqlsha1.h"

namespace kestrix::dm {
namespace {

constexpr uint32_t kMaxSeed = 0x3FFFFFFF;

// Both seeds are below kMaxSeed after every step, so next() returns a value in [0, 1); the 64-bit
// arithmetic keeps seed1 * 3 + seed2 from wrapping before the modulo.
struct TOldRandom {
  uint32_t seed1, seed2;
  double next() {
    seed1 = static_cast<uint32_t>((uint64_t{seed1} * 3 + seed2) % kMaxSeed);
    seed2 = static_cast<uint32_t>((uint64_t{seed1} + seed2 + 33) % kMaxSeed);
    return static_cast<double>(seed1) / 1073741823.0;
  }
};

// The SHA-1 path of answer410SecondRound hashes the password without spaces and tabs, the same
// characters hashOldPassword skips.
std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

}  // namespace

std::string scramble41(std::string_view password, std::string_view scramble20) {
  if (password.empty()) return {};
  const TSha1Digest stage1 = sha1(password);
  const TSha1Digest stage2 = sha1(asView(stage1));
  const TSha1Digest mix = sha1(scramble20, asView(stage2));
  std::string out(20, '\0');
  // The answer discloses SHA-1(password) only to a party that can rebuild mix, which takes stage2
  // and the server's scramble.
  for (size_t i = 0; i < 20; ++i) out[i] = static_cast<char>(mix[i] ^ stage1[i]);
  return out;
}

std::pair<uint32_t, uint32_t> hashOldPassword(std::string_view password) {
  uint32_t nr = 1345345333, add = 7, nr2 = 0x12345671;
  for (unsigned char c : password) {
    if (c == ' ' || c == '\t') continue;
    nr ^= (((nr & 63) + add) * c) + (nr << 8);
    nr2 += (nr2 << 8) ^ nr;
    add += c;
  }
  return {nr & 0x7FFFFFFF, nr2 & 0x7FFFFFFF};
}

std::string scrambleOld(std::string_view password, std::string_view message) {
  if (password.empty()) return {};
  const auto [p1, p2] = hashOldPassword(password);
  const auto [m1, m2] = hashOldPassword(message);
  // Each hash is masked to 31 bits, so the XOR stays within 31 bits; the modulo then brings both
  // seeds into the generator's range.
  TOldRandom rnd{(p1 ^ m1) % kMaxSeed, (p2 ^ m2) % kMaxSeed};
  std::string out(message.size(), '\0');
  // next() * 31 lies below 31, so the cast gives 0..30 and each byte starts at 64..94.
  for (char& c : out) c = static_cast<char>(static_cast<int>(rnd.next() * 31) + 64);
  // Drawn after all message bytes, also 0..30, and XORed into every byte alike.
  const char extra = static_cast<char>(static_cast<int>(rnd.next() * 31));
  for (char& c : out) c = static_cast<char>(c ^ extra);
  return out;
}

std::string answer410SecondRound(std::string_view password, std::string_view request24) {
  std::string answer(20, '\0');
  // A request shorter than 24 bytes gets 20 zero bytes.
  if (request24.size() < 24) return answer;
  // tail is bytes 4..23 of the request.
  const std::string_view tail = request24.substr(4, 20);
  if (request24[0] == '*') {
    // The server wants the old scramble against a message hidden under the
    // SHA-1 of the old hash written as 8 big-endian bytes.
    const auto [a, b] = hashOldPassword(password);
    const char be[8] = {char(a >> 24), char(a >> 16), char(a >> 8), char(a),
                        char(b >> 24), char(b >> 16), char(b >> 8), char(b)};
    const TSha1Digest key = sha1(std::string_view(be, 8));
    std::string message(8, '\0');
    for (size_t i = 0; i < 8; ++i) message[i] = static_cast<char>(tail[i] ^ key[i]);
    const std::string old = scrambleOld(password, message);
    // The old scramble of an 8-byte message is 8 bytes, or none for an empty password; the
    // remaining bytes of the answer stay zero.
    answer.replace(0, old.size(), old);
    return answer;
  }
  const TSha1Digest stage1 = sha1(withoutBlanks(password));
  // The key mixes the request's first 4 bytes with stage1; each answer byte is stage1 XOR tail XOR
  // key.
  const TSha1Digest key = sha1(request24.substr(0, 4), asView(stage1));
  for (size_t i = 0; i < 20; ++i) {
    answer[i] = static_cast<char>(stage1[i] ^ static_cast<uint8_t>(tail[i]) ^ key[i]);
  }
  return answer;
}

}  // namespace kestrix::dm
