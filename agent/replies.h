// Reading replies and requests: the lines of a body, the instance tag with its strict
// decoding, the addresses of a recipient list, and the splitting of request values at
// blanks. Pure functions; any thread.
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
