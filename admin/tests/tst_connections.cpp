// The connection set-up: the wizard driven through its widgets from an empty database on
// the private server to a working sign-on (script, settings, first user, profile, engine
// files, the real agent under the pid-file manager), the demo path, the settings editor,
// the test message through the private mail servers, and the logic under them.
#include <sys/stat.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "accounts/logon.h"
#include "accounts/passwords.h"
#include "fixture.h"
#include "frame/main.h"
#include "inifile.h"
#include "mailbox.h"
#include "process.h"
#include "repotestdb.h"
#include "setup/connections.h"
#include "testenv.h"
#include "uEncrypt.h"

using namespace vlt;
using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {

// Finds a descendant by object name and type T. When there is none, qFatal ends the whole run
// instead of returning null.
template <typename T = QWidget>
T* child(QWidget* w, const char* name) {
  T* found = w->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no child %s", name);
  return found;
}

// setText goes in without key events: QLineEdit still cuts the text to its maximum length, but its
// validator is not applied.
void fill(QWidget* w, const char* name, const QString& text) {
  child<QLineEdit>(w, name)->setText(text);
}
// A check box stretched by its layout takes clicks on its box and text only, so it is
// clicked as a keyboard user would, with the space bar.
void click(QWidget* w, const char* name) {
  auto* b = child<QAbstractButton>(w, name);
  // Buttons that are not check boxes are clicked with the mouse at their centre.
  if (qobject_cast<QCheckBox*>(b) != nullptr) {
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
  } else {
    QTest::mouseClick(b, Qt::LeftButton);
  }
}
// findText gives -1 for an unknown text, and setCurrentIndex(-1) leaves the combo box with no
// selection, so a misspelt text shows up as an empty type rather than an error here.
void choose(QWidget* w, const char* name, const QString& text) {
  auto* c = child<QComboBox>(w, name);
  c->setCurrentIndex(c->findText(text));
}

QString serverHost() {
  const auto& s = vlt::test::mysqlServer();
  return QString::fromStdString(s.host + ":" + std::to_string(s.port));
}

// Fills the "Workflow" page with the private server's values for `database`.
void fillWorkflow(QWidget* w, const QString& database) {
  const auto& s = vlt::test::mysqlServer();
  choose(w, "edtDatabaseType2", "MySQL");
  fill(w, "edtDatabaseHost2", serverHost());
  fill(w, "edtDatabaseName2", database);
  fill(w, "edtDatabaseUserid2", QString::fromStdString(s.user));
  fill(w, "edtDatabasePassword2", QString::fromStdString(s.password));
}

// Secret42 is the password later used to sign on; the name, e-mail and phone are checked in the
// WF_USER row.
void fillSecurity(QWidget* w, const QString& user) {
  fill(w, "edtAdminUserid", user);
  fill(w, "edtAdminPassword", "Secret42");
  fill(w, "edtAdminName", "Ann Admin");
  fill(w, "edtAdminEmail", "ann@example.com");
  fill(w, "edtAdminPhone", "555 0100");
}

}  // namespace

// Every test function gets a new messenger, data module and configuration directory from init.
// services_ is created once for the whole case, and initTestCase points VLT_SERVICE_DIR at it.
class TestConnections : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void pageOrder();
  void installScriptRunsLineByLine();
  void demoValuesComeFromTheSettingFile();
  void requiredFieldsStopAtTheFirstEmptyOne();
  void securityTakesLettersAndDigitsOnly();
  void databasePasswordsAreNotCut();
  void connectionFailuresStay();
  void wizardFromAnEmptyServerToASignOn();
  void wizardLeavingTheEngineFolderCopiesNothing();
  void demoPath();
  void settingsEditor();
  void settingsEditorWithoutCorporateConnection();
  void hostileValuesStayInTheirRows_data();
  void hostileValuesStayInTheirRows();
  void firstUserWithHostileValues();
  void testConnectionSendsThroughTheMailServer();
  void logonReachesTheWizardWithoutAProfileFile();
  void everyControlHasAnAccessibleName();

 private:
  // A fresh configuration directory without a profile file.
  void freshConfig() {
    config_ = std::make_unique<QTemporaryDir>();
    // The profile and the demo file vltdemo.ini are then looked up in this empty directory; init
    // calls this before each test.
    qputenv("VLT_CONFIG_DIR", config_->path().toUtf8());
  }
  // Returns the first column of the first row, and an empty string both for no rows and for NULL.
  // Example: CORPHOST on the demo path gives "" either way.
  QString value(vlt::test::RepoTestDb& db, const char* sql) {
    const auto rows = db.query(sql);
    return rows.empty() || !rows[0][0] ? QString() : QString::fromStdString(*rows[0][0]);
  }
  // Runs the wizard through its pages to "Done" for `database`, engine folder `engine`.
  void walkTo(TfrmConnections& w, const QString& database, const QString& engine,
              bool installService);

  RecordingMessenger messenger_;
  std::unique_ptr<TdmAdmin> dm_;
  std::unique_ptr<QTemporaryDir> config_;
  // The pid-file service controls in the tests are built on this same path to query, stop and
  // uninstall the agent.
  QTemporaryDir services_;
};

