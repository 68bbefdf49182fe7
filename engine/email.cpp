#include "email.h"

#include "binds.h"
#include "books.h"
#include "message.h"
#include "schema.h"
#include "smtp.h"
#include "text.h"
#include "uEncrypt.h"

namespace vlt::engine {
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

// The SMTP client's settings; an EMAILTLS value it does not know is an error text.
std::string smtpSettings(Run& run, mail::SmtpSettings& s) {
  s.host = setting(run, schema::kConnections, schema::kEmailServer);
  s.port = setting(run, schema::kConnections, schema::kEmailPort);
  s.user = setting(run, schema::kConnections, schema::kEmailUserId);
  s.password = unscramble(setting(run, schema::kConnections, schema::kEmailPassword));
  s.caFile = setting(run, schema::kConnections, schema::kEmailCaFile);
  const std::string tls = setting(run, schema::kConnections, schema::kEmailTls);
  const std::optional<mail::TlsMode> mode = mail::parseTlsMode(tls);
  if (!mode) return "The setting EMAILTLS must be OFF, TRY or ON, not \"" + tls + "\"";
  s.tls = *mode;
  return {};
}

}  // namespace

EmailDefinition splitEmailDefinition(const std::string& definition) {
  EmailDefinition d;
  d.templateId = before(definition, ':');
  d.to = upToSemicolon(after(definition, ':'));
  d.cc = upToSemicolon(replaceAll(after(definition, ';'), d.to, ""));
  return d;
}

std::string instanceTag(const Run& run) {
  return "vlt:" + scramble(run.argAt(1) + "\\" + run.process + "\\" + std::to_string(run.instance));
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

  mail::SmtpSettings smtp;
  std::string failure = smtpSettings(run, smtp);
  mail::OutgoingMessage m;
  m.from = setting(run, schema::kConnections, schema::kEmailDefault);
  m.subject = t->subject;  // its placeholders are never replaced
  m.contentType = t->content;
  m.to = recipients(run, node, d.to);
  m.cc = recipients(run, node, d.cc);
  m.body = bodyWithTag(withBinds(run, node, t->body, Substitution::Plain), instanceTag(run));

  mail::BuiltMessage built;
  if (failure.empty() && mail::buildMessage(m, built, failure)) {
    failure = mail::sendMessage(smtp, built.envelopeFrom, built.recipients, built.text);
  }
  if (!failure.empty()) {
    // The lists as rendered when they could be read, else as they came.
    const std::string to = built.text.empty() ? m.to : built.toText;
    const std::string cc = built.text.empty() ? m.cc : built.ccText;
    run.db.systemLog("SMTP Error: To:" + to + " Cc:" + cc + failure);
    return true;
  }
  writeLogRow(run, node,
              {d.templateId, m.from, built.toText, built.ccText, m.subject, m.body, m.contentType,
               std::string(), std::string()});
  return true;
}

}  // namespace vlt::engine
