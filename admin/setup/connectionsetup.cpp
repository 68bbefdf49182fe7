/*
 * Holds the non-GUI steps behind the connections dialog. These cover the SetupWizard page order,
 * the connection settings rows in WF_SETTINGS, and the demo connection with its fallbacks. They
 * also cover running an install script, creating the first user, copying the engine files,
 * installing the agent, and sending a test email. Failures come back as a Status, except for the
 * test message, which returns an error string that is empty on success. Passwords are scrambled
 * when written as settings and unscrambled when read from the settings or from the demo ini file.
 */
#include "setup/connectionsetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/passwords.h"
#include "data/statements.h"
#include "inifile.h"
#include "message.h"
#include "process.h"
#include "schema.h"
#include "smtp.h"
#include "uEncrypt.h"

namespace fs = std::filesystem;

namespace vlt::admin {
namespace {

std::string trimmed(std::string_view s) {
  // Strips spaces, tabs, CR and LF from both ends, for example "  a b \r\n" becomes "a b". A
  // string made only of these characters gives an empty string.
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The demo of `./run demo` (demo/workflow/setup.sql) on the private server's host; the
// file names the port, which the server picks when it starts.
constexpr const char* kDemoHost = "127.0.0.1";
// Each of these is used only when the demo ini file leaves the matching key empty or missing.
constexpr const char* kDemoDatabase = "vlt_wfdemo";
constexpr const char* kDemoUser = "vltdemo";
constexpr const char* kDemoPassword = "Demo-Pass-4711";

}  // namespace

// --- SetupWizard ---

void SetupWizard::moveOn() {
  // In demo mode Security leads straight to Done, skipping Email and Engine. Done is the last
  // page, so moving on from it changes nothing.
  switch (page_) {
    case SetupPage::Workflow:
      page_ = SetupPage::Corporate;
      break;
    case SetupPage::Corporate:
      page_ = SetupPage::Security;
      break;
    case SetupPage::Security:
      page_ = demo_ ? SetupPage::Done : SetupPage::Email;
      break;
    case SetupPage::Email:
      page_ = SetupPage::Engine;
      break;
    case SetupPage::Engine:
      page_ = SetupPage::Done;
      break;
    case SetupPage::Done:
      break;
  }
}

void SetupWizard::moveBack() {
  // Mirrors moveOn, so that Back from Done returns to Security in demo mode.
  switch (page_) {
    case SetupPage::Workflow:
      break;
    case SetupPage::Corporate:
      page_ = SetupPage::Workflow;
      break;
    case SetupPage::Security:
      page_ = SetupPage::Corporate;
      break;
    case SetupPage::Email:
      page_ = SetupPage::Security;
      break;
    case SetupPage::Engine:
      page_ = SetupPage::Email;
      break;
    case SetupPage::Done:
      page_ = demo_ ? SetupPage::Security : SetupPage::Engine;
      break;
  }
}

// --- Settings ---

ConnectionSettings readConnectionSettings(TdmAdmin& dm) {
  ConnectionSettings s;
  // Only the rows of the connections section are read, and each id and value is trimmed. Rows with
  // fewer than two columns and unknown ids are skipped, and when an id repeats, the last row read
  // wins.
  const QList<QStringList> rows =
      queryRows(dm, "select IDENTIFIER, VAL from WF_SETTINGS where SECTION = :1",
                {QString::fromLatin1(schema::kConnections.data(),
                                     static_cast<int>(schema::kConnections.size()))});
  for (const QStringList& row : rows) {
    if (row.size() < 2) continue;
    const std::string id = trimmed(row[0].toStdString());
    const std::string val = trimmed(row[1].toStdString());
    if (id == schema::kCorpType)
      s.corporate.vendor = val;
    else if (id == schema::kCorpHost)
      s.corporate.host = val;
    else if (id == schema::kCorpName)
      s.corporate.database = val;
    else if (id == schema::kCorpUserId)
      s.corporate.user = val;
    else if (id == schema::kCorpPassword)
      s.corporate.password = unscramble(val);
    else if (id == schema::kEmailServer)
      s.mail.server = val;
    else if (id == schema::kEmailPort)
      s.mail.port = val;
    else if (id == schema::kEmailDefault)
      s.mail.defaultEmail = val;
    else if (id == schema::kEmailUserId)
      s.mail.user = val;
    else if (id == schema::kEmailPassword)
      s.mail.password = unscramble(val);
    else if (id == schema::kEmailTls)
      s.mail.tls = val;
    else if (id == schema::kEmailCaFile)
      s.mail.caFile = val;
  }
  return s;
}

void writeConnectionSettings(TdmAdmin& dm, const ConnectionSettings& s) {
  using namespace schema;
  // Writes all twelve entries, five for the corporate database and seven for mail, including empty
  // ones, so a cleared field overwrites its stored value.
  const std::pair<std::string_view, std::string> values[] = {
      {kCorpType, s.corporate.vendor},
      {kCorpHost, s.corporate.host},
      {kCorpName, s.corporate.database},
      {kCorpUserId, s.corporate.user},
      {kCorpPassword, scramble(s.corporate.password)},
      {kEmailServer, s.mail.server},
      {kEmailPort, s.mail.port},
      {kEmailDefault, s.mail.defaultEmail},
      {kEmailUserId, s.mail.user},
      {kEmailPassword, scramble(s.mail.password)},
      {kEmailTls, s.mail.tls},
      {kEmailCaFile, s.mail.caFile}};
  for (const auto& [id, value] : values) writeSetting(dm, kConnections, id, value);
}

// --- Demo ---

std::string demoSettingsPath() {
  // A non-empty VLT_DEMO_SETTINGS overrides the file in the config directory; an empty one is
  // treated as unset.
  const char* set = std::getenv("VLT_DEMO_SETTINGS");
  if (set != nullptr && *set != '\0') return set;
  return configDirectory() + "/vltdemo.ini";
}

ConnectionValues demoConnection() {
  const IniFile file = IniFile::load(demoSettingsPath());
  auto or_ = [](std::string v, const char* fallback) { return v.empty() ? fallback : v; };
  // The ini password is stored scrambled, so it is unscrambled only when present. The vendor is
  // always MySQL.
  const std::string password = file.value("demo", "password");
  return {"MySQL", or_(file.value("demo", "host"), kDemoHost),
          or_(file.value("demo", "name"), kDemoDatabase),
          or_(file.value("demo", "username"), kDemoUser),
          password.empty() ? kDemoPassword : unscramble(password)};
}

bool profileDefined(const std::string& profile) {
  // A profile counts as defined when its section has a non-empty "name" key.
  return !IniFile::load(profileFilePath()).value(profile, "name").empty();
}

// --- Install script ---

Status runInstallScript(TdmAdmin& dm, const std::string& path, const ScriptProgress& progress) {
  // The whole file is read first, so the progress maximum is known before any statement runs.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("Could not read the install script " + path + ".");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  // bad() catches read errors; reaching end of file normally does not set it.
  if (in.bad()) return Status::Error("Could not read the install script " + path + ".");

  // Script text is no parameterised statement: a ":" in it is text.
  dm.sqlVLT.setParamCheck(false);
  std::string statement;
  // Runs the collected statement unless it is only whitespace, then starts a new one. Statements
  // in the script are separated by blank lines.
  auto run = [&] {
    if (!trimmed(statement).empty()) {
      dm.sqlVLT.setSql(statement);
      runSql(dm, dm.sqlVLT, kExecSQL);
    }
    statement.clear();
  };
  // The maximum is the last line's index, so the last progress call reports maximum of maximum. An
  // empty file gives -1 and no calls.
  const int maximum = static_cast<int>(lines.size()) - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    // Drops a trailing CR, so a CRLF blank line still ends a statement. For example, "create table
    // A (", "x int)", "" and "insert ..." run as two statements.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      run();
    } else {
      if (!statement.empty()) statement += '\n';
      statement += line;
    }
    if (progress) progress(static_cast<int>(i), maximum);
  }
  // Runs the last statement when the file does not end with a blank line.
  run();
  dm.sqlVLT.close();
  // Parameter checking is turned back on for later statements that use ":1"-style parameters.
  dm.sqlVLT.setParamCheck(true);
  return Status::Ok();
}

