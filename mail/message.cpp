/*
 * Checks and builds outgoing mail. buildMessage first requires every text field to be valid UTF-8.
 * It then parses the address lists (splitEntries cuts each list into entries, trimBlanks cleans
 * them, and parseEntry checks each one with displayName and isAddrSpec). Next it fills a GMime
 * message with a folded subject, the current date, a Message-ID and a UTF-8 text part, and writes
 * it out with CR LF line ends. GMime calls are made only after ensureGMime, which buildMessage and
 * renderAddressList both run first.
 */
#include "message.h"

#include <cctype>

#include "gmimeobjects.h"

namespace vlt::mail {
namespace {

using detail::GChars;
using detail::GPtr;
using detail::lfOnly;

// Only C0 controls and DEL count; bytes of 0x80 and above pass, so UTF-8 text is never flagged.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Every byte up to and including the blank counts as blank, so tabs, CR and LF at either end are
// cut too: " \tAnn \r" gives "Ann".
std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The entry as an error message may quote it: control characters shown as "?".
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 200)) out += isControl(static_cast<unsigned char>(c)) ? '?' : c;
  return out;
}

// The entries of a list: cut at ";" and "," outside quotes and angle brackets.
std::vector<std::string> splitEntries(std::string_view text) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false, angle = false, escaped = false;
  for (char c : text) {
    if (escaped) {
      escaped = false;
    } else if (quoted && c == '\\') {
      escaped = true;
    } else if (c == '"' && !angle) {
      quoted = !quoted;
    } else if (!quoted && c == '<') {
      angle = true;
    } else if (!quoted && c == '>') {
      angle = false;
    } else if (!quoted && !angle && (c == ';' || c == ',')) {
      entries.push_back(current);
      current.clear();
      // The separator itself belongs to no entry.
      continue;
    }
    current += c;
  }
  entries.push_back(current);
  return entries;
}

// Letters, digits and the listed symbols: the only bytes a dot-atom local part may hold besides
// the dot.
bool isAtext(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// local@domain with a dot-atom local part and a host name (or [literal]) as domain:
// nothing that could end the SMTP command or the header it is written into.
bool isAddrSpec(std::string_view a) {
  // The last "@" splits local from domain; "@x.org", "ann@" and anything over 254 bytes are
  // refused.
  const size_t at = a.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size() || a.size() > 254) {
    return false;
  }
  const std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : local) {
    if (c != '.' && !isAtext(static_cast<unsigned char>(c))) return false;
  }
  if (domain.front() == '[' && domain.back() == ']' && domain.size() > 2) {
    for (char c : domain.substr(1, domain.size() - 2)) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':')) return false;
    }
    return true;
  }
  if (domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : domain) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  return true;
}

// A display name as written: a quoted string loses its quotes and escapes.
std::string displayName(std::string_view raw) {
  std::string name = trimBlanks(raw);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string out;
    bool escaped = false;
    for (char c : std::string_view(name).substr(1, name.size() - 2)) {
      if (!escaped && c == '\\') {
        escaped = true;
        continue;
      }
      escaped = false;
      out += c;
    }
    return out;
  }
  return name;
}

bool parseEntry(const std::string& entry, Mailbox& out, std::string& error) {
  for (char c : entry) {
    if (isControl(static_cast<unsigned char>(c))) {
      error = "Refused address (it holds a line break or control character): " + shown(entry);
      return false;
    }
  }
  std::string address = entry;
  out.name.clear();
  if (!entry.empty() && entry.back() == '>') {
    const size_t open = entry.rfind('<');
    if (open == std::string::npos) {
      error = "Invalid address: " + shown(entry);
      return false;
    }
    // From just after "<" up to just before the final ">", trimmed.
    address = trimBlanks(std::string_view(entry).substr(open + 1, entry.size() - open - 2));
    out.name = displayName(std::string_view(entry).substr(0, open));
    if (out.name.find_first_of("<>") != std::string::npos) {
      error = "Invalid address: " + shown(entry);
      return false;
    }
  }
  if (!isAddrSpec(address)) {
    error = "Invalid address: " + shown(entry);
    return false;
  }
  out.address = address;
  return true;
}

// Well-formed UTF-8; a NUL counts as a character (control characters have rules of
// their own in each field).
bool isUtf8(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  // g_utf8_validate stops at the first NUL as well as at the first bad byte. A NUL is stepped over
  // and checking resumes after it, so "a\0b" passes.
  while (p < end) {
    const char* bad = nullptr;
    g_utf8_validate(p, end - p, &bad);
    if (bad == end) return true;
    if (*bad != '\0') return false;
    p = bad + 1;
  }
  return true;
}

// local@domain, printable ASCII with nothing that could end the header's angle brackets.
bool isMessageId(std::string_view id) {
  // Exactly one "@", not first or last, at most 250 bytes; the loop refuses blanks, controls,
  // non-ASCII and the bytes that could end the header's brackets.
  const size_t at = id.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == id.size() || id.size() > 250) {
    return false;
  }
  for (char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7F || c == '<' || c == '>' || c == '"' || c == '\\') return false;
  }
  return id.find('@', at + 1) == std::string_view::npos;
}

// Each GPtr drops its own reference to its address when the loop moves on; the list is returned
// owned.
GPtr<InternetAddressList> toGMimeList(const std::vector<Mailbox>& list) {
  GPtr<InternetAddressList> out(internet_address_list_new());
  for (const Mailbox& m : list) {
    GPtr<InternetAddress> a(internet_address_mailbox_new(m.name.c_str(), m.address.c_str()));
    internet_address_list_add(out.get(), a.get());
  }
  return out;
}

