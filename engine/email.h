// The Email node's action: the message built from a template, sent, and its own log
// row. Called by the node executor on the run's thread.
#pragma once
#include <optional>
#include <string>

#include "replytag.h"
#include "run.h"

namespace vlt::engine {

// An Email node's definition, template id ":" To ";" Cc ";", taken apart: the id before
// the first ":"; To after it up to the next ";" (the rest when there is none); Cc after
// the definition's first ";" with every occurrence of the To text removed, up to its
// first ";" (the rest when there is none).
struct EmailDefinition {
  std::string templateId;
  std::string to;
  std::string cc;
};
EmailDefinition splitEmailDefinition(const std::string& definition);

// The older, unsigned tag line: "vlt:" + the scrambled profile "\" process "\" instance.
// No longer sent; replies to e-mails sent before may still carry it.
std::string unsignedInstanceTag(const Run& run);

// The tag line of an e-mail: "vlt:" + the signed tag (replytag.h) of this run's profile,
// process and instance, the e-mail's id and the expiry; nullopt when the names do not fit.
std::optional<std::string> instanceTag(const Run& run, const MailId& mailId, const ReplyKey& key,
                                       int64_t expires);

// The body as sent: the lines of `body` each ended by CR LF, then two lines that each
// hold a single LF, then the tag line, the only line that holds the marker "vlt:" (one
// in `body` gets a zero-width space after "vlt").
std::string bodyWithTag(const std::string& body, const std::string& tag);

// Sends the message that `definition` describes and writes its log row; false when the
// template does not exist (nothing sent, nothing logged). Values substituted into a
// "text/html" body are HTML-escaped. The e-mail is recorded in WF_SENT_MAIL with its tag's
// id and Message-ID before it is sent, and the record removed when it is not sent; without
// a usable reply key or record nothing is sent (the reason in the system log). A failed send, a
// refused address or a bad setting is written to the system log as "SMTP Error: To:" ... " Cc:"
// ... + the reason, with no log row; the answer is still true.
bool sendTemplateEmail(Run& run, const std::string& node, const std::string& definition);

}  // namespace vlt::engine
