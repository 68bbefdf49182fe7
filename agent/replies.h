// Reading replies and requests: the first line of a body, the instance tags it holds
// (signed, see replytag.h, or of the older unsigned form) with their strict decoding,
// the Authentication-Results a trusted server added, the addresses of a recipient list,
// and the splitting of request values at blanks. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlt::agent {

inline constexpr std::string_view kTagMarker = "vlt:";

struct InstanceTag {
  std::string database;  // the profile of the engine that sent the mail
  std::string process;
  std::string instance;  // decimal digits
  bool operator==(const InstanceTag&) const = default;
};

// The first line of the body: the text up to its first LF or CR (all of it when there is
// none). Nothing else of the body is looked at.
std::string_view firstLine(std::string_view body);

// One tag as a reply carries it, at one marker "vlt:" of the body.
struct TagCandidate {
  // The signed tag's characters: those after the marker, continued on the following
  // lines (after their quotation marks ">" and blanks) while the tag is incomplete, as
  // a client that cuts long words leaves it; "" when they do not make a whole tag.
  std::string signedText;
  // The older form: the rest of the marker's line without trailing blanks.
  std::string lineText;
};

// The tags of the body in their order, at most `limit`; lines are never split out.
std::vector<TagCandidate> findTags(std::string_view body, size_t limit = 16);

// The domain of an address (after its last "@"), in lower case; "" when it has none.
std::string domainOf(std::string_view address);

// Whether a field among `fields` (Authentication-Results values, RFC 8601) whose
// authserv-id is `authservId` (compared without regard to case) reports dkim=pass with
// header.d (or header.i's domain) equal to `fromDomain`, or dmarc=pass (with header.from,
// when given, equal to it). Fields of any other authserv-id count for nothing.
bool authenticatedSender(const std::vector<std::string>& fields, std::string_view authservId,
                         std::string_view fromDomain);

// The body's lines: each ended by LF, CR LF or CR (not part of the line); text after
// the last break is a line too. An empty body has no lines.
std::vector<std::string> bodyLines(std::string_view body);

// The text after the marker in the first line that holds it, without trailing blanks;
// nullopt when no line holds the marker. Later lines are never looked at.
std::optional<std::string> findTagText(const std::vector<std::string>& lines);

// The tag text unscrambled and split at its first two "\": nullopt unless every
// character is one the scrambler writes and the result holds a database and a process
// that are not empty, no control character, and an instance of 1 to 9 digits.
std::optional<InstanceTag> decodeTag(std::string_view tagText);

// The addresses in a To or Cc text as the mail component renders it: items separated by
// "," or ";", each either an address or "Name <address>"; blanks around removed.
std::vector<std::string> addressesIn(std::string_view list);

// Whether two addresses are the same mailbox (compared without regard to ASCII case).
bool sameAddress(std::string_view a, std::string_view b);

// The words of `text` separated by blanks (spaces and tabs); runs of blanks separate
// once, and no word is empty.
std::vector<std::string> splitAtBlanks(std::string_view text);

}  // namespace vlt::agent