// CR, LF and the other control characters of a subject become blanks (a CR LF pair one
// blank), so the subject stays one header whatever the template holds.
std::string foldedSubject(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += isControl(c) && c != '\t' ? ' ' : static_cast<char>(c);
  }
  return out;
}

GPtr<GMimeTextPart> textPart(const OutgoingMessage& in) {
  // HTML only when the trimmed content type equals "text/html" ignoring ASCII case; anything else,
  // including empty, gives text/plain.
  const bool html = g_ascii_strcasecmp(trimBlanks(in.contentType).c_str(), "text/html") == 0;
  GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype(html ? "html" : "plain"));
  const std::string body = lfOnly(in.body);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(body.data(), body.size()));
  GPtr<GMimeDataWrapper> content(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(part.get()), content.get());
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
  // Asking for the best encoding under the 7-bit constraint keeps raw 8-bit bytes off the wire: a
  // body with non-ASCII UTF-8 is given a transfer encoding instead.
  g_mime_part_set_content_encoding(GMIME_PART(part.get()),
                                   g_mime_part_get_best_content_encoding(
                                       GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
  return part;
}

}  // namespace

// Appends to `out` without clearing it. Entries that are blank after trimming are skipped, and the
// first bad entry stops the parse, leaving earlier ones in `out`.
bool parseAddressList(std::string_view text, std::vector<Mailbox>& out, std::string& error) {
  for (const std::string& raw : splitEntries(text)) {
    const std::string entry = trimBlanks(raw);
    if (entry.empty()) continue;
    Mailbox m;
    if (!parseEntry(entry, m, error)) return false;
    out.push_back(std::move(m));
  }
  return true;
}

std::string renderAddressList(const std::vector<Mailbox>& list) {
  detail::ensureGMime();
  const GPtr<InternetAddressList> l = toGMimeList(list);
  // FALSE asks for the list unencoded, as a person reads it; a null result gives "".
  const GChars s(internet_address_list_to_string(l.get(), nullptr, FALSE));
  return s ? s.get() : "";
}

bool buildMessage(const OutgoingMessage& in, BuiltMessage& out, std::string& error) {
  detail::ensureGMime();
  // The message says UTF-8 throughout; other bytes would go out as raw 8-bit headers or
  // be dropped from display names and the body without a word.
  const std::pair<const char*, const std::string*> texts[] = {
      {"sender", &in.from},           {"To list", &in.to},      {"Cc list", &in.cc},
      {"Reply-To list", &in.replyTo}, {"subject", &in.subject}, {"body", &in.body}};
  for (const auto& [what, text] : texts) {
    if (!isUtf8(*text)) {
      error = std::string("The ") + what + " is not valid UTF-8 text";
      return false;
    }
  }
  std::vector<Mailbox> from, to, cc, replyTo;
  if (!parseAddressList(in.from, from, error)) return false;
  if (from.size() != 1) {
    error = "The sender must be one address: " + shown(in.from);
    return false;
  }
  if (!parseAddressList(in.to, to, error) || !parseAddressList(in.cc, cc, error) ||
      !parseAddressList(in.replyTo, replyTo, error))
    return false;
  // Reply-To does not count as a recipient; at least one To or Cc address is needed.
  if (to.empty() && cc.empty()) {
    error = "The message has no recipient";
    return false;
  }
  GPtr<GMimeMessage> msg(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM, from[0].name.c_str(),
                             from[0].address.c_str());
  for (const Mailbox& m : to) {
    g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_TO, m.name.c_str(), m.address.c_str());
  }
  for (const Mailbox& m : cc) {
    g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_CC, m.name.c_str(), m.address.c_str());
  }
  for (const Mailbox& m : replyTo) {
    g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_REPLY_TO, m.name.c_str(),
                               m.address.c_str());
  }
  g_mime_message_set_subject(msg.get(), foldedSubject(in.subject).c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(msg.get(), now);
  g_date_time_unref(now);
  std::string id = in.messageId;
  if (id.empty()) {
    const std::string domain = from[0].address.substr(from[0].address.rfind('@') + 1);
    const GChars made(g_mime_utils_generate_message_id(domain.c_str()));
    id = made.get();
  } else if (!isMessageId(id)) {
    error = "Invalid Message-ID: " + shown(id);
    return false;
  }
  g_mime_message_set_message_id(msg.get(), id.c_str());
  const GPtr<GMimeTextPart> part = textPart(in);
  g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(part.get()));

  GMimeFormatOptions* options = g_mime_format_options_new();
  // DOS newlines make every line end CR LF. The body was made LF-only in textPart, so each of its
  // line ends comes out as exactly one CR LF.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  const GChars text(g_mime_object_to_string(GMIME_OBJECT(msg.get()), options));
  g_mime_format_options_free(options);

  // `out` is only written once every check has passed, so on false it holds whatever the caller
  // left there.
  out = BuiltMessage{};
  out.text = text ? text.get() : "";
  out.envelopeFrom = from[0].address;
  // The SMTP recipients are the To addresses and then the Cc addresses; Reply-To addresses are
  // written only as a header.
  for (const Mailbox& m : to) out.recipients.push_back(m.address);
  for (const Mailbox& m : cc) out.recipients.push_back(m.address);
  out.toText = renderAddressList(to);
  out.ccText = renderAddressList(cc);
  out.messageId = id;
  return true;
}

}  // namespace vlt::mail
