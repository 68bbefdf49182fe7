/*
 * Text helpers the engine's parsers share. Each function builds a fresh string or value from a
 * view of its input and keeps no state between calls. Blanks are judged by byte value, and letter
 * case is folded for ASCII only.
 */
#include "text.h"

#include <ctime>

namespace vlt::engine {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> cutTerminated(std::string_view s, char sep) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // "a;b;c" gives {"a", "b"}, and "a;;" gives {"a", ""}.
  for (size_t pos = s.find(sep); pos != std::string_view::npos; pos = s.find(sep, start)) {
    pieces.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
  return pieces;
}

std::string before(std::string_view s, char c) {
  const size_t pos = s.find(c);
  return pos == std::string_view::npos ? std::string() : std::string(s.substr(0, pos));
}

std::string after(std::string_view s, char c) {
  const size_t pos = s.find(c);
  return pos == std::string_view::npos ? std::string() : std::string(s.substr(pos + 1));
}

std::string itemValue(std::string_view item) {
  const size_t eq = item.find('=');
  return std::string(eq == std::string_view::npos ? item : item.substr(eq + 1));
}

std::optional<int> positionNumber(std::string_view s) {
  // At most nine digits keep n below 1000000000, so n * 10 cannot overflow an int.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  // The search goes on in `text`, not in `out`, so "aa" with "a" replaced by "aa" gives "aaaa".
  for (size_t pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, start)) {
    out.append(text.substr(start, pos - start)).append(to);
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isHtmlContent(std::string_view contentType) {
  const std::string t = trim(contentType);
  static constexpr std::string_view kHtml = "text/html";
  if (t.size() != kHtml.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    // " TEXT/Html " matches, but "text/html; charset=x" does not, because its length differs.
    const char c = t[i] >= 'A' && t[i] <= 'Z' ? static_cast<char>(t[i] - 'A' + 'a') : t[i];
    if (c != kHtml[i]) return false;
  }
  return true;
}

std::string localTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the local tm instead of a shared static buffer.
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace vlt::engine
