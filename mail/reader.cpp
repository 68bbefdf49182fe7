#include "reader.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "gmimeobjects.h"

namespace vlt::mail {
namespace {

using detail::GChars;
using detail::GPtr;
using detail::lfOnly;

bool isAttachment(GMimeObject* part) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(part);
  return d && g_mime_content_disposition_is_attachment(d);
}

bool isText(GMimeObject* part, const char* subtype) {
  GMimeContentType* t = g_mime_object_get_content_type(part);
  return GMIME_IS_TEXT_PART(part) && t && g_mime_content_type_is_type(t, "text", subtype) &&
         !isAttachment(part);
}

// Depth-first: the first part that is text of `subtype`. Nested messages (forwarded
// mail) are not entered: their text is not this message's body.
GMimeObject* findText(GMimeObject* part, const char* subtype, int depth = 0) {
  if (!part || depth > 32) return nullptr;
  if (GMIME_IS_MULTIPART(part)) {
    GMimeMultipart* mp = GMIME_MULTIPART(part);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) {
      if (GMimeObject* found = findText(g_mime_multipart_get_part(mp, i), subtype, depth + 1)) {
        return found;
      }
    }
    return nullptr;
  }
  return isText(part, subtype) ? part : nullptr;
}

// The part's content with its transfer encoding undone, as bytes.
std::string transferDecoded(GMimeObject* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return {};
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, out.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : "";
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// `bytes` from the charset `cd` converts from to UTF-8; every byte the charset does not
// allow there, and an incomplete sequence at the end, becomes U+FFFD.
std::string convertedToUtf8(iconv_t cd, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one byte cannot be read; it stands for a character that was lost.
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // a stateful charset's last shift
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  return out;
}

// What a byte that starts no valid UTF-8 sequence becomes.
enum class BadByte {
  Latin1,       // read as Latin-1: a part whose charset is unknown or not named
  Replacement,  // U+FFFD: a part that says it is UTF-8
};

// The text as UTF-8, whatever the sender wrote (its first line becomes an engine
// argument, which must be UTF-8): valid sequences as they are, each bad byte as `bad`
// says. A NUL stays a NUL (g_utf8_validate stops at it, but it is a character here).
std::string repairedUtf8(std::string_view s, BadByte bad) {
  std::string out;
  out.reserve(s.size());
  const char* p = s.data();
  const char* const end = s.data() + s.size();
  while (p < end) {
    const char* stop = nullptr;
    g_utf8_validate(p, end - p, &stop);
    out.append(p, stop);
    if (stop == end) break;
    const unsigned char c = static_cast<unsigned char>(*stop);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (bad == BadByte::Latin1) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += kReplacement;
    }
    p = stop + 1;
  }
  return out;
}

bool isUtf8Name(const char* charset) {
  return g_ascii_strcasecmp(charset, "utf-8") == 0 || g_ascii_strcasecmp(charset, "utf8") == 0;
}

std::string decodedText(GMimeObject* part) {
  const std::string bytes = transferDecoded(part);
  const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
  if (charset && *charset) {
    if (isUtf8Name(charset)) return lfOnly(repairedUtf8(bytes, BadByte::Replacement));
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      std::string text = convertedToUtf8(cd, bytes);
      g_mime_iconv_close(cd);
      return lfOnly(text);
    }
  }
  // No charset, or one the system cannot convert: UTF-8 where it is, Latin-1 elsewhere.
  return lfOnly(repairedUtf8(bytes, BadByte::Latin1));
}

// The Message-IDs of a References or In-Reply-To value, in their order.
std::vector<std::string> messageIds(const char* value) {
  std::vector<std::string> ids;
  if (!value) return ids;
  GMimeReferences* refs = g_mime_references_parse(nullptr, value);
  if (!refs) return ids;
  for (int i = 0; i < g_mime_references_length(refs); ++i) {
    if (const char* id = g_mime_references_get_message_id(refs, i)) ids.emplace_back(id);
  }
  g_mime_references_free(refs);
  return ids;
}

void addOnce(std::vector<std::string>& list, std::string id) {
  for (const auto& have : list) {
    if (have == id) return;
  }
  list.push_back(std::move(id));
}

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One entity starting at html[i] == '&'; appends its text and returns the length
// consumed, or 0 when it is no entity we know (the "&" then stands for itself).
size_t decodeEntity(std::string_view html, size_t i, std::string& out) {
  const size_t semi = html.find(';', i);
  if (semi == std::string_view::npos || semi - i > 10) return 0;
  const std::string name(html.substr(i + 1, semi - i - 1));
  static const std::pair<const char*, const char*> named[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& [n, v] : named) {
    if (name == n) {
      out += v;
      return semi - i + 1;
    }
  }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      if (hex ? !std::isxdigit(static_cast<unsigned char>(c))
              : !std::isdigit(static_cast<unsigned char>(c))) {
        return 0;
      }
    }
    appendUtf8(out, std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
    return semi - i + 1;
  }
  return 0;
}