void TestConnections::initTestCase() {
  // The install scripts are found relative to the working directory, as in a release.
  const std::filesystem::path script = vlt::test::mysqlInstallScriptPath();
  // The working directory becomes the script's grandparent folder. Example: a script at a/b/c.sql
  // makes a the working directory.
  QVERIFY(QDir::setCurrent(QString::fromStdString(script.parent_path().parent_path().string())));
  qputenv("VLT_SERVICE_DIR", services_.path().toUtf8());
}

void TestConnections::init() {
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  freshConfig();
  // Without this variable the demo values come from vltdemo.ini or from the built-in defaults;
  // demoPath sets it for its own run.
  qunsetenv("VLT_DEMO_SETTINGS");
}

void TestConnections::cleanup() {
  dm_.reset();
  config_.reset();
}

void TestConnections::pageOrder() {
  // Expected page sequence for each mode. The demo path skips the Email and Engine pages.
  struct Case {
    bool demo;
    std::vector<SetupPage> pages;
  } cases[] = {
      {false,
       {SetupPage::Workflow, SetupPage::Corporate, SetupPage::Security, SetupPage::Email,
        SetupPage::Engine, SetupPage::Done}},
      {true, {SetupPage::Workflow, SetupPage::Corporate, SetupPage::Security, SetupPage::Done}},
  };
  for (const Case& c : cases) {
    SetupWizard w;
    w.setDemo(c.demo);
    // On the first page Back is off, Next is on and OK is off.
    QVERIFY(!w.backEnabled() && w.nextEnabled() && !w.okEnabled());
    // Walks forward from index 1. Next stays on until the last page, and OK is on only there.
    // Example: with six pages, i = 5 is Done, where Next is off and OK is on.
    for (size_t i = 1; i < c.pages.size(); ++i) {
      w.moveOn();
      QCOMPARE(w.page(), c.pages[i]);
      QVERIFY(w.backEnabled());
      QCOMPARE(w.nextEnabled(), i + 1 < c.pages.size());
      QCOMPARE(w.okEnabled(), i + 1 == c.pages.size());
    }
    // Moving on from Done stays on Done.
    w.moveOn();
    QCOMPARE(w.page(), SetupPage::Done);
    // i-- > 0 runs i from size - 2 down to 0. With six pages, the moves go back to Engine, Email,
    // Security, Corporate and Workflow.
    for (size_t i = c.pages.size() - 1; i-- > 0;) {
      w.moveBack();
      QCOMPARE(w.page(), c.pages[i]);
    }
    // Moving back from the first page stays there.
    w.moveBack();
    QCOMPARE(w.page(), SetupPage::Workflow);
  }
}

void TestConnections::installScriptRunsLineByLine() {
  // Nothing is installed in this database yet; the script below creates table T itself.
  vlt::test::RepoTestDb db("admin_script", false);
  QVERIFY2(db.ok(), db.error().c_str());
  const auto& s = vlt::test::mysqlServer();
  QVERIFY(
      openConnection(dm_->VLT, {"MySQL", serverHost().toStdString(), db.name(), s.user, s.password})
          .ok());
  // CR LF lines, two empty lines in a row, a ":" in a text, a failing statement in the
  // middle, and a last statement with no empty line after it.
  const std::string path = config_->filePath("script.sql").toStdString();
  // Written in binary mode, so the \r\n bytes reach the file as given. The text splits into nine
  // lines, the last without a line break.
  std::ofstream(path, std::ios::binary)
      << "create table T (A varchar(20))\r\n\r\n\r\ninsert into T values ('a:1')\n\n"
         "insert into NOWHERE values (1)\n\ninsert into T\nvalues ('last')";
  std::vector<std::pair<int, int>> seen;
  // The callback receives the current line and the maximum for each step.
  QVERIFY(runInstallScript(*dm_, path, [&](int line, int max) {
            seen.push_back({line, max});
          }).ok());
  // Two rows, 'a:1' and 'last', show that the colon did no harm, that the run went on past the
  // failing insert, and that the two-line statement at the end ran as one.
  QCOMPARE(db.query("select A from T order by A").size(), size_t(2));
  QCOMPARE(messenger_.boxes.size(), 1);  // the runner's report of the failing insert
  QVERIFY(messenger_.texts().first().contains("NOWHERE"));
  QCOMPARE(seen.size(), size_t(9));
  QCOMPARE(seen.back(), std::make_pair(8, 8));
  // A script file that does not exist makes the run fail; an empty callback is accepted.
  QVERIFY(!runInstallScript(*dm_, path + ".missing", {}).ok());
}

