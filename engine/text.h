// Small text helpers shared by the engine's parsers. Pure functions; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlt::engine {

// The text without leading and trailing blanks and control characters.
std::string trim(std::string_view s);

// The pieces of `s` that are each ended by `sep`; text after the last `sep` is no piece.
std::vector<std::string> cutTerminated(std::string_view s, char sep);

// Text before the first `c` (the empty text when `c` does not occur).
std::string before(std::string_view s, char c);

// Text after the first `c` (the empty text when `c` does not occur).
std::string after(std::string_view s, char c);

// The value of a "name=value" item: the text after its first "=", the whole item when it
// has none (decision and SubProcess items).
std::string itemValue(std::string_view item);

// A position or count written as decimal digits only; nullopt for anything else
// (empty, signs, blanks, letters, or too large to be a position).
std::optional<int> positionNumber(std::string_view s);

// Every occurrence of `from` in `text` replaced by `to`, left to right, not rescanning
// the inserted text; an empty `from` changes nothing.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// `text` as HTML text: "&", "<", ">", double and single quotes written as entities.
std::string htmlEscape(std::string_view text);

// Whether a template's content type makes an HTML body: "text/html" in any letter case,
// blanks around ignored (as the mail module reads it).
bool isHtmlContent(std::string_view contentType);

// Local time as "yyyy-mm-dd hh:mm:ss".
std::string localTimestamp();

}  // namespace vlt::engine