// --- First user ---

bool acceptableAccountText(const std::string& text) {
  // Accepts 1 to 10 ASCII letters or digits, the same rule the Security page's validators and
  // length limits apply.
  if (text.empty() || text.size() > 10) return false;
  for (unsigned char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

Status createFirstUser(TdmAdmin& dm, const FirstUser& u, const std::string& role) {
  if (!acceptableAccountText(u.userId) || !acceptableAccountText(u.password))
    return Status::Error("A user id and password take 1 to 10 letters and digits.");
  const std::string hash = hashPassword(u.password);
  // Checked before any insert, so a failed hash leaves no half-made user.
  if (hash.empty()) return Status::Error("The password could not be stored.");
  auto q = [](const std::string& s) { return QVariant(QString::fromStdString(s)); };
  // The user row is inserted before its role row, and a new user starts with a sign-on count of 0.
  execStatement(dm,
                "insert into WF_USER (USERID, PASSWORD, NAME, EMAIL, PHONE, SIGNON_COUNT) "
                "values (:1,:2,:3,:4,:5,:6)",
                {q(u.userId), q(hash), q(u.name), q(u.email), q(u.phone), 0});
  execStatement(dm, "insert into WF_USER_ROLE (USERID, ROLE) values (:1,:2)",
                {q(u.userId), q(role)});
  return Status::Ok();
}

bool userExists(TdmAdmin& dm, const std::string& userId) {
  return !queryColumn(dm, "select USERID from WF_USER where USERID = :1",
                      {QString::fromStdString(userId)})
              .isEmpty();
}

// --- Engine files and the agent ---

const std::vector<std::string>& engineFiles() {
  // Built once on first use. The order is the copy order, and copyEngineFiles stops at the first
  // file that fails.
  static const std::vector<std::string> files = {"vltengine", "vltagent", "libkestrix.so",
                                                 "libvltmail.so"};
  return files;
}

namespace {

// Copies through a temporary file beside the target and a rename, so that an engine
// the agent starts meanwhile is never a half-written file.
Status copyOne(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // The source must be a regular file; its permissions are copied to the target, so executables
  // stay executable.
  const fs::file_status st = fs::status(source, ec);
  if (ec || !fs::is_regular_file(st))
    return Status::Error("Could not read " + source.string() + ".");
  const fs::path tmp = target.string() + ".part";
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(tmp, st.permissions(), ec);
  // The rename replaces the target only after the copy and permissions succeed.
  if (!ec) fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    // On any failure the ".part" file is removed and the target keeps its previous contents.
    fs::remove(tmp, ignored);
    return Status::Error("Could not write " + target.string() + ": " + ec.message());
  }
  return Status::Ok();
}

}  // namespace

Status copyEngineFiles(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Succeeds without error when the folder already exists.
  fs::create_directories(to, ec);
  if (ec) return Status::Error("Could not create " + to + ": " + ec.message());
  for (const std::string& name : engineFiles()) {
    if (Status s = copyOne(fs::path(from) / name, fs::path(to) / name); !s.ok()) return s;
  }
  return Status::Ok();
}

Status installAndStartAgent(const std::string& agent, const std::string& profile,
                            platform::ServiceControl& control) {
  const platform::Captured run = platform::runCaptured({agent, "--install", "--silent", profile});
  // A non-empty error means the installer could not be run at all. A non-zero exit status is
  // reported with the trimmed output, or with the status number when there is no output.
  if (!run.error.empty()) return Status::Error(run.error);
  if (run.status != 0) {
    std::string out = trimmed(run.output);
    if (out.empty()) out = "The agent's installer ended with status " + std::to_string(run.status);
    return Status::Error(out);
  }
  // The service is started only after the installer succeeds, and it is named by the same profile.
  return control.start(profile);
}

// --- Test message ---

std::string sendTestMessage(const MailServerSettings& mail, const std::string& to) {
  mail::OutgoingMessage m;
  // The default address serves as both the sender and the reply-to address.
  m.from = std::string(kTestSenderName) + " <" + mail.defaultEmail + ">";
  m.to = to;
  m.replyTo = mail.defaultEmail;
  m.subject = kTestSubject;
  mail::BuiltMessage built;
  std::string error;
  // Building the message fails before any connection to the server is made.
  if (!mail::buildMessage(m, built, error)) return error;
  mail::SmtpSettings smtp;
  smtp.host = mail.server;
  smtp.port = mail.port;
  smtp.user = mail.user;
  smtp.password = mail.password;
  const std::optional<mail::TlsMode> tls = mail::parseTlsMode(mail.tls);
  // The dialog's list always gives OFF, TRY or ON; any other text, such as a hand-edited stored
  // value, is refused before sending.
  if (!tls) return "Unknown TLS setting \"" + mail.tls + "\": use OFF, TRY or ON.";
  smtp.tls = *tls;
  smtp.caFile = mail.caFile;
  return mail::sendMessage(smtp, built.envelopeFrom, built.recipients, built.text);
}

}  // namespace vlt::admin