void TestConnections::demoValuesComeFromTheSettingFile() {
  QCOMPARE(demoConnection(),
           (ConnectionValues{"MySQL", "127.0.0.1", "vlt_wfdemo", "vltdemo", "Demo-Pass-4711"}));
  // The file sets only the host and the password; the other values keep their defaults.
  IniFile file;
  file.setValue("demo", "host", "10.1.2.3:3307");
  // The password is written scrambled and must come back as the plain "other".
  file.setValue("demo", "password", scramble("other"));
  QVERIFY(file.save(config_->filePath("vltdemo.ini").toStdString()).ok());
  QCOMPARE(demoConnection(),
           (ConnectionValues{"MySQL", "10.1.2.3:3307", "vlt_wfdemo", "vltdemo", "other"}));
}

void TestConnections::requiredFieldsStopAtTheFirstEmptyOne() {
  TfrmConnections w(*dm_, false);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Next on the empty page stays on Workflow, and focus goes to the first required field, the
  // database type.
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Workflow);
  QVERIFY(child(&w, "edtDatabaseType2")->hasFocus());
  choose(&w, "edtDatabaseType2", "MySQL");
  // A host made only of blanks counts as empty.
  fill(&w, "edtDatabaseHost2", "  ");
  click(&w, "btnNext");
  QVERIFY(child(&w, "edtDatabaseHost2")->hasFocus());
  // The empty field is marked by a background in its style sheet.
  QVERIFY(child(&w, "edtDatabaseHost2")->styleSheet().contains("background"));
  QVERIFY2(child(&w, "edtDatabaseName2")->styleSheet().isEmpty(), "only the first turns red");
  // Required fields are reported by focus and colour only, never with a box.
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestConnections::securityTakesLettersAndDigitsOnly() {
  TfrmConnections w(*dm_, false);
  for (const char* name : {"edtAdminUserid", "edtAdminPassword"}) {
    auto* e = child<QLineEdit>(&w, name);
    // keyClicks sends real key events, so the validator applies: only letters and digits pass, up
    // to 10 of them. The input therefore becomes "abc1X9zzzz".
    QTest::keyClicks(e, "ab;c'1 -X\"9zzzzzzzzzzz");
    QCOMPARE(e->text(), QStringLiteral("abc1X9zzzz"));
  }
  // The other fields keep to their columns: 10,000 characters are cut to the field's length.
  const std::pair<const char*, int> lengths[] = {
      {"edtAdminName", 30}, {"edtAdminEmail", 50}, {"edtAdminPhone", 20}};
  // fill uses setText, which cuts 10,000 characters to each field's maximum length: 30, 50 and 20.
  for (const auto& [name, length] : lengths) {
    fill(&w, name, QString(10000, QLatin1Char('z')));
    QCOMPARE(child<QLineEdit>(&w, name)->text().size(), length);
  }
  QVERIFY(acceptableAccountText("Admin01"));
  // Refused: an empty text, 12 characters, a semicolon, a blank, and a text outside plain ASCII
  // letters and digits.
  for (const char* bad : {"", "toolongname1", "semi;colon", "bl ank", "\xC3\xA9t\xC3\xA9"})
    QVERIFY2(!acceptableAccountText(bad), bad);
}

// Unlike the account fields, the database and mail passwords keep all 40 characters typed.
void TestConnections::databasePasswordsAreNotCut() {
  TfrmConnections w(*dm_, false);
  const QString longPassword = QString(40, QLatin1Char('p'));
  for (const char* name : {"edtDatabasePassword2", "edtDatabasePassword", "edtEmailPassword"}) {
    QTest::keyClicks(child<QLineEdit>(&w, name), longPassword);
    QCOMPARE(child<QLineEdit>(&w, name)->text(), longPassword);
  }
}

void TestConnections::connectionFailuresStay() {
  TfrmConnections w(*dm_, false);
  w.show();
  // A database name that does not exist on the server makes the connection fail.
  fillWorkflow(&w, "vltt_no_such_database");
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Workflow);
  QCOMPARE(messenger_.boxes.size(), 1);
  QVERIFY2(messenger_.texts().first().startsWith("Could not connect to the Workflow Database. "),
           qPrintable(messenger_.texts().first()));
  // The prefix is 44 characters long, so a length over 45 means at least two characters of the
  // driver's message follow it.
  QVERIFY2(messenger_.texts().first().size() > 45, "the driver's message follows");
}

