// The signed instance tag of e-mails: what a reply may resume (profile, process,
// instance), the e-mail it was sent in, when it stops counting, and an HMAC-SHA256 of all
// of these under the repository's reply key. Written after "vlt:" as one word of
// upper-case letters and the digits 2 to 7 (RFC 4648 base32 without padding), which
// quoting, wrapping at blanks and HTML conversion leave alone. Pure functions; any thread.
//
// The HMAC comes from libcrypto, loaded on first use (a program that never signs nor
// verifies does not need it); without it no tag is made and none verifies.
//
// Layout of the signed bytes (big-endian numbers): version 1; length of the profile;
// length of the process; expiry (seconds since 1970, UTC, 4 bytes); e-mail id (8 bytes);
// instance (4 bytes); profile; process; then the first 16 bytes of
// HMAC-SHA256(key, "vlt-reply-tag" NUL + everything before the MAC).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlt {

using ReplyKey = std::array<unsigned char, 32>;
using MailId = std::array<unsigned char, 8>;

inline constexpr unsigned char kReplyTagVersion = 1;
inline constexpr size_t kReplyTagMacBytes = 16;
inline constexpr size_t kReplyTagFixedBytes = 19;  // before profile and process
inline constexpr size_t kReplyTagMaxName = 255;    // bytes of the profile, of the process

struct ReplyTag {
  std::string profile;
  std::string process;
  int64_t instance = 0;  // 1 to 2^31-1
  MailId mailId{};
  int64_t expires = 0;  // seconds since 1970, UTC; 0 to 2^32-1
  bool operator==(const ReplyTag&) const = default;
};

// The tag's text (without "vlt:"); nullopt when a field does not fit the layout (empty
// or over-long profile or process, instance or expiry out of range) or libcrypto is
// missing.
std::optional<std::string> encodeReplyTag(const ReplyTag& tag, const ReplyKey& key);

// The number of characters of a tag whose text begins with `prefix`: nullopt until the
// prefix holds the first five characters, or when they cannot begin a tag.
std::optional<size_t> replyTagLength(std::string_view prefix);

// A tag as read, not yet verified: its fields and what its MAC must match.
struct ParsedReplyTag {
  ReplyTag tag;
  std::string signedBytes;  // everything before the MAC
  std::array<unsigned char, kReplyTagMacBytes> mac{};
};

// Strict decoding of a tag's text: nullopt unless every character is of the alphabet,
// the length is exactly the one the header gives, the unused bits of the last character
// are zero, the version is known and the fields are in range. Never verifies the MAC.
std::optional<ParsedReplyTag> parseReplyTag(std::string_view text);

// Whether the MAC matches under `key` (compared in constant time).
bool verifyReplyTag(const ParsedReplyTag& parsed, const ReplyKey& key);

// The e-mail id as 16 lower-case hex digits (the form the repository stores).
std::string mailIdHex(const MailId& id);

// Bytes from the kernel's random source (getrandom); false when it has none.
bool randomReplyKey(ReplyKey* key);
bool randomMailId(MailId* id);

// A reply key as the settings keep it: 64 hex digits, scrambled like other secrets.
std::string storedReplyKey(const ReplyKey& key);
// The key from its stored form; nullopt for the empty text or anything damaged.
std::optional<ReplyKey> readStoredReplyKey(std::string_view stored);

}  // namespace vlt
