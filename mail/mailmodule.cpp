// libvltmail.so's entry: the mail layer's message building and SMTP client.
#include "mailmodule.h"

#include <exception>
#include <string>

#include "message.h"
#include "smtp.h"

namespace {

// A null data pointer gives an empty string whatever the size, so unused fields may be left
// zeroed.
std::string text(const VltMailText& t) {
  return t.data ? std::string(t.data, t.size) : std::string();
}

void put(VltMailPut out, void* context, int field, const std::string& s) {
  out(context, field, s.data(), s.size());
}

}  // namespace

// A bad EMAILTLS value becomes the failure and skips building. Otherwise the message is built, and
// only a built message is sent. A build or send failure is reported as FAILURE; the To and Cc
// texts follow whenever the message was built, even if SMTP then failed. Exceptions are caught so
// none crosses the C boundary.
extern "C" __attribute__((visibility("default"))) int vltMailSend(const VltMailRequest* request,
                                                                  VltMailPut out, void* context) {
  using namespace vlt::mail;
  try {
    SmtpSettings smtp;
    smtp.host = text(request->host);
    smtp.port = text(request->port);
    smtp.user = text(request->user);
    smtp.password = text(request->password);
    smtp.caFile = text(request->caFile);
    std::string failure;
    const std::string tls = text(request->tls);
    if (const std::optional<TlsMode> mode = parseTlsMode(tls)) {
      smtp.tls = *mode;
    } else {
      failure = "The setting EMAILTLS must be OFF, TRY or ON, not \"" + tls + "\"";
    }
    OutgoingMessage m;
    m.from = text(request->from);
    m.to = text(request->to);
    m.cc = text(request->cc);
    m.subject = text(request->subject);
    m.contentType = text(request->contentType);
    m.body = text(request->body);
    m.messageId = text(request->messageId);

    BuiltMessage built;
    if (failure.empty() && buildMessage(m, built, failure)) {
      failure = sendMessage(smtp, built.envelopeFrom, built.recipients, built.text);
    }
    if (!failure.empty()) put(out, context, VLT_MAIL_FAILURE, failure);
    // Empty text means the message was never built: return 0 with the failure already given.
    if (built.text.empty()) return 0;
    put(out, context, VLT_MAIL_TO_TEXT, built.toText);
    put(out, context, VLT_MAIL_CC_TEXT, built.ccText);
    return 1;
  } catch (const std::exception& e) {
    put(out, context, VLT_MAIL_FAILURE, std::string("The mail could not be sent: ") + e.what());
  } catch (...) {
    put(out, context, VLT_MAIL_FAILURE, "The mail could not be sent");
  }
  return 0;
}
