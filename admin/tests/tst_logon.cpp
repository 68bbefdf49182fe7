// The logon dialog driven with keys and clicks against a fresh repository: every step
// of the sign-on, its texts, and the function rights it reads.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "accounts/logon.h"
#include "accounts/passwords.h"
#include "accounts/rights.h"
#include "data/admindm.h"
#include "fixture.h"
#include "procs.h"
#include "uEncrypt.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {
// Picks what signOn changes in the repository or profile file before the dialog is built. CorpUp
// only repeats what init already set.
enum Setup { Plain, Expired, FutureExpiry, NoStatus, CorpDown, CorpUp, NoProfile };
}

class TestLogon : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void dialogControls();
  void signOn_data();
  void signOn();
  void oldFormIsUpgraded();
  void rights();
  void deleteConfirmFlag_data();
  void deleteConfirmFlag();
  void realMessageBoxes();

 private:
  // Types the user id and password and clicks "Connect".
  void connectAs(const QString& user, const QString& password);

  // Rebuilt in each init. hash_ is the exact string stored for alice and the other users, so tests
  // can check that a sign-on leaves it unchanged.
  std::unique_ptr<AdminDb> db_;
  RecordingMessenger messenger_;
  // Records what a successful sign-on hands on: connection, status texts and rights.
  RecordingTarget target_;
  std::unique_ptr<TdmAdmin> dm_;
  std::unique_ptr<TfrmLogon> dialog_;
  QString hash_;
};

// Runs before each test function: a fresh repository, one administrator alice, corporate mode on,
// and a data module reporting to messenger_.
void TestLogon::init() {
  db_ = std::make_unique<AdminDb>("admin_logon");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  messenger_ = {};
  target_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  hash_ = QString::fromStdString(hashPassword("secret", 1000));
  db_->addUser("alice", hash_, "0000-00-00", {"Administrator"});
  db_->setCorporate(true);
}

// Torn down in reverse order of dependence: dialog, then data module, then repository.
void TestLogon::cleanup() {
  dialog_.reset();
  dm_.reset();
  db_.reset();
}

void TestLogon::connectAs(const QString& user, const QString& password) {
  // Replaces any earlier dialog. Keys are typed rather than set, so length limits and the button's
  // enabling work as they would for a user.
  dialog_ = std::make_unique<TfrmLogon>(*dm_, target_);
  dialog_->show();
  QTest::keyClicks(dialog_->edtUserid, user);
  QTest::keyClicks(dialog_->edtPassword, password);
  QTest::mouseClick(dialog_->btnLogon, Qt::LeftButton);
}

// A 14-letter id is cut to 10 by the edit. Connect is enabled only while the user id is not empty.
void TestLogon::dialogControls() {
  TfrmLogon dialog(*dm_, target_);
  QCOMPARE(dialog.windowTitle(), QString("Veltara - Connect"));
  QCOMPARE(dialog.findChild<QComboBox*>("ComboBox1")->count(), 1);
  QCOMPARE(dialog.findChild<QComboBox*>("ComboBox1")->currentText(), db_->profile());
  QVERIFY(dialog.lblIntro->isHidden());
  QVERIFY(dialog.lblInvalid->isHidden());
  QVERIFY(!dialog.btnLogon->isEnabled());
  QTest::keyClicks(dialog.edtUserid, "abcdefghijklmn");
  QCOMPARE(dialog.edtUserid->text(), QString("abcdefghij"));  // at most 10
  QVERIFY(dialog.btnLogon->isEnabled());
  dialog.edtUserid->clear();
  QVERIFY(!dialog.btnLogon->isEnabled());
  QCOMPARE(dialog.edtPassword->echoMode(), QLineEdit::Password);
  QCOMPARE(dialog.edtPassword->maxLength(), 10);
  QVERIFY(dialog.btnLogon->isDefault());

  // Without the configuration file there are no profiles. A dialog built afterwards shows the
  // intro text and an empty profile list, while the first dialog still exists.
  QFile::remove(db_->configDir() + "/vlt.ini");
  TfrmLogon without(*dm_, target_);
  QVERIFY(!without.lblIntro->isHidden());
  QCOMPARE(without.lblIntro->text(),
           QString("Click New Connection to create a demo user account."));
  QCOMPARE(without.findChild<QComboBox*>("ComboBox1")->count(), 0);
}

