/*
 * Sends one message through libcurl's SMTP support. sendMessage first checks the port, the host
 * and every envelope address locally, so a malformed value returns an error before any URL is
 * built or any connection is opened. It then sets up a fresh easy handle, a recipient list and a
 * read callback that streams the message from memory. The handle and the list are owned by
 * unique_ptrs that use curl's own free functions, so every early return releases them. ensureCurl
 * runs libcurl's global setup once per process, before the first handle is created.
 */
#include "smtp.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace vlt::mail {
namespace {

void ensureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A host name or an IPv4 address; an IPv6 address in brackets. Nothing that could make
// the URL mean another host, a path or a user.
bool isHostName(const std::string& h) {
  if (h.empty() || h.size() > 253) return false;
  // A bracketed form is accepted only when its inner text is hex digits, colons and dots; "[]" has
  // size 2, falls through to the name loop, and fails there on '['.
  if (h.front() == '[' && h.back() == ']' && h.size() > 2) {
    for (char c : h.substr(1, h.size() - 2)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    return true;
  }
  for (char c : h) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  return h.front() != '.' && h.front() != '-';
}

bool isPort(const std::string& p) {
  // At most five digits keeps n small before the range check, so "0" and "65536" both fail only at
  // the final test.
  if (p.empty() || p.size() > 5) return false;
  long n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535;
}

// An address for MAIL FROM or RCPT TO: printable, no blank, no angle bracket.
bool isEnvelopeAddress(const std::string& a) {
  if (a.empty() || a.size() > 254) return false;
  for (char c : a) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

struct Upload {
  const std::string* data;
  size_t pos = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* userdata) {
  auto* up = static_cast<Upload*>(userdata);
  // libcurl asks for up to size*count bytes, and a return of 0 once pos reaches the end ends the
  // upload: a 10-byte message read into a 4-byte buffer returns 4, 4, 2, then 0.
  const size_t n = std::min(size * count, up->data->size() - up->pos);
  std::memcpy(buffer, up->data->data() + up->pos, n);
  up->pos += n;
  return n;
}

}  // namespace

std::string sendMessage(const SmtpSettings& s, const std::string& envelopeFrom,
                        const std::vector<std::string>& recipients, const std::string& message) {
  if (!isPort(s.port)) return "The SMTP port is not a number from 1 to 65535: \"" + s.port + "\"";
  if (!isHostName(s.host)) return "The SMTP server is not a host name: \"" + s.host + "\"";
  if (recipients.empty()) return "The message has no recipient";
  if (!isEnvelopeAddress(envelopeFrom)) return "Invalid sender address";
  for (const std::string& r : recipients) {
    if (!isEnvelopeAddress(r)) return "Invalid recipient address";
  }
  ensureCurl();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return "The SMTP client could not be created";
  CURL* c = curl.get();
  // The host and port were checked above, so neither can add a path, a user or another host to
  // this URL.
  const std::string url = "smtp://" + s.host + ":" + s.port;
  std::unique_ptr<curl_slist, SlistFree> rcpt;
  for (const std::string& r : recipients) {
    // curl_slist_append returns a list that already holds the nodes owned so far, so the owner
    // releases them before adopting that list; freeing both would free those nodes twice. If the
    // append fails, the owner still holds the old list and frees it.
    curl_slist* next = curl_slist_append(rcpt.get(), ("<" + r + ">").c_str());
    if (!next) return "Out of memory";
    (void)rcpt.release();
    rcpt.reset(next);
  }
  const std::string from = "<" + envelopeFrom + ">";
  Upload upload{&message};
  // libcurl writes its detailed failure text here; the buffer must stay alive until
  // curl_easy_perform returns.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connectTimeoutSeconds);
  // No progress at all for the stall time ends the send: a dead server must not hold
  // the engine forever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, s.stallTimeoutSeconds);
  // With Try the send goes on in plain text when the server offers no STARTTLS; with On it fails
  // instead.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   s.tls == TlsMode::On    ? static_cast<long>(CURLUSESSL_ALL)
                   : s.tls == TlsMode::Try ? static_cast<long>(CURLUSESSL_TRY)
                                           : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
  // Without a user no credentials are set, so no log-in is attempted.
  if (!s.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.c_str());
  }
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return {};
  // The error buffer usually names the failing step, so it is preferred over the generic text for
  // the code; trailing line ends are cut so the result stays one line.
  std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace vlt::mail
