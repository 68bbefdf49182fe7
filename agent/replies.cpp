/*
 * Scans reply bodies and Authentication-Results text with plain string walking. findTags with
 * signedTagAt finds the tags after each marker, and decodeTag checks the older unscrambled form.
 * authenticatedSender cuts each field into pieces with resultPieces, then into name=value items
 * with resultItems, and matches method, result and domain. No function keeps state between calls.
 */
#include "replies.h"

#include "replytag.h"
#include "uEncrypt.h"

namespace vlt::agent {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes below 0x20 and DEL count; bytes from 0x80 up do not, so non-ASCII text passes.
bool hasControl(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only upper-case letters and the digits 2 to 7 qualify: lower-case letters, 0, 1, 8 and 9 end a
// run of tag characters.
bool isTagChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); }

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// At most this many lines carry one tag: enough for a tag of the longest names cut at
// every 8th character.
constexpr int kMaxTagLines = 128;

// The signed tag's characters from `at` on (see TagCandidate).
std::string signedTagAt(std::string_view body, size_t at) {
  std::string text;
  std::optional<size_t> need;
  size_t i = at;
  for (int line = 0; line < kMaxTagLines; ++line) {
    // Stops at `need`, so characters after a complete tag on the same line are not taken.
    while (i < body.size() && isTagChar(body[i]) && (!need || text.size() < *need)) {
      text += body[i++];
      // The whole tag's length follows from its first five characters; when replyTagLength gives
      // none, no tag starts here.
      if (!need && text.size() == 5) {
        need = replyTagLength(text);
        if (!need) return {};
      }
    }
    if (need && text.size() == *need) return text;
    // Incomplete: only a line end may cut it (a flowed line keeps a blank before it),
    // and the next line goes on after its quotation marks.
    while (i < body.size() && isBlank(body[i])) ++i;
    // With fewer than five characters, or with the known length not reached, the tag may go on
    // only past a line end: "ABC-DEF" or a body ending mid-tag gives "".
    if (i >= body.size() || !isLineEnd(body[i])) return {};
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    // Example: "vlt:ABCDEFGH \r\n> > IJKL" goes on at I, with the blank, the CR LF, the quotation
    // marks and the blanks passed over.
    ++i;
    while (i < body.size() && (isBlank(body[i]) || body[i] == '>')) ++i;
  }
  // A tag still incomplete after 128 lines gives "".
  return {};
}

// The returned view points into `buffer`, so it stays valid only until the buffer changes.
std::string_view lowerTrimmed(std::string_view s, std::string& buffer) {
  buffer.clear();
  for (char c : trimmed(s)) buffer += lower(c);
  return buffer;
}

// Trailing dots are dropped from both, so "Example.COM." matches "example.com"; an empty `a` never
// matches.
bool sameDomain(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == '.') a.remove_suffix(1);
  while (!b.empty() && b.back() == '.') b.remove_suffix(1);
  return !a.empty() && sameAddress(a, b);
}

// The field without its comments (nested parentheses, outside quoted strings), cut at
// the ";" outside quoted strings.
std::vector<std::string> resultPieces(std::string_view field) {
  // Starts with one piece, so pieces[0] exists even for an empty field, which authenticatedSender
  // reads unchecked.
  std::vector<std::string> pieces(1);
  int depth = 0;
  bool quoted = false, escaped = false;
  for (char c : field) {
    if (escaped) {
      escaped = false;
      if (depth == 0) pieces.back() += c;
      continue;
    }
    // A backslash escapes only inside quotes or comments; it and the escaped character are kept
    // only outside comments.
    if (c == '\\' && (quoted || depth > 0)) {
      escaped = true;
      if (depth == 0) pieces.back() += c;
      continue;
    }
    if (!quoted && c == '(') {
      ++depth;
      continue;
    }
    if (!quoted && depth > 0 && c == ')') {
      --depth;
      // Closing the outer comment leaves one space, so the words around it stay apart:
      // "dkim=pass(ok)header.d=x" gives "dkim=pass header.d=x".
      if (depth == 0) pieces.back() += ' ';
      continue;
    }
    if (depth > 0) continue;
    // Quotes toggle only outside comments, so a quote inside a comment opens no string.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ';') {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += c;
  }
  return pieces;
}

// "name=value" items of one result ("dkim = pass" counts as "dkim=pass"); the first
// item is the method and its result.
std::vector<std::pair<std::string, std::string>> resultItems(std::string_view piece) {
  // Line ends count as blanks (a folded field may keep them). The whole run of blanks
  // is passed over at once, so each step moves on.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string joined;  // blanks around "=" removed
  for (size_t i = 0; i < piece.size(); ++i) {
    if (!blank(piece[i])) {
      joined += piece[i];
      continue;
    }
    size_t end = i;
    while (end < piece.size() && blank(piece[end])) ++end;
    // A run of blanks next to "=" vanishes and any other run becomes one space: "dkim = pass
    // header.d=a.org" gives "dkim=pass header.d=a.org".
    const bool aroundEquals =
        (end < piece.size() && piece[end] == '=') || (!joined.empty() && joined.back() == '=');
    if (!aroundEquals) joined += ' ';
    // This sets i to the run's last blank; the loop's ++i steps past it.
    i = end - 1;
  }
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& word : splitAtBlanks(joined)) {
    const size_t eq = word.find('=');
    // Words without "=" are skipped, so items[0] is the first word that holds one.
    if (eq == std::string::npos) continue;
    std::string name, value;
    lowerTrimmed(word.substr(0, eq), name);
    value = word.substr(eq + 1);
    // Surrounding quotes are stripped: header.d="a.org" gives a.org.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    items.emplace_back(name, value);
  }
  return items;
}

}  // namespace