void TestConnections::walkTo(TfrmConnections& w, const QString& database, const QString& engine,
                             bool installService) {
  fillWorkflow(&w, database);
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Corporate);
  // The check box copies the workflow connection into the corporate fields and disables them.
  click(&w, "chkSame");
  QCOMPARE(child<QLineEdit>(&w, "edtDatabaseName")->text(), database);
  QVERIFY(!child(&w, "edtDatabaseName")->isEnabled());
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Security);
  fillSecurity(&w, "admin");
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Email);
  const auto& mail = vlt::test::mailServer();
  fill(&w, "edtEmailServer", QString::fromStdString(mail.host));
  fill(&w, "edtEmailPort", QString::number(mail.smtpPort));
  fill(&w, "edtDefaultEmail", "workflow@example.com");
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Engine);
  fill(&w, "Edit1", engine);
  // Set directly rather than clicked, because a click toggles the box and its starting state would
  // decide the result.
  child<QCheckBox>(&w, "chkInstallService")->setChecked(installService);
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Done);
  // The text for the normal path; on the demo path the Done page shows a different text.
  QCOMPARE(child<QLabel>(&w, "lblDone")->text(),
           QStringLiteral("Click OK to complete the setup of your workflow system."));
  QVERIFY(child(&w, "btnOK")->isEnabled());
  QVERIFY(!child(&w, "btnNext")->isEnabled());
}

