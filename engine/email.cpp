#include "email.h"

#include <dlfcn.h>

#include <ctime>

#include "binds.h"
#include "books.h"
#include "library.h"
#include "mailmodule.h"
#include "replymail.h"
#include "schema.h"
#include "text.h"
#include "uEncrypt.h"

namespace vlt::engine {

// The mail module, opened from the program's own directory; stays mapped once loaded
// (GMime and glib do not support being unloaded).
class MailModule {
 public:
  MailModule() {
    const std::string dir = dbx::programDirectory();
    const std::string path = (dir.empty() ? std::string() : dir + "/") + VLT_MAIL_MODULE;
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
      const char* why = dlerror();
      error_ = "The mail module could not be loaded: " + std::string(why ? why : path);
      return;
    }
    send_ = reinterpret_cast<VltMailSendFunc>(dlsym(handle_, VLT_MAIL_ENTRY));
    if (!send_) error_ = "The mail module " + path + " has no entry " VLT_MAIL_ENTRY;
  }
  ~MailModule() {
    if (handle_) dlclose(handle_);
  }
  MailModule(const MailModule&) = delete;
  MailModule& operator=(const MailModule&) = delete;

  // The entry, or nullptr with error() saying why.
  VltMailSendFunc send() const { return send_; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  VltMailSendFunc send_ = nullptr;
  std::string error_;
};

namespace {

// Text up to the first ";", or all of it.
std::string upToSemicolon(const std::string& s) {
  const size_t pos = s.find(';');
  return pos == std::string::npos ? s : s.substr(0, pos);
}

std::string setting(Run& run, std::string_view section, std::string_view identifier) {
  return run.db.setting(std::string(section), std::string(identifier));
}

// `text` with the node's binds applied (values as they are, or as SQL literals for a
// query on the corporate database), without the line break that resolution adds.
std::string withBinds(const Run& run, const std::string& node, const std::string& text,
                      Substitution how) {
  const std::string resolved = resolve(run, node, text, how, Db::Corporate);
  return resolved.substr(0, resolved.size() - 2);
}

// A recipient text as sent: a query ("select " exactly, lower case) gives each row's
// first column, trimmed and followed by ";"; anything else is the list itself.
std::string recipients(const Run& run, const std::string& node, const std::string& text) {
  if (text.compare(0, 7, "select ") != 0) return text;
  const std::string query = withBinds(run, node, text, Substitution::SqlLiteral);
  std::string out;
  for (const Row& row : run.db.open(Db::Corporate, query, {})) {
    out += trim(row.empty() ? std::string() : row[0].value_or("")) + ";";
  }
  return out;
}

// The lines of `text` as a list of lines keeps them: cut at CR LF, LF or CR.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

struct Template {
  std::string subject, body, content;
};

std::optional<Template> readTemplate(const Run& run, const std::string& id) {
  const std::vector<Row> rows = run.db.open(
      Db::Workflow,
      "select EMAIL_SUBJECT, EMAIL_BODY, EMAIL_CONTENT from WF_EMAIL_HDR where EMAIL_ID = :1",
      {Param::Text(id)});
  if (rows.empty()) return std::nullopt;
  auto col = [&](size_t i) { return i < rows[0].size() ? trim(rows[0][i].value_or("")) : ""; };
  return Template{col(0), col(1), col(2)};
}

VltMailText view(const std::string& s) { return {s.data(), s.size()}; }

// What the module answered.
struct Sent {
  bool built = false;  // toText and ccText are set
  std::string failure, toText, ccText;
};

void take(void* context, int field, const char* data, size_t size) {
  Sent& sent = *static_cast<Sent*>(context);
  std::string* to = field == VLT_MAIL_FAILURE   ? &sent.failure
                    : field == VLT_MAIL_TO_TEXT ? &sent.toText
                    : field == VLT_MAIL_CC_TEXT ? &sent.ccText
                                                : nullptr;
  if (to) to->assign(data, size);
}

}  // namespace

EmailDefinition splitEmailDefinition(const std::string& definition) {
  EmailDefinition d;
  d.templateId = before(definition, ':');
  d.to = upToSemicolon(after(definition, ':'));
  d.cc = upToSemicolon(replaceAll(after(definition, ';'), d.to, ""));
  return d;
}

std::string unsignedInstanceTag(const Run& run) {
  return "vlt:" + scramble(run.argAt(1) + "\\" + run.process + "\\" + std::to_string(run.instance));
}

std::optional<std::string> instanceTag(const Run& run, const MailId& mailId, const ReplyKey& key,
                                       int64_t expires) {
  const ReplyTag tag{run.argAt(1), run.process, run.instance, mailId, expires};
  const std::optional<std::string> text = encodeReplyTag(tag, key);
  if (!text) return std::nullopt;
  return "vlt:" + *text;
}

std::string bodyWithTag(const std::string& body, const std::string& tag) {
  // A reply is matched by the first line holding the marker, so a marker that a bind
  // value (or the template) puts above the tag would send the answer to the instance it
  // names. A zero-width space keeps such text as it looks but no longer a marker.
  static constexpr std::string_view kMarker = "vlt:", kBroken = "vlt\u200B:";
  std::string out;
  for (const std::string& line : lines(body)) out += replaceAll(line, kMarker, kBroken) + "\r\n";
  return out + "\n\r\n\n\r\n" + tag + "\r\n";
}

bool sendTemplateEmail(Run& run, const std::string& node, const std::string& definition) {
  const EmailDefinition d = splitEmailDefinition(definition);
  const std::optional<Template> t = readTemplate(run, d.templateId);
  if (!t) return false;

  const std::string host = setting(run, schema::kConnections, schema::kEmailServer);
  const std::string port = setting(run, schema::kConnections, schema::kEmailPort);
  const std::string user = setting(run, schema::kConnections, schema::kEmailUserId);
  const std::string password =
      unscramble(setting(run, schema::kConnections, schema::kEmailPassword));
  const std::string caFile = setting(run, schema::kConnections, schema::kEmailCaFile);
  const std::string tls = setting(run, schema::kConnections, schema::kEmailTls);
  const std::string from = setting(run, schema::kConnections, schema::kEmailDefault);
  const std::string& subject = t->subject;  // its placeholders are never replaced
  const std::string to = recipients(run, node, d.to);
  const std::string cc = recipients(run, node, d.cc);
  // Values go into an HTML body as text: a value can add no markup (nor spell the marker
  // with an entity).
  const bool html = isHtmlContent(t->content);
  const std::string text =
      withBinds(run, node, t->body, html ? Substitution::Html : Substitution::Plain);

  // The tag signs who may be resumed and until when; the e-mail is recorded before it
  // goes out, so that every tag a reply can carry names a recorded e-mail.
  const std::optional<ReplyKey> key = replyKey(run);
  MailId mailId{};
  std::optional<std::string> tag;
  if (key && randomMailId(&mailId)) {
    const int64_t expires =
        static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(replyTagDays(run)) * 86400;
    tag = instanceTag(run, mailId, *key, expires);
  }
  if (!tag) {
    if (key) {
      run.db.systemLog(
          "SMTP Error: To:" + to + " Cc:" + cc +
          "No reply tag could be made (the profile and process names must "
          "each be 1 to 255 bytes, and libcrypto must be there); the e-mail was not sent");
    }
    return true;
  }
  const std::string messageId = messageIdFor(mailId, from);
  if (!recordSentMail(run, node, mailId, messageId)) return true;
  const std::string body = bodyWithTag(text, *tag);

  if (!run.mail) run.mail = std::make_shared<MailModule>();
  Sent sent;
  if (const VltMailSendFunc send = run.mail->send()) {
    const VltMailRequest request{view(host),     view(port),    view(user),       view(password),
                                 view(tls),      view(caFile),  view(from),       view(to),
                                 view(cc),       view(subject), view(t->content), view(body),
                                 view(messageId)};
    sent.built = send(&request, take, &sent) != 0;
  } else {
    sent.failure = run.mail->error();
  }
  if (!sent.failure.empty()) {
    forgetSentMail(run, mailId);
    // The lists as rendered when they could be read, else as they came.
    run.db.systemLog("SMTP Error: To:" + (sent.built ? sent.toText : to) +
                     " Cc:" + (sent.built ? sent.ccText : cc) + sent.failure);
    return true;
  }
  writeLogRow(run, node,
              {d.templateId, from, sent.toText, sent.ccText, subject, body, t->content,
               std::string(), std::string()});
  return true;
}

}  // namespace vlt::engine