// The message column holds an exact expected text, "" for no box, or the marker "<driver>", which
// only checks that one box appeared. A user id in another case is accepted. Blanks in
// SYSTEM/STATUS count as empty and refuse without the invalid label.
void TestLogon::signOn_data() {
  QTest::addColumn<int>("setup");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<bool>("invalidShown");
  QTest::addColumn<QString>("message");  // the one box expected, "" for none
  QTest::newRow("right password") << int(Plain) << "alice"
                                  << "secret" << true << false << "";
  QTest::newRow("user id in other case") << int(Plain) << "ALICE"
                                         << "secret" << true << false << "";
  QTest::newRow("wrong password") << int(Plain) << "alice"
                                  << "Secret" << false << true << "";
  QTest::newRow("empty password") << int(Plain) << "alice"
                                  << "" << false << true << "";
  QTest::newRow("unknown user") << int(Plain) << "bob"
                                << "secret" << false << true << "";
  QTest::newRow("expired") << int(Expired) << "alice"
                           << "secret" << false << true << "";
  QTest::newRow("expires tomorrow") << int(FutureExpiry) << "alice"
                                    << "secret" << true << false << "";
  QTest::newRow("empty SYSTEM/STATUS") << int(NoStatus) << "alice"
                                       << "secret" << false << false << kNotSetUpText;
  QTest::newRow("corporate connection fails") << int(CorpDown) << "alice"
                                              << "secret" << true << false << kCorpFailedText;
  QTest::newRow("corporate connection opens") << int(CorpUp) << "alice"
                                              << "secret" << true << false << "";
  QTest::newRow("profile not in the file") << int(NoProfile) << "alice"
                                           << "secret" << false << false << "<driver>";
}

// The setup must run before the dialog is created, because the dialog reads the profile file when
// it is constructed.
void TestLogon::signOn() {
  QFETCH(int, setup);
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(bool, accepted);
  QFETCH(bool, invalidShown);
  QFETCH(QString, message);
  switch (setup) {
    case Expired:
      db_->exec("update WF_USER set EXPIRY_DTTM = now() - interval 1 minute");
      break;
    case FutureExpiry:
      db_->exec("update WF_USER set EXPIRY_DTTM = now() + interval 1 day");
      break;
    case NoStatus:
      db_->exec(
          "update WF_SETTINGS set VAL = '  ' where SECTION = 'SYSTEM' and IDENTIFIER = 'STATUS'");
      break;
    case CorpDown:
      db_->setCorporate(false);
      break;
    case CorpUp:
      db_->setCorporate(true);
      break;
    case NoProfile:
      // Writes a second profile named "other", which the dialog then lists and which is selected
      // at index 1.
      QVERIFY(vlt::writeProfile("other", {"MySQL", "127.0.0.1:1", "x", "y", "z"}).ok());
      break;
  }
  dialog_ = std::make_unique<TfrmLogon>(*dm_, target_);
  if (setup == NoProfile) dialog_->findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1);
  dialog_->show();
  QTest::keyClicks(dialog_->edtUserid, user);
  QTest::keyClicks(dialog_->edtPassword, password);
  QTest::mouseClick(dialog_->btnLogon, Qt::LeftButton);

  // A refused sign-on keeps the dialog open.
  QCOMPARE(dialog_->result() == QDialog::Accepted, accepted);
  QCOMPARE(dialog_->isVisible(), !accepted);
  QCOMPARE(dialog_->lblInvalid->isVisible(), invalidShown);
  if (message.isEmpty())
    QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
  else if (message == "<driver>")
    QCOMPARE(messenger_.boxes.size(), 1);
  else
    QCOMPARE(messenger_.texts(), QStringList{message});
  QCOMPARE(target_.connected, accepted);
  // The sign-on count and time are written only when the sign-on is accepted.
  QCOMPARE(db_->value("select SIGNON_COUNT from WF_USER"), QString(accepted ? "1" : "0"));
  QCOMPARE(db_->value("select SIGNON_DTTM is null from WF_USER"), QString(accepted ? "0" : "1"));
  // The VLT connection is open even after a refused password, except when the chosen profile
  // cannot be opened. CORP opens only after acceptance, and not when corporate mode is off.
  QCOMPARE(dm_->VLT.connected(), setup != NoProfile);
  QCOMPARE(dm_->CORP.connected(), accepted && setup != CorpDown);
  if (accepted) {
    QCOMPARE(target_.statusText, "Database: " + db_->profile());
    QCOMPARE(target_.systemStatus, QString("ON"));
    QVERIFY(dm_->cdsWF_SQL_HDR.active() && dm_->cdsWF_SYSTEM_LOG.active());
    // A password already stored as a hash is not rewritten when the sign-on succeeds.
    QCOMPARE(db_->value("select PASSWORD from WF_USER"), hash_);  // a hash stays as it is
  } else {
    // A refused sign-on hands on no rights and opens no datasets.
    QVERIFY(!target_.rights);
    QVERIFY(!dm_->cdsWF_PROCESS.active());
  }
}

// A password stored in the older scrambled form still signs on, and that sign-on replaces it with
// a PBKDF2-SHA256 hash whose stored text carries 600000. The second sign-on checks against that
// hash and leaves it unchanged while the count reaches 2.
void TestLogon::oldFormIsUpgraded() {
  db_->exec("update WF_USER set PASSWORD = " +
            sqlText(QString::fromStdString(vlt::scramble("old1"))));
  connectAs("alice", "old1");
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  const QString stored = db_->value("select PASSWORD from WF_USER");
  QVERIFY(stored.startsWith("$pbkdf2-sha256$600000$"));
  QCOMPARE(checkPassword("old1", stored.toStdString()), PasswordCheck::Right);
  // The next sign-on checks the hash.
  target_ = {};
  connectAs("alice", "old1");
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  QCOMPARE(db_->value("select PASSWORD from WF_USER"), stored);
  QCOMPARE(db_->value("select SIGNON_COUNT from WF_USER"), QString("2"));
}

