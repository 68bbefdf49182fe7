#include "replies.h"

#include "uEncrypt.h"

namespace vlt::agent {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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

}  // namespace

std::vector<std::string> bodyLines(std::string_view body) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\n' && body[i] != '\r') continue;
    lines.emplace_back(body.substr(start, i - start));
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
    if (kScramblerAlphabet.find(c) == std::string_view::npos) return std::nullopt;
  }
  const std::string text = unscramble(tagText, machineScramblerConstants());
  if (hasControl(text)) return std::nullopt;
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