void TestConnections::wizardFromAnEmptyServerToASignOn() {
  vlt::test::RepoTestDb db("admin_wizard", false);
  QVERIFY2(db.ok(), db.error().c_str());
  const QString name = QString::fromStdString(db.name());
  QTemporaryDir engine;
  {
    TfrmConnections w(*dm_, false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    walkTo(w, name, engine.path(), true);
    click(&w, "btnOK");
    // OK runs every step; an empty messenger means no step reported an error.
    QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join('|')));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(w.profileName(), name);
    auto* bar = child<QProgressBar>(&w, "ProgressBar1");
    // The bar ends full, with a maximum above 100.
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 100);
  }
  // The repository, its settings and the first user.
  QCOMPARE(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'STATUS'"), "ON");
  QCOMPARE(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'CORPNAME'"), name);
  QCOMPARE(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'CORPHOST'"), serverHost());
  // CORPPASSWORD is stored scrambled; unscrambling it gives back the server password.
  QCOMPARE(QString::fromStdString(
               unscramble(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'CORPPASSWORD'")
                              .toStdString())),
           QString::fromStdString(vlt::test::mysqlServer().password));
  QCOMPARE(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILDEFAULT'"),
           "workflow@example.com");
  // OFF because walkTo never touches the TLS choice; in settingsEditor, "Required" is stored as
  // ON.
  QCOMPARE(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILTLS'"), "OFF");
  const QString stored = value(db, "select PASSWORD from WF_USER where USERID = 'admin'");
  // The stored password must be a hash, and checkPassword must accept Secret42 against it.
  QVERIFY2(isPasswordHash(stored.toStdString()), qPrintable(stored));
  QCOMPARE(checkPassword("Secret42", stored.toStdString()), PasswordCheck::Right);
  // SIGNON_COUNT starts at 0 for the new user.
  QCOMPARE(value(db, "select concat(NAME, '|', EMAIL, '|', PHONE, '|', SIGNON_COUNT) from WF_USER"),
           "Ann Admin|ann@example.com|555 0100|0");
  QCOMPARE(value(db, "select ROLE from WF_USER_ROLE where USERID = 'admin'"), "Administrator");
  // The profile, readable by its owner alone.
  struct stat st {};
  QCOMPARE(::stat(profileFilePath().c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits; 0600 means read and write for the owner only.
  QCOMPARE(st.st_mode & 0777, 0600u);
  const IniFile profile = IniFile::load(profileFilePath());
  QCOMPARE(QString::fromStdString(profile.value(db.name(), "vendor")), "MySQL");
  QCOMPARE(QString::fromStdString(profile.value(db.name(), "host")), serverHost());
  // The profile holds the password in another form, and readProfile turns it back into the plain
  // one.
  QVERIFY(profile.value(db.name(), "password") != vlt::test::mysqlServer().password);
  QCOMPARE(readProfile(db.name()).password, vlt::test::mysqlServer().password);
  // The engine files, and the agent installed and running from the new folder.
  for (const std::string& f : engineFiles())
    QVERIFY2(platform::isExecutable(engine.filePath(QString::fromStdString(f)).toStdString()) ||
                 QFile::exists(engine.filePath(QString::fromStdString(f))),
             f.c_str());
  const auto control = platform::makePidFileServiceControl(services_.path().toStdString());
  platform::ServiceState state{};
  // The agent starts in the background, so its state is polled for up to 20,000 ms.
  QTRY_VERIFY_WITH_TIMEOUT(
      control->query(db.name(), &state).ok() && state == platform::ServiceState::Running, 20000);
  // The agent is stopped, awaited and uninstalled so that it does not outlive this test.
  QVERIFY(control->stop(db.name()).ok());
  QTRY_VERIFY_WITH_TIMEOUT(
      control->query(db.name(), &state).ok() && state == platform::ServiceState::Stopped, 20000);
  QVERIFY(control->uninstall(db.name()).ok());

  // Signing on with the new profile and user works.
  RecordingTarget target;
  // A new data module signs on as a fresh start would; the Administrator role brings the
  // "Connections" right.
  TdmAdmin fresh(messenger_);
  QCOMPARE(signOn(fresh, target, name, "admin", "Secret42"), SignOnResult::Ok);
  QVERIFY(target.rights && target.rights->contains("Connections"));
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join('|')));

  // A second run with the same database name stops on the first page.
  TfrmConnections again(*dm_, false);
  again.show();
  fillWorkflow(&again, name);
  click(&again, "btnNext");
  QCOMPARE(again.page(), SetupPage::Workflow);
  QCOMPARE(messenger_.texts(),
           QStringList{"A connection with this name has already been defined."});
}

void TestConnections::wizardLeavingTheEngineFolderCopiesNothing() {
  vlt::test::RepoTestDb db("admin_wizard_here", false);
  QVERIFY2(db.ok(), db.error().c_str());
  QTemporaryDir programDir;
  // The program folder is passed in and then given as the engine folder, with a trailing slash, so
  // no copy and no service install happen even though the service box is checked.
  TfrmConnections w(*dm_, false, nullptr, programDir.path());
  w.show();
  walkTo(w, QString::fromStdString(db.name()), programDir.path() + "/", true);
  click(&w, "btnOK");
  QCOMPARE(w.result(), int(QDialog::Accepted));
  // The folder stays empty, so nothing was copied into it.
  QVERIFY(QDir(programDir.path()).isEmpty());
  platform::ServiceState state{};
  const auto control = platform::makePidFileServiceControl(services_.path().toStdString());
  // The query fails because no service of this name was installed.
  QVERIFY2(!control->query(db.name(), &state).ok(), "no service installed");
}

void TestConnections::demoPath() {
  vlt::test::RepoTestDb db("admin_demo");
  QVERIFY2(db.ok(), db.error().c_str());
  const auto& s = vlt::test::mysqlServer();
  // The demo's own setting file names this repository.
  IniFile file;
  file.setValue("demo", "host", serverHost().toStdString());
  file.setValue("demo", "name", db.name());
  file.setValue("demo", "username", s.user);
  // The password is stored scrambled, as in the demo's own file.
  file.setValue("demo", "password", scramble(s.password));
  const QString demoFile = config_->filePath("demo-here.ini");
  QVERIFY(file.save(demoFile.toStdString()).ok());
  // demoConnection reads this file instead of vltdemo.ini.
  qputenv("VLT_DEMO_SETTINGS", demoFile.toUtf8());
  // An existing user 'taken' makes the Security page reject that id.
  QVERIFY(db.exec("insert into WF_USER (USERID, PASSWORD) values ('taken', 'x')").empty());

  TfrmConnections w(*dm_, false);
  w.show();
  // The demo check box fills the Workflow page from the setting file and disables the host field.
  click(&w, "chkUseDemo");
  QCOMPARE(child<QComboBox>(&w, "edtDatabaseType2")->currentText(), QStringLiteral("MySQL"));
  QCOMPARE(child<QLineEdit>(&w, "edtDatabaseName2")->text(), QString::fromStdString(db.name()));
  QVERIFY(!child(&w, "edtDatabaseHost2")->isEnabled());
  click(&w, "btnNext");
  click(&w, "chkSame");
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Security);
  fillSecurity(&w, "taken");
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Security);
  QCOMPARE(messenger_.texts(),
           QStringList{"This userid already exists in the our demo database.  Please choose a "
                       "different one."});
  fill(&w, "edtAdminUserid", "demo1");
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Done);
  QCOMPARE(child<QLabel>(&w, "lblDone")->text(),
           QStringLiteral("Click OK to setup your demo user.  You will be able to signon with "
                          "this userid immediately."));
  // Going back and forward again reaches Done once more with the same values.
  click(&w, "btnBack");
  QCOMPARE(w.page(), SetupPage::Security);
  click(&w, "btnNext");
  QCOMPARE(w.page(), SetupPage::Done);
  click(&w, "btnOK");
  QCOMPARE(w.result(), int(QDialog::Accepted));
  QCOMPARE(value(db, "select ROLE from WF_USER_ROLE where USERID = 'demo1'"), "Demo User");
  // Two users: 'taken' and the new 'demo1'.
  QCOMPARE(value(db, "select count(*) from WF_USER"), "2");
  // No settings were written on the demo path.
  QCOMPARE(value(db, "select VAL from WF_SETTINGS where IDENTIFIER = 'CORPHOST'"), "");
  RecordingTarget target;
  TdmAdmin fresh(messenger_);
  QCOMPARE(signOn(fresh, target, QString::fromStdString(db.name()), "demo1", "Secret42"),
           SignOnResult::Ok);
  // The Demo User role brings the "Process Log" right.
  QVERIFY(target.rights && target.rights->contains("Process Log"));
}