std::string_view firstLine(std::string_view body) {
  const size_t end = body.find_first_of("\r\n");
  return end == std::string_view::npos ? body : body.substr(0, end);
}

std::vector<TagCandidate> findTags(std::string_view body, size_t limit) {
  std::vector<TagCandidate> found;
  // Searching from at + 1 moves past each marker. Both readings are kept for every marker, and the
  // caller decides which one applies.
  for (size_t at = body.find(kTagMarker); at != std::string_view::npos && found.size() < limit;
       at = body.find(kTagMarker, at + 1)) {
    const size_t start = at + kTagMarker.size();
    size_t end = start;
    while (end < body.size() && !isLineEnd(body[end])) ++end;
    std::string_view rest = body.substr(start, end - start);
    while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
    found.push_back({signedTagAt(body, start), std::string(rest)});
  }
  return found;
}

std::string domainOf(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos) return {};
  std::string out;
  lowerTrimmed(address.substr(at + 1), out);
  return out;
}

bool authenticatedSender(const std::vector<std::string>& fields, std::string_view authservId,
                         std::string_view fromDomain) {
  // An empty authserv-id or sender domain makes every field count for nothing.
  if (trimmed(authservId).empty() || fromDomain.empty()) return false;
  for (const std::string& field : fields) {
    const std::vector<std::string> pieces = resultPieces(field);
    // The first piece: the authserv-id, then perhaps a version number.
    const std::vector<std::string> head = splitAtBlanks(pieces[0]);
    // Only the first word of the first piece is compared, ignoring case; a version number after it
    // plays no part.
    if (head.empty() || !sameAddress(head[0], trimmed(authservId))) continue;
    for (size_t p = 1; p < pieces.size(); ++p) {
      const auto items = resultItems(pieces[p]);
      if (items.empty()) continue;
      std::string method;
      lowerTrimmed(items[0].first, method);
      // A method with a version, such as "dkim/1", is cut to "dkim".
      if (method.find('/') != std::string::npos) method.resize(method.find('/'));
      std::string result;
      lowerTrimmed(items[0].second, result);
      if (result != "pass") continue;
      bool domainMatches = false, fromGiven = false;
      for (size_t k = 1; k < items.size(); ++k) {
        const auto& [name, value] = items[k];
        if (method == "dkim" && name == "header.d" && sameDomain(value, fromDomain)) {
          domainMatches = true;
        }
        if (method == "dkim" && name == "header.i" && sameDomain(domainOf(value), fromDomain)) {
          domainMatches = true;
        }
        if (method == "dmarc" && name == "header.from") {
          fromGiven = true;
          if (sameDomain(value, fromDomain)) domainMatches = true;
        }
      }
      if (method == "dkim" && domainMatches) return true;
      // dmarc=pass counts when header.from matches or is absent; with a different header.from it
      // does not.
      if (method == "dmarc" && (domainMatches || !fromGiven)) return true;
    }
  }
  return false;
}

std::vector<std::string> bodyLines(std::string_view body) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\n' && body[i] != '\r') continue;
    lines.emplace_back(body.substr(start, i - start));
    // CR LF is one break: "a\r\n\nb" gives "a", "", "b", and a trailing break adds no empty line.
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < body.size()) lines.emplace_back(body.substr(start));
  return lines;
}

std::optional<std::string> findTagText(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    const size_t at = line.find(kTagMarker);
    if (at == std::string::npos) continue;
    std::string_view tag = std::string_view(line).substr(at + kTagMarker.size());
    while (!tag.empty() && isBlank(tag.back())) tag.remove_suffix(1);
    return std::string(tag);
  }
  return std::nullopt;
}

std::optional<InstanceTag> decodeTag(std::string_view tagText) {
  if (tagText.empty()) return std::nullopt;
  for (char c : tagText) {
    // Every character must be in the scrambler's alphabet before anything is unscrambled.
    if (kScramblerAlphabet.find(c) == std::string_view::npos) return std::nullopt;
  }
  const std::string text = unscramble(tagText, machineScramblerConstants());
  if (hasControl(text)) return std::nullopt;
  // "db\proc\42" gives database "db", process "proc" and instance "42"; a third backslash would
  // land in the instance and fail the digit check.
  const size_t first = text.find('\\');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = text.find('\\', first + 1);
  if (second == std::string::npos) return std::nullopt;
  InstanceTag tag{text.substr(0, first), text.substr(first + 1, second - first - 1),
                  text.substr(second + 1)};
  if (tag.database.empty() || tag.process.empty()) return std::nullopt;
  if (tag.instance.empty() || tag.instance.size() > 9) return std::nullopt;
  for (char c : tag.instance) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return tag;
}

std::vector<std::string> addressesIn(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // Looping while start <= size also reads the item after the last separator; start = size + 1
  // ends the loop.
  while (start <= list.size()) {
    const size_t end = std::min(list.find_first_of(",;", start), list.size());
    std::string_view item = trimmed(list.substr(start, end - start));
    const size_t open = item.rfind('<');
    const size_t close = item.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      item = trimmed(item.substr(open + 1, close - open - 1));
    }
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

bool sameAddress(std::string_view a, std::string_view b) {
  // Strings of different lengths never match; only A to Z are folded, and other bytes must be
  // equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> splitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace vlt::agent