std::string lowerTagName(std::string_view tag) {
  std::string name;
  size_t k = tag.front() == '/' ? 1 : 0;
  for (; k < tag.size() && std::isalnum(static_cast<unsigned char>(tag[k])); ++k) {
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[k])));
  }
  return name;
}

bool breaksLine(const std::string& name) {
  static const char* const blocks[] = {"br", "p",  "div", "tr",    "li", "h1", "h2",         "h3",
                                       "h4", "h5", "h6",  "table", "ul", "ol", "blockquote", "pre"};
  for (const char* b : blocks) {
    if (name == b) return true;
  }
  return false;
}

// Blanks folded per line, lines trimmed, more than one empty line in a row dropped.
std::string tidyLines(const std::string& text) {
  std::string out;
  size_t start = 0;
  int empties = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (char c : std::string_view(text).substr(start, end - start)) {
      const bool blank = c == ' ' || c == '\t' || c == '\r';
      if (blank && (line.empty() || line.back() == ' ')) continue;
      line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) {
      if (!out.empty() && ++empties == 1) out += '\n';
    } else {
      empties = 0;
      out += line + '\n';
    }
    start = end + 1;
  }
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
    out.pop_back();
  }
  return out;
}

}  // namespace

std::string htmlToText(std::string_view html) {
  std::string text;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        const size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      const size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;
      const std::string_view tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      if (tag.empty()) continue;
      const std::string name = lowerTagName(tag);
      if ((name == "script" || name == "style") && tag.front() != '/') {
        // Their content is no text; skip to the closing tag.
        const std::string close = "</" + name;
        size_t k = i;
        for (; k < html.size(); ++k) {
          if (html.size() - k >= close.size() &&
              g_ascii_strncasecmp(html.data() + k, close.c_str(), close.size()) == 0) {
            break;
          }
        }
        const size_t gt = html.find('>', k);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
        continue;
      }
      // A block's start and end both end a line, but never make an empty one;
      // every <br> does.
      if (name == "br" || breaksLine(name)) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (name == "br" || (!text.empty() && text.back() != '\n')) text += '\n';
      }
      continue;
    }
    if (c == '&') {
      if (const size_t used = decodeEntity(html, i, text)) {
        i += used;
        continue;
      }
    }
    // Line breaks in HTML source are blanks.
    text += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    ++i;
  }
  return tidyLines(text);
}

std::optional<ReceivedMessage> readMessage(std::string_view raw, std::string* error) {
  detail::ensureGMime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GPtr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!msg) {
    if (error) *error = "The text is not a mail message";
    return std::nullopt;
  }
  ReceivedMessage out;
  if (InternetAddressList* from = g_mime_message_get_from(msg.get())) {
    for (int i = 0; i < internet_address_list_length(from) && out.fromAddress.empty(); ++i) {
      InternetAddress* a = internet_address_list_get_address(from, i);
      if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        out.fromAddress = addr ? addr : "";
      }
    }
  }
  if (const char* id = g_mime_message_get_message_id(msg.get())) out.messageId = id;
  GMimeObject* whole = GMIME_OBJECT(msg.get());
  for (auto& id : messageIds(g_mime_object_get_header(whole, "In-Reply-To"))) {
    addOnce(out.answers, std::move(id));
  }
  std::vector<std::string> references = messageIds(g_mime_object_get_header(whole, "References"));
  for (auto it = references.rbegin(); it != references.rend(); ++it) {
    addOnce(out.answers, std::move(*it));
  }
  GMimeHeaderList* headers = g_mime_object_get_header_list(whole);
  for (int i = 0; headers && i < g_mime_header_list_get_count(headers); ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(h);
    if (name && g_ascii_strcasecmp(name, "Authentication-Results") == 0) {
      const char* value = g_mime_header_get_value(h);
      out.authenticationResults.emplace_back(value ? value : "");
    }
  }
  GMimeObject* body = g_mime_message_get_mime_part(msg.get());
  if (GMimeObject* plain = findText(body, "plain")) {
    out.bodyText = decodedText(plain);
  } else if (GMimeObject* html = findText(body, "html")) {
    out.bodyText = htmlToText(decodedText(html));
  }
  return out;
}

}  // namespace vlt::mail