void TestConnections::settingsEditor() {
  AdminDb db("admin_conn_edit");
  QVERIFY2(db.ok(), qPrintable(db.error()));
  db.setCorporate(true);
  QVERIFY(db.exec("update WF_SETTINGS set VAL = 'smtp.example.com' where IDENTIFIER = "
                  "'EMAILSERVER'")
              .empty());
  // The trailing blank is stored on purpose; the editor shows the address without it and saves it
  // without it.
  QVERIFY(db.exec("update WF_SETTINGS set VAL = 'desk@example.com ' where IDENTIFIER = "
                  "'EMAILDEFAULT'")
              .empty());
  QVERIFY(openConnection(dm_->VLT, readProfile(db.profile().toStdString())).ok());
  QVERIFY(openConnection(dm_->CORP, readProfile(db.profile().toStdString())).ok());
  // Snapshot of the profile's text; editing the settings must leave the file as it was.
  const QString profileBefore = QString::fromStdString(IniFile::load(profileFilePath()).text());
  // The second argument opens the settings editor: only the Corporate and Email tabs, with no Next
  // or Back.
  TfrmConnections w(*dm_, true);
  w.show();
  auto* tabs = child<QTabBar>(&w, "PageControl1");
  QVERIFY(tabs->isVisible());
  QStringList visible;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->isTabVisible(i)) visible << tabs->tabText(i);
  QCOMPARE(visible, (QStringList{"Corporate", "Email"}));
  QVERIFY(!child(&w, "btnNext")->isVisible() && !child(&w, "btnBack")->isVisible());
  QCOMPARE(child<QLineEdit>(&w, "edtDatabaseName")->text(), db.profile());
  QCOMPARE(child<QLineEdit>(&w, "edtDatabasePassword")->text(),
           QString::fromStdString(vlt::test::mysqlServer().password));
  QCOMPARE(child<QComboBox>(&w, "edtDatabaseType")->currentText(), QStringLiteral("MySQL"));
  QCOMPARE(child<QLineEdit>(&w, "edtEmailServer")->text(), QStringLiteral("smtp.example.com"));
  QCOMPARE(child<QLineEdit>(&w, "edtDefaultEmail")->text(), QStringLiteral("desk@example.com"));
  fill(&w, "edtEmailUserid", "sender");
  fill(&w, "edtEmailPassword", "a mail password longer than ten");
  // "Required" is stored as EMAILTLS ON.
  choose(&w, "edtEmailTls", "Required");
  click(&w, "btnOK");
  QCOMPARE(w.result(), int(QDialog::Accepted));
  QCOMPARE(db.value("select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILDEFAULT'"),
           QStringLiteral("desk@example.com"));
  QCOMPARE(db.value("select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILUSERID'"),
           QStringLiteral("sender"));
  // The mail password is stored scrambled and keeps all 31 characters.
  QCOMPARE(QString::fromStdString(
               unscramble(db.value("select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILPASSWORD'")
                              .toStdString())),
           QStringLiteral("a mail password longer than ten"));
  QCOMPARE(db.value("select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILTLS'"),
           QStringLiteral("ON"));
  QCOMPARE(QString::fromStdString(IniFile::load(profileFilePath()).text()), profileBefore);
  QCOMPARE(db.value("select count(*) from WF_USER"), QStringLiteral("0"));
}

void TestConnections::settingsEditorWithoutCorporateConnection() {
  // dm_ has no open connection here, so OK stays disabled and the fields stay empty.
  TfrmConnections w(*dm_, true);
  QVERIFY(!child(&w, "btnOK")->isEnabled());
  QVERIFY(child<QLineEdit>(&w, "edtDatabaseHost")->text().isEmpty());
}

void TestConnections::hostileValuesStayInTheirRows_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("identifier");
  QTest::addColumn<QString>("value");
  // Four values: quotes with a backslash, SQL text with a semicolon, line breaks, and 10,000
  // characters.
  const QString values[] = {QStringLiteral("O'Brien \"quoted\" \\ back"),
                            QStringLiteral("x'; update WF_SETTINGS set VAL='hacked'; -- "),
                            QStringLiteral("line one\r\nline two\nBcc: evil@example.com"),
                            QString(10000, QLatin1Char('z'))};
  const char* names[] = {"quotes", "semicolon", "line breaks", "10000 characters"};
  const char* fields[][2] = {
      {"edtDatabaseHost", "CORPHOST"},     {"edtDatabaseName", "CORPNAME"},
      {"edtDatabaseUserid", "CORPUSERID"}, {"edtDatabasePassword", "CORPPASSWORD"},
      {"edtEmailServer", "EMAILSERVER"},   {"edtDefaultEmail", "EMAILDEFAULT"},
      {"edtEmailUserid", "EMAILUSERID"},   {"edtEmailPassword", "EMAILPASSWORD"},
      {"edtEmailCaFile", "EMAILCAFILE"}};
  // Nine fields times four values give 36 rows, each named "field: value".
  for (const auto& f : fields)
    for (int i = 0; i < 4; ++i)
      QTest::addRow("%s: %s", f[0], names[i]) << f[0] << f[1] << values[i];
}