void TestLogon::rights() {
  // Rights from all of a user's roles are merged. "Users" and "users" both stay in the list.
  db_->addRole("Clerk", {"Users", "Emails"});
  db_->addRole("Helper", {"users"});
  db_->addUser("carol", hash_, "0000-00-00", {"Clerk", "Helper"});
  db_->addUser("dave", hash_);
  connectAs("carol", "secret");
  QVERIFY(target_.rights);
  QStringList sorted = *target_.rights;
  sorted.sort(Qt::CaseSensitive);
  QCOMPARE(sorted, QStringList({"Emails", "Users", "users"}));  // duplicates kept
  struct {
    const char* name;
    bool granted;
  } checks[] = {{"Users", true},
                {"USERS", true},
                {"Emails", true},
                {"SQL Functions", false},
                {"User", false}};
  // CheckFunctionRight ignores case ("USERS" is granted) but needs the whole name ("User" is not).
  for (const auto& c : checks)
    QVERIFY2(CheckFunctionRight(target_.rights, c.name) == c.granted, c.name);

  target_ = {};
  connectAs("dave", "secret");
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  QVERIFY(target_.rights && target_.rights->isEmpty());  // present, and grants nothing
  QVERIFY(!CheckFunctionRight(target_.rights, "Users"));
  // A user with no roles gets an empty list that grants nothing, and no list at all grants nothing
  // either.
  QVERIFY(!CheckFunctionRight(std::nullopt, "Users"));
  QCOMPARE(accessDeniedText("SQL Functions"), QString("Access denied for function SQL Functions."));
}

// Stored text maps to the flag as follows. A number is on unless it is zero (0 and 0.0 are off).
// True or false in any case, with surrounding blanks ignored, gives that value. Any other text,
// and empty text, is on.
void TestLogon::deleteConfirmFlag_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<bool>("flag");
  QTest::newRow("-1") << "-1" << true;
  QTest::newRow("0") << "0" << false;
  QTest::newRow("5") << "5" << true;
  QTest::newRow("0.0") << "0.0" << false;
  QTest::newRow("True") << "True" << true;
  QTest::newRow("FALSE") << "FALSE" << false;
  QTest::newRow("false, blanks") << " false " << false;
  QTest::newRow("no boolean text counts as on") << "maybe" << true;
  QTest::newRow("empty counts as on") << "" << true;
}

// boolSetting is checked directly and then through a sign-on. deleteConfirm is preset to the
// opposite value, so only the sign-on can make it match.
void TestLogon::deleteConfirmFlag() {
  QFETCH(QString, stored);
  QFETCH(bool, flag);
  QCOMPARE(boolSetting(stored), flag);
  db_->exec("update WF_SETTINGS set VAL = " + sqlText(stored) +
            " where IDENTIFIER = 'DELETECONFIRM'");
  dm_->deleteConfirm = !flag;
  connectAs("alice", "secret");
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  QCOMPARE(dm_->deleteConfirm, flag);
}

// Each whenModal handler is armed before the call that opens the box, because that call blocks
// until the box closes.
void TestLogon::realMessageBoxes() {
  // The boxes the program shows: the runner's report waits for its box, and a question
  // answers with the button pressed.
  BoxMessenger boxes;
  MessengerSink sink(&boxes);
  QString shown;
  // The report must show a critical box with the exact text, and clicking OK closes it.
  whenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    shown = box->text();
    QCOMPARE(box->icon(), QMessageBox::Critical);
    box->button(QMessageBox::Ok)->click();
  });
  sink.report("An error occurred running SQL statement: x\n\nMessage: y");
  QCOMPARE(shown, QString("An error occurred running SQL statement: x\n\nMessage: y"));
  struct {
    QMessageBox::StandardButton press;
    MsgButtons buttons;
    MsgAnswer answer;
  } cases[] = {{QMessageBox::No, MsgButtons::YesNo, MsgAnswer::No},
               {QMessageBox::Yes, MsgButtons::YesNo, MsgAnswer::Yes},
               {QMessageBox::Cancel, MsgButtons::YesNoCancel, MsgAnswer::Cancel}};
  // ask returns the answer matching the button that was pressed.
  for (const auto& c : cases) {
    whenModal([&](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(c.press)->click(); });
    QCOMPARE(boxes.ask(nullptr, "Sure?", MsgKind::Confirmation, c.buttons), c.answer);
  }
  // Escape on a Yes/No/Cancel question answers Cancel.
  whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  QCOMPARE(boxes.ask(nullptr, "Save?", MsgKind::Information, MsgButtons::YesNoCancel),
           MsgAnswer::Cancel);
}

QTEST_MAIN(TestLogon)
#include "tst_logon.moc"
