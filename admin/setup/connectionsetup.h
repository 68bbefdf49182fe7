// The connection set-up without its window: the wizard's page order, the stored
// CONNECTIONS settings, the demo repository's values, the install script run, the first
// user, the engine files and the agent service. The dialog (connections.h) only moves
// values between its fields and these functions. GUI thread (the data module's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/admindm.h"
#include "procs.h"
#include "servicecontrol.h"
#include "vltstatus.h"

namespace vlt::admin {

// --- The wizard's pages ---

enum class SetupPage { Workflow, Corporate, Security, Email, Engine, Done };

// Where the wizard stands and which of "< Back", "Next >" and "OK" it offers. With the
// demo box ticked the pages are Workflow, Corporate, Security and Done.
class SetupWizard {
 public:
  SetupPage page() const { return page_; }
  void setDemo(bool demo) { demo_ = demo; }
  bool demo() const { return demo_; }

  // The next page in order (Done after Security with the demo box); nothing after Done.
  void moveOn();
  // The previous page (Security before Done with the demo box); nothing before Workflow.
  void moveBack();

  bool backEnabled() const { return page_ != SetupPage::Workflow; }
  bool nextEnabled() const { return page_ != SetupPage::Done; }
  bool okEnabled() const { return page_ == SetupPage::Done; }

 private:
  SetupPage page_ = SetupPage::Workflow;
  bool demo_ = false;
};

// --- Stored settings (section CONNECTIONS) ---

struct MailServerSettings {
  std::string server, port = "25", defaultEmail;
  std::string user, password;  // plain; stored scrambled
  std::string tls = "OFF";     // "OFF", "TRY" or "ON"
  std::string caFile;
  bool operator==(const MailServerSettings&) const = default;
};

struct ConnectionSettings {
  ConnectionValues corporate;  // password plain; stored scrambled
  MailServerSettings mail;
  bool operator==(const ConnectionSettings&) const = default;
};

// Reads every row of section CONNECTIONS ("select IDENTIFIER, VAL from WF_SETTINGS where
// SECTION = :1"), identifiers and values trimmed; a setting without a row keeps the
// default. A failing read is reported by the SQL runner and gives the defaults.
ConnectionSettings readConnectionSettings(TdmAdmin& dm);

// Writes CORPTYPE, CORPHOST, CORPNAME, CORPUSERID, CORPPASSWORD, EMAILSERVER, EMAILPORT,
// EMAILDEFAULT, then EMAILUSERID, EMAILPASSWORD, EMAILTLS and EMAILCAFILE, each through
// the settings write (only existing rows change).
void writeConnectionSettings(TdmAdmin& dm, const ConnectionSettings& settings);

// --- The demo repository ---

// The file naming the demo repository: $VLT_DEMO_SETTINGS when set, else "vltdemo.ini" in
// the configuration directory. Section [demo], keys host, name, username and password
// (scrambled, as in the profile file).
std::string demoSettingsPath();

// The demo repository's vendor ("MySQL"), host, database, user and plain password: the
// file's values where it gives them, else the demo's own ("127.0.0.1", "vlt_wfdemo",
// "vltdemo" and the demo's password).
ConnectionValues demoConnection();

// --- Profiles ---

// True when the profile file holds a non-empty "name" in section `profile`.
bool profileDefined(const std::string& profile);

// --- The install script ---

// Reports the line just handled (0 .. maximum) with the bar's maximum (lines - 1).
using ScriptProgress = std::function<void(int line, int maximum)>;

// Runs the script at `path` on the repository connection line by line: a non-empty line
// is added to the statement, an empty one (or one holding only CR) runs it through the
// SQL runner and clears it, and what is left after the last line runs last. A failing
// statement is reported by the runner and the run goes on. Error only when the file
// cannot be read.
Status runInstallScript(TdmAdmin& dm, const std::string& path, const ScriptProgress& progress);

// --- The first user ---

struct FirstUser {
  std::string userId, password, name, email, phone;
};

// Letters A to Z and a to z and digits only, 1 to 10 of them: the users dialog's rule
// for user ids and passwords.
bool acceptableAccountText(const std::string& text);

// Inserts the user (password hashed as the users dialog stores it, SIGNON_COUNT 0) and
// its role. Error, with nothing written, when the id or password breaks the rule or the
// hash cannot be made; a failing insert is reported by the SQL runner.
Status createFirstUser(TdmAdmin& dm, const FirstUser& user, const std::string& role);

// True when WF_USER holds the user id.
bool userExists(TdmAdmin& dm, const std::string& userId);

// --- Engine files and the agent service ---

// "vltengine", "vltagent", "libkestrix.so" and "libvltmail.so".
const std::vector<std::string>& engineFiles();

// Copies each engine file from `from` into `to` (made if missing), replacing what is
// there through a temporary file and a rename, keeping the mode. Error naming the file
// at the first one that cannot be read or written; the files before it stay copied.
Status copyEngineFiles(const std::string& from, const std::string& to);

// Runs `agent` --install --silent `profile` and waits for it; once it has finished
// successfully, starts the service of `profile` through `control`. Error: the
// installer's output or exit status, or the start's failure text.
Status installAndStartAgent(const std::string& agent, const std::string& profile,
                            platform::ServiceControl& control);

// --- The test message ---

// The sender's display name and the subject of the test message.
inline constexpr const char* kTestSenderName = "Veltara";
inline constexpr const char* kTestSubject = "Test Email from Veltara";

// Sends a message with no body from "Veltara" <defaultEmail> (the address the engine sends
// from) to `to`, Reply-To defaultEmail, through the SMTP server of `mail`. "" on success,
// else the error's text.
std::string sendTestMessage(const MailServerSettings& mail, const std::string& to);

}  // namespace vlt::admin