void TestConnections::hostileValuesStayInTheirRows() {
  QFETCH(QString, field);
  QFETCH(QString, identifier);
  QFETCH(QString, value);
  AdminDb db("admin_conn_hostile");
  QVERIFY2(db.ok(), qPrintable(db.error()));
  db.setCorporate(true);
  QVERIFY(openConnection(dm_->VLT, readProfile(db.profile().toStdString())).ok());
  QVERIFY(openConnection(dm_->CORP, readProfile(db.profile().toStdString())).ok());
  // Every settings row except the one under test, read before and after the save. sqlText turns
  // the identifier into an SQL literal.
  const QString others =
      QStringLiteral(
          "select SECTION, IDENTIFIER, VAL from WF_SETTINGS where IDENTIFIER <> %1 "
          "order by SECTION, IDENTIFIER")
          .arg(sqlText(identifier));
  const QStringList before = db.rows(others);
  TfrmConnections w(*dm_, true);
  auto* edit = child<QLineEdit>(&w, qPrintable(field));
  // The field may cut the text to its maximum length, so the stored value is compared with
  // edit->text(), not with value.
  edit->setText(value);
  click(&w, "btnOK");
  QCOMPARE(w.result(), int(QDialog::Accepted));
  QString stored = db.value(
      QStringLiteral("select VAL from WF_SETTINGS where IDENTIFIER = %1").arg(sqlText(identifier)));
  // Password settings are stored scrambled and are read back plain.
  if (identifier.endsWith("PASSWORD"))
    stored = QString::fromStdString(unscramble(stored.toStdString()));
  QCOMPARE(stored, edit->text());
  // No other settings row changed.
  QCOMPARE(db.rows(others), before);
  // The editor never creates a user.
  QCOMPARE(db.value("select count(*) from WF_USER"), QStringLiteral("0"));
}

