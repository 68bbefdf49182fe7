/*
 * Builds, reads and checks the signed reply tags and stores reply keys. encodeReplyTag packs the
 * fields in the header's layout, appends a truncated HMAC-SHA256 from libcrypto and base32-encodes
 * the result. On the way back, replyTagLength sizes a tag from its first five characters,
 * parseReplyTag decodes strictly and splits the fields, and verifyReplyTag recomputes the MAC over
 * the signed bytes. Keys and e-mail ids come from getrandom, and keys are stored as scrambled
 * lower-case hex.
 */
#include "replytag.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include "uEncrypt.h"

namespace vlt {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Fourteen bytes: the thirteen letters of the label and its terminating NUL, all prefixed to the
// MAC input.
constexpr std::string_view kMacLabel{"vlt-reply-tag\0", 14};

// Only the upper-case letters and 2 to 7 are accepted, so a lower-case tag is rejected.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Shifts each byte into a bit buffer and emits five bits at a time. Example: byte 0xFF emits 31
// ('7') with three bits left over, which are padded to 11100 (28, '4'), giving "74". Bits above
// the ones read may be shifted out of the 32-bit buffer harmlessly.
std::string base32(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kAlphabet[(buffer >> bits) & 31];
    }
  }
  // The leftover bits are padded with zeros on the right, which unbase32 later insists on.
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

// Strict: every character of the alphabet and the unused low bits of the last one zero.
std::optional<std::string> unbase32(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 5 / 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = valueOf(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Rejects a final character that holds no whole byte and any non-zero padding. Example: "74"
  // leaves two zero bits and decodes, while "75" leaves 01 and fails, so each byte string has
  // exactly one accepted text.
  if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Characters base32 gives for that many bytes. Example: 37 bytes give (296 + 4) / 5 = 60.
size_t charsFor(size_t bytes) { return (bytes * 8 + 4) / 5; }

void putBig(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads without bounds checks; the callers have already checked the length.
uint64_t getBig(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// libcrypto's HMAC, loaded on first use as the driver loads libssl: the engine must not
// need the library unless it sends mail (and programs that link it get the same copy).
struct Crypto {
  using EvpMd = const void* (*)();
  using Hmac = unsigned char* (*)(const void*, const void*, int, const unsigned char*, size_t,
                                  unsigned char*, unsigned int*);
  EvpMd sha256 = nullptr;
  Hmac hmac = nullptr;
};

// Loads the library at most once, even across threads. RTLD_NODELETE keeps it mapped. A missing
// library or either missing symbol leaves both pointers null, and macOf treats that as no HMAC.
const Crypto& crypto() {
  static Crypto c;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return;
    c.sha256 = reinterpret_cast<Crypto::EvpMd>(dlsym(lib, "EVP_sha256"));
    c.hmac = reinterpret_cast<Crypto::Hmac>(dlsym(lib, "HMAC"));
    if (!c.sha256 || !c.hmac) c = Crypto{};
  });
  return c;
}

// nullopt when libcrypto cannot be loaded.
std::optional<std::array<unsigned char, kReplyTagMacBytes>> macOf(std::string_view signedBytes,
                                                                  const ReplyKey& key) {
  const Crypto& c = crypto();
  if (!c.hmac) return std::nullopt;
  std::string input(kMacLabel);
  input.append(signedBytes);
  unsigned char full[64];
  unsigned int length = 0;
  std::optional<std::array<unsigned char, kReplyTagMacBytes>> mac;
  // The length check keeps the copy within the 64-byte buffer, and it requires at least the 16 MAC
  // bytes kept.
  if (c.hmac(c.sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(input.data()), input.size(), full, &length) &&
      length >= kReplyTagMacBytes && length <= sizeof full) {
    mac.emplace();
    std::copy(full, full + kReplyTagMacBytes, mac->begin());
  }
  // The full MAC is wiped from the stack whatever the outcome.
  explicit_bzero(full, sizeof full);
  return mac;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal. So it loops until
// every byte is filled, retrying on EINTR and failing on any other error.
bool randomBytes(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> encodeReplyTag(const ReplyTag& tag, const ReplyKey& key) {
  // The ranges match the widths written below: one byte per name length, four bytes each for
  // instance and expiry.
  if (tag.profile.empty() || tag.profile.size() > kReplyTagMaxName || tag.process.empty() ||
      tag.process.size() > kReplyTagMaxName || tag.instance < 1 || tag.instance > INT32_MAX ||
      tag.expires < 0 || tag.expires > UINT32_MAX) {
    return std::nullopt;
  }
  std::string bytes;
  // Header of 1 + 1 + 1 + 4 + 8 + 4 = 19 bytes, equal to kReplyTagFixedBytes. Profile "P" and
  // process "Q" make 21 signed bytes plus the 16-byte MAC, which is 37 bytes or 60 characters.
  bytes += static_cast<char>(kReplyTagVersion);
  bytes += static_cast<char>(tag.profile.size());
  bytes += static_cast<char>(tag.process.size());
  putBig(bytes, static_cast<uint64_t>(tag.expires), 4);
  bytes.append(reinterpret_cast<const char*>(tag.mailId.data()), tag.mailId.size());
  putBig(bytes, static_cast<uint64_t>(tag.instance), 4);
  bytes += tag.profile;
  bytes += tag.process;
  const auto mac = macOf(bytes, key);
  if (!mac) return std::nullopt;
  bytes.append(reinterpret_cast<const char*>(mac->data()), mac->size());
  return base32(bytes);
}

std::optional<size_t> replyTagLength(std::string_view prefix) {
  if (prefix.size() < 5) return std::nullopt;
  uint32_t head = 0;
  for (char c : prefix.substr(0, 5)) {
    const int v = valueOf(c);
    if (v < 0) return std::nullopt;
    head = (head << 5) | static_cast<uint32_t>(v);
  }
  // Five characters carry 25 bits. Dropping the last one leaves the version byte, then the two
  // name lengths.
  head >>= 1;  // 25 bits read, the first 24 are the three header bytes
  const unsigned version = head >> 16, profile = (head >> 8) & 0xFF, process = head & 0xFF;
  if (version != kReplyTagVersion || profile == 0 || process == 0) return std::nullopt;
  return charsFor(kReplyTagFixedBytes + profile + process + kReplyTagMacBytes);
}

std::optional<ParsedReplyTag> parseReplyTag(std::string_view text) {
  const std::optional<size_t> length = replyTagLength(text);
  // The exact length must match before decoding, so the header bytes read below exist.
  if (!length || text.size() != *length) return std::nullopt;
  const std::optional<std::string> bytes = unbase32(text);
  if (!bytes) return std::nullopt;
  const size_t profile = static_cast<unsigned char>((*bytes)[1]);
  const size_t process = static_cast<unsigned char>((*bytes)[2]);
  const size_t signedSize = kReplyTagFixedBytes + profile + process;
  // A second check on the decoded size, against the lengths stored in the decoded bytes
  // themselves.
  if (bytes->size() != signedSize + kReplyTagMacBytes) return std::nullopt;
  ParsedReplyTag out;
  out.tag.expires = static_cast<int64_t>(getBig(*bytes, 3, 4));
  // Bytes 3 to 6 hold the expiry, 7 to 14 the e-mail id and 15 to 18 the instance. Any four-byte
  // expiry is in range, but instance 0 or above 2^31-1 is rejected.
  std::copy(bytes->begin() + 7, bytes->begin() + 15, out.tag.mailId.begin());
  out.tag.instance = static_cast<int64_t>(getBig(*bytes, 15, 4));
  if (out.tag.instance < 1 || out.tag.instance > INT32_MAX) return std::nullopt;
  out.tag.profile = bytes->substr(kReplyTagFixedBytes, profile);
  out.tag.process = bytes->substr(kReplyTagFixedBytes + profile, process);
  out.signedBytes = bytes->substr(0, signedSize);
  std::copy(bytes->begin() + static_cast<std::ptrdiff_t>(signedSize), bytes->end(),
            out.mac.begin());
  return out;
}

bool verifyReplyTag(const ParsedReplyTag& parsed, const ReplyKey& key) {
  const auto mac = macOf(parsed.signedBytes, key);
  if (!mac) return false;
  // Every byte compared whatever the first difference, so timing tells nothing.
  unsigned char diff = 0;
  // Compares all 16 bytes whatever the first difference.
  for (size_t i = 0; i < mac->size(); ++i) diff |= (*mac)[i] ^ parsed.mac[i];
  return diff == 0;
}

std::string mailIdHex(const MailId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : id) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool randomReplyKey(ReplyKey* key) { return randomBytes(key->data(), key->size()); }

bool randomMailId(MailId* id) { return randomBytes(id->data(), id->size()); }

// Hex-encodes the 32 bytes into 64 digits and passes them through scramble. The plain hex copy is
// wiped afterwards.
std::string storedReplyKey(const ReplyKey& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : key) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  std::string out = scramble(hex);
  explicit_bzero(hex.data(), hex.size());
  return out;
}

std::optional<ReplyKey> readStoredReplyKey(std::string_view stored) {
  if (stored.empty()) return std::nullopt;
  std::string hex = unscramble(stored);
  std::optional<ReplyKey> key;
  // Anything other than 64 characters after unscrambling yields nullopt.
  if (hex.size() == 64) {
    ReplyKey k{};
    bool ok = true;
    for (size_t i = 0; i < 32 && ok; ++i) {
      int v = 0;
      for (char c : {hex[2 * i], hex[2 * i + 1]}) {
        // Only lower-case hex digits are accepted, as storedReplyKey writes them. An invalid digit
        // makes the value meaningless, but ok turns false and the whole key is discarded.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) ok = false;
        v = v * 16 + d;
      }
      k[i] = static_cast<unsigned char>(v);
    }
    if (ok) key = k;
  }
  explicit_bzero(hex.data(), hex.size());
  return key;
}

}  // namespace vlt