// The first user's name, e-mail and phone are bound values: whatever they hold lands in
// that user's row and nowhere else; the id and password are refused unless plain.
void TestConnections::firstUserWithHostileValues() {
  vlt::test::RepoTestDb db("admin_first_user");
  QVERIFY2(db.ok(), db.error().c_str());
  const auto& s = vlt::test::mysqlServer();
  QVERIFY(
      openConnection(dm_->VLT, {"MySQL", serverHost().toStdString(), db.name(), s.user, s.password})
          .ok());
  const std::string hostile[] = {"O'Brien \"quoted\" \\ back", "x'); delete from WF_ROLE; -- ",
                                 "line one\r\nline two", std::string(64, 'z')};
  // Role count before the users are created; the values are bound, so it must not change.
  const QString roles = value(db, "select count(*) from WF_ROLE");
  int n = 0;
  for (const std::string& h : hostile) {
    // Ids user1 to user4, one for each value.
    const std::string id = "user" + std::to_string(++n);
    QVERIFY(createFirstUser(*dm_, {id, "Secret42", h, h, h}, "Administrator").ok());
    const auto rows =
        db.query("select NAME, EMAIL, PHONE from WF_USER where USERID = '" + id + "'");
    QCOMPARE(rows.size(), size_t(1));
    for (const auto& v : rows[0])
      QCOMPARE(QString::fromStdString(v.value_or("<NULL>")), QString::fromStdString(h));
  }
  QCOMPARE(value(db, "select count(*) from WF_USER"), "4");
  // Each of the four users got the Administrator role.
  QCOMPARE(value(db, "select count(*) from WF_USER_ROLE where ROLE = 'Administrator'"), "4");
  QCOMPARE(value(db, "select count(*) from WF_ROLE"), roles);
  for (const std::string& bad :
       {std::string("x' or '1'='1"), std::string("a;b"), std::string(11, 'a')}) {
    QVERIFY(!createFirstUser(*dm_, {bad, "Secret42", "N", "e", "p"}, "Administrator").ok());
    QVERIFY(!createFirstUser(*dm_, {"okuser", bad, "N", "e", "p"}, "Administrator").ok());
  }
  // None of the refused calls created a user, and no box was shown.
  QCOMPARE(value(db, "select count(*) from WF_USER"), "4");
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestConnections::testConnectionSendsThroughTheMailServer() {
  const auto& mail = vlt::test::mailServer();
  QVERIFY(mail.available());
  // The mailbox is emptied so that exactly one message is expected.
  vlt::test::clearMailbox("approver");
  TfrmConnections w(*dm_, false);
  fill(&w, "edtEmailServer", QString::fromStdString(mail.host));
  fill(&w, "edtEmailPort", QString::number(mail.smtpPort));
  fill(&w, "edtDefaultEmail", QString::fromStdString(mail.address("clerk")));
  fill(&w, "edtTestEmailAddress", QString::fromStdString(mail.address("approver")));
  click(&w, "btnTest3");
  QCOMPARE(messenger_.texts(), QStringList{"An email was successfully sent to " +
                                           QString::fromStdString(mail.address("approver")) + "."});
  const auto got = vlt::test::mailboxMessages("approver", 1);
  QCOMPARE(got.size(), size_t(1));
  QCOMPARE(QString::fromStdString(vlt::test::headerOf(got[0], "Subject")),
           QStringLiteral("Test Email from Veltara"));
  QCOMPARE(QString::fromStdString(vlt::test::headerOf(got[0], "From")),
           QString::fromStdString("Veltara <" + mail.address("clerk") + ">"));
  QCOMPARE(QString::fromStdString(vlt::test::headerOf(got[0], "Reply-To")),
           QString::fromStdString(mail.address("clerk")));

  // Hostile addresses never reach a header: nothing is sent and the error is shown.
  messenger_.clear();
  const QString hostile[] = {"approver@x.org\r\nBcc: evil@example.com", "a@x.org; b@x.org\"",
                             QString(10000, QLatin1Char('a'))};
  for (const QString& h : hostile) {
    fill(&w, "edtTestEmailAddress", h);
    click(&w, "btnTest3");
  }
  fill(&w, "edtTestEmailAddress", QString::fromStdString(mail.address("approver")));
  // Port 1 makes the send itself fail: three refused addresses plus this send give four error
  // boxes.
  fill(&w, "edtEmailPort", "1");
  click(&w, "btnTest3");
  QCOMPARE(messenger_.boxes.size(), 4);
  for (const auto& box : messenger_.boxes) {
    QCOMPARE(box.kind, MsgKind::Error);
    QVERIFY(!box.text.startsWith("An email was successfully sent"));
  }
  // Still only the one message from the successful send.
  QCOMPARE(vlt::test::mailboxMessages("approver", 0).size(), size_t(1));
}

void TestConnections::logonReachesTheWizardWithoutAProfileFile() {
  TfrmMain main(messenger_);
  // Showing the window does not open the logon by itself; connectDatabase below opens it.
  main.setLogonOnShow(false);
  main.setCatalogFile(QDir::temp().filePath("wf_catalog_connections_test"));
  main.show();
  QString wizard;
  bool enabled = false;
  // whenModal handles the next modal dialog, the logon. A nested call catches the wizard opened by
  // New, records its name, closes it, and then rejects the logon so that connectDatabase returns.
  whenModal([&](QWidget* modal) {
    auto* logon = qobject_cast<TfrmLogon*>(modal);
    QVERIFY(logon != nullptr);
    QVERIFY(!logon->lblIntro->isHidden());
    enabled = logon->btnNew->isEnabled();
    whenModal([&, logon](QWidget* next) {
      wizard = next->objectName();
      next->close();
      logon->reject();
    });
    // If New is disabled the logon is rejected at once, so the run does not wait and
    // QVERIFY(enabled) reports the failure.
    if (enabled)
      QTest::mouseClick(logon->btnNew, Qt::LeftButton);
    else
      logon->reject();
  });
  main.connectDatabase();
  QVERIFY(enabled);
  QCOMPARE(wizard, QStringLiteral("frmConnections"));
}

void TestConnections::everyControlHasAnAccessibleName() {
  TfrmConnections w(*dm_, false);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  for (QWidget* w2 : w.findChildren<QWidget*>()) {
    // Skips widgets that take no click focus, Qt's own children named "qt_", and header views.
    if (!(w2->focusPolicy() & Qt::ClickFocus) || w2->objectName().startsWith("qt_") ||
        qobject_cast<QHeaderView*>(w2) != nullptr)
      continue;
    // Only buttons, line edits, combo boxes and item views must carry a name.
    if (qobject_cast<QAbstractButton*>(w2) == nullptr && qobject_cast<QLineEdit*>(w2) == nullptr &&
        qobject_cast<QComboBox*>(w2) == nullptr && qobject_cast<QAbstractItemView*>(w2) == nullptr)
      continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w2);
    QVERIFY(a != nullptr);
    // On failure, the widget's object and class names are printed.
    QVERIFY2(!a->text(QAccessible::Name).isEmpty(),
             qPrintable(w2->objectName() + " " + w2->metaObject()->className()));
  }
}

QTEST_MAIN(TestConnections)
#include "tst_connections.moc"
