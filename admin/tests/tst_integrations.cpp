// The integrations dialog against a fresh repository (its own corporate database) and the
// real agent under the pid-file service manager: the settings shown and saved, the test
// statement guarding "OK", Enter cancelling, and the status label following the agent.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "accounts/passwords.h"
#include "fixture.h"
#include "frame/main.h"
#include "process.h"
#include "setup/integrations.h"
#include "uEncrypt.h"

using namespace vlt;
using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {

// Looks a child up by its object name. When nothing matches, the warning names the missing object
// before the caller goes on to use the null result.
template <typename T>
T* child(QWidget* w, const char* name) {
  T* found = w->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qWarning("no child %s", name);
  return found;
}

// Every row of WF_SETTINGS but the listed identifiers, to show that nothing else changed.
QString otherSettings(AdminDb& db, const QStringList& except) {
  // sqlText turns each identifier into an SQL text literal before the list is spliced into the
  // "not in" clause.
  QStringList quoted;
  for (const QString& e : except) quoted << sqlText(e);
  // Ordering by SECTION and IDENTIFIER and joining the rows with newlines gives a single string.
  // Two snapshots taken before and after an action then compare equal only when no row outside the
  // listed identifiers changed.
  return db
      .rows(QStringLiteral("select SECTION, IDENTIFIER, VAL from WF_SETTINGS where IDENTIFIER "
                           "not in (%1) order by SECTION, IDENTIFIER")
                .arg(quoted.join(',')))
      .join('\n');
}

}  // namespace

class TestIntegrations : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void showsStoredSettings();
  void ok_data();
  void ok();
  void hostileValuesStayInTheirRows_data();
  void hostileValuesStayInTheirRows();
  void minutesLabelAndRange();
  void enterCancels();
  void anIntervalThatIsNoNumberKeepsTheDialogShut();
  void everyControlHasAnAccessibleName();
  void statusFollowsTheAgentStartedAndStopped();
  void menuCommandsOpenTheirWindows();

 private:
  // The update only counts when exec's result is empty. A QVERIFY inside this helper returns from
  // the helper alone, so the test function goes on after a failure here. An identifier with no row
  // matches nothing and changes nothing.
  void setSetting(const char* id, const QString& value) {
    QVERIFY(db_->exec(QStringLiteral("update WF_SETTINGS set VAL = %1 where IDENTIFIER = %2")
                          .arg(sqlText(value), sqlText(QString::fromLatin1(id))))
                .empty());
  }
  // The identifier is pasted between quotes unescaped. That works for the plain setting names the
  // tests pass in.
  QString setting(const char* id) {
    return db_->value(
        QStringLiteral("select VAL from WF_SETTINGS where IDENTIFIER = '%1'").arg(id));
  }
  // Each call builds a new dialog, which reads the stored settings when it is constructed. The
  // service control is a pid-file manager rooted in services_, and the profile is the repository's
  // own, so the dialog looks for the agent where the status test installs it.
  std::unique_ptr<TfrmIntegrations> dialog() {
    return std::make_unique<TfrmIntegrations>(
        main_->dm(), platform::makePidFileServiceControl(services_.path().toStdString()),
        db_->profile());
  }

  // A fresh repository, replaced in each init.
  std::unique_ptr<AdminDb> db_;
  // Collects every box shown, so the tests can count and read them instead of showing real
  // dialogs.
  RecordingMessenger messenger_;
  std::unique_ptr<TfrmMain> main_;
  // Created once for the whole test object, not per test function. Anything installed into it
  // stays until it is removed.
  QTemporaryDir services_;
};

// QtTest runs this before each test function, so every test starts from a fresh repository. That
// repository has corporate mode on, one administrator alice, and the REQ table the dialog's test
// statement selects from.
void TestIntegrations::init() {
  db_ = std::make_unique<AdminDb>("admin_intg");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  db_->setCorporate(true);
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  QVERIFY(db_->exec("create table REQ (PARM1 varchar(40), PARM2 varchar(40), PARMETC "
                    "varchar(200))")
              .empty());
  // Reset before the main window is built on it, so boxes from an earlier test do not carry over.
  messenger_ = {};
  main_ = std::make_unique<TfrmMain>(messenger_);
  // Keeps show() from opening the logon by itself. signOnThroughDialog drives that dialog instead.
  main_->setLogonOnShow(false);
  main_->setCatalogFile(QDir::temp().filePath("wf_catalog_integrations_test"));
  main_->show();
  QVERIFY(signOnThroughDialog(main_.get(), "alice", "secret"));
  // The agent service the dialog starts is the one of the profile signed on with.
  QCOMPARE(main_->profile(), db_->profile());
  // Drops whatever the sign-on reported, so each test counts only its own boxes.
  messenger_.clear();
}

void TestIntegrations::cleanup() {
  // The window goes before the repository it is connected to, the reverse of the order init builds
  // them.
  main_.reset();
  db_.reset();
}

// Every value is written before the dialog is created, because the dialog reads them in its
// constructor. The stored password is scrambled and must come back as plain text. A lower-case
// "off" still unchecks the box, and "TRY" is matched against the combo item's data, not its text.
void TestIntegrations::showsStoredSettings() {
  setSetting("DBPOLEMINS", "7");
  setSetting("INTERFACETABLE", "REQ");
  setSetting("PARMPROCESS", "PARM1");
  setSetting("POPHOSTNAME", "pop.example.com");
  setSetting("POPPASSWORD", QString::fromStdString(scramble("a long mailbox password")));
  setSetting("MAXENGINES", "9");
  setSetting("REPLYSENDERCHECK", "off");
  setSetting("POPTLS", "TRY");
  setSetting("POPCAFILE", "/etc/ca.pem");
  auto d = dialog();
  QCOMPARE(child<QSpinBox>(d.get(), "edtPoleMins")->value(), 7);
  QCOMPARE(child<QLabel>(d.get(), "Label3")->text(), QStringLiteral("minutes."));
  QCOMPARE(child<QLineEdit>(d.get(), "edtTableName")->text(), QStringLiteral("REQ"));
  QCOMPARE(child<QLineEdit>(d.get(), "edtProcess")->text(), QStringLiteral("PARM1"));
  QCOMPARE(child<QLineEdit>(d.get(), "edtHostName")->text(), QStringLiteral("pop.example.com"));
  QCOMPARE(child<QLineEdit>(d.get(), "edtPassword")->text(),
           QStringLiteral("a long mailbox password"));
  QCOMPARE(child<QLineEdit>(d.get(), "edtPassword")->echoMode(), QLineEdit::Password);
  QCOMPARE(child<QSpinBox>(d.get(), "edtMaxEngines")->value(), 9);
  QVERIFY(!child<QCheckBox>(d.get(), "chkReplySenderCheck")->isChecked());
  QCOMPARE(child<QComboBox>(d.get(), "edtPopTls")->currentData().toString(), QStringLiteral("TRY"));
  QCOMPARE(child<QLineEdit>(d.get(), "edtPopCaFile")->text(), QStringLiteral("/etc/ca.pem"));
  // No agent is installed in the temporary service directory, so the status reads "Unavailable".
  QCOMPARE(child<QLabel>(d.get(), "lblServiceStatus")->text(), QStringLiteral("Unavailable"));
}

// Each row fills the four fields of the interface page. An empty message always passes the
// contains() check, so those rows only count the box.
void TestIntegrations::ok_data() {
  QTest::addColumn<QStringList>("page");  // table, process, instance, custom
  QTest::addColumn<bool>("saved");
  QTest::addColumn<QString>("message");  // a part of the error shown
  QTest::newRow("the interface table")
      << QStringList{"REQ", "PARM1", "PARM2", "PARMETC"} << true << "";
  QTest::newRow("expressions as items")
      << QStringList{"REQ", "upper(PARM1)", "'0'", "concat(PARMETC, ':x')"} << true << "";
  QTest::newRow("an empty page") << QStringList{"", "", "", ""} << false << "SQL syntax";
  QTest::newRow("an unknown column")
      << QStringList{"REQ", "PARM1", "NOPE", "PARMETC"} << false << "NOPE";
  QTest::newRow("an unknown table")
      << QStringList{"NOTABLE", "PARM1", "PARM2", "PARMETC"} << false << "NOTABLE";
  QTest::newRow("a second statement")
      << QStringList{"REQ; drop table WF_USER", "PARM1", "PARM2", "PARMETC"} << false << "";
  QTest::newRow("a comment hiding the rest")
      << QStringList{"REQ", "PARM1", "PARM2", "PARMETC from REQ; delete from WF_USER -- "} << false
      << "";
}

void TestIntegrations::ok() {
  QFETCH(QStringList, page);
  QFETCH(bool, saved);
  QFETCH(QString, message);
  // Set before the snapshot so that a refused save which still wrote the mailbox fields would show
  // up as a difference.
  setSetting("POPHOSTNAME", "old.example.com");
  const QString before = otherSettings(*db_, {});
  auto d = dialog();
  const char* fields[] = {"edtTableName", "edtProcess", "edtInstance", "edtCustom"};
  // The four entries of "page" go to the table, process, instance and custom fields in that order.
  for (int i = 0; i < 4; ++i) child<QLineEdit>(d.get(), fields[i])->setText(page[i]);
  child<QLineEdit>(d.get(), "edtHostName")->setText("pop.example.com");
  child<QLineEdit>(d.get(), "edtPassword")->setText("mailbox secret");
  child<QSpinBox>(d.get(), "edtPoleMins")->setValue(12);
  // The button is clicked on a shown dialog. A refused save must then leave the dialog visible.
  d->show();
  QTest::mouseClick(child<QPushButton>(d.get(), "btnOK"), Qt::LeftButton);
  QCOMPARE(d->result() == QDialog::Accepted, saved);
  // A single row in WF_USER shows that neither the "drop" nor the "delete" text in the page was
  // ever run.
  QCOMPARE(db_->value("select count(*) from WF_USER"), QStringLiteral("1"));
  if (!saved) {
    QCOMPARE(messenger_.boxes.size(), 1);
    QVERIFY2(messenger_.texts().first().contains(message), qPrintable(messenger_.texts().first()));
    QCOMPARE(otherSettings(*db_, {}), before);  // the mailbox settings included
    QVERIFY(d->isVisible());
    return;
  }
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join('|')));
  QCOMPARE(setting("INTERFACETABLE"), page[0]);
  QCOMPARE(setting("PARMPROCESS"), page[1]);
  QCOMPARE(setting("PARMINSTANCE"), page[2]);
  QCOMPARE(setting("PARMCUSTOM"), page[3]);
  QCOMPARE(setting("DBPOLEMINS"), QStringLiteral("12"));
  QCOMPARE(setting("POPHOSTNAME"), QStringLiteral("pop.example.com"));
  QCOMPARE(setting("POPPASSWORD"), QString::fromStdString(scramble("mailbox secret")));
  // These controls are left alone, and they save back as 4, ON and OFF.
  QCOMPARE(setting("MAXENGINES"), QStringLiteral("4"));
  QCOMPARE(setting("REPLYSENDERCHECK"), QStringLiteral("ON"));
  QCOMPARE(setting("POPTLS"), QStringLiteral("OFF"));
  // Shown unscrambled the next time.
  auto again = dialog();
  QCOMPARE(child<QLineEdit>(again.get(), "edtPassword")->text(), QStringLiteral("mailbox secret"));
}

// Four fields times four values gives sixteen rows, each named "field: case". The value kinds are
// quotes with a backslash, a statement break with a comment, line breaks carrying a fake
// identifier line, and 10000 characters.
void TestIntegrations::hostileValuesStayInTheirRows_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("identifier");
  QTest::addColumn<QString>("value");
  const QString values[] = {QStringLiteral("O'Brien \"quoted\" \\ back"),
                            QStringLiteral("x'; update WF_SETTINGS set VAL='hacked'; -- "),
                            QStringLiteral("line one\r\nline two\nIDENTIFIER=POPTLS"),
                            QString(10000, QLatin1Char('z'))};
  const char* names[] = {"quotes", "semicolon", "line breaks", "10000 characters"};
  const char* fields[][2] = {{"edtHostName", "POPHOSTNAME"},
                             {"edtAccountName", "POPACCOUNTNAME"},
                             {"edtPassword", "POPPASSWORD"},
                             {"edtPopCaFile", "POPCAFILE"}};
  for (const auto& f : fields)
    for (int i = 0; i < 4; ++i)
      QTest::addRow("%s: %s", f[0], names[i]) << f[0] << f[1] << values[i];
}

// A first plain save fixes every row, so the second save differs from it only in the field under
// test.
void TestIntegrations::hostileValuesStayInTheirRows() {
  QFETCH(QString, field);
  QFETCH(QString, identifier);
  QFETCH(QString, value);
  auto d = dialog();
  child<QLineEdit>(d.get(), "edtTableName")->setText("REQ");
  child<QLineEdit>(d.get(), "edtProcess")->setText("PARM1");
  child<QLineEdit>(d.get(), "edtInstance")->setText("PARM2");
  child<QLineEdit>(d.get(), "edtCustom")->setText("PARMETC");
  // Saved once plainly, so that only the hostile field differs the second time.
  d->show();
  QTest::mouseClick(child<QPushButton>(d.get(), "btnOK"), Qt::LeftButton);
  QCOMPARE(d->result(), int(QDialog::Accepted));
  // The snapshot leaves out the hostile field's own row, which is the one row allowed to change.
  const QString before = otherSettings(*db_, {identifier});
  auto again = dialog();
  auto* edit = child<QLineEdit>(again.get(), qPrintable(field));
  edit->setText(value);
  again->show();
  QTest::mouseClick(child<QPushButton>(again.get(), "btnOK"), Qt::LeftButton);
  QCOMPARE(again->result(), int(QDialog::Accepted));
  const QString stored = setting(qPrintable(identifier));
  // The password row is compared after unscrambling. It is compared with what the edit holds after
  // setText, not the raw value, so whatever the edit keeps of the text is what must be stored.
  QCOMPARE(identifier == "POPPASSWORD" ? QString::fromStdString(unscramble(stored.toStdString()))
                                       : stored,
           edit->text());
  QCOMPARE(otherSettings(*db_, {identifier}), before);
  // No row may take the value that the statement-break text tries to set.
  QCOMPARE(db_->value("select count(*) from WF_SETTINGS where VAL = 'hacked'"),
           QStringLiteral("0"));
}

// The label drops the "s" at exactly 1 minute. The spin box clamps out-of-range values: 0 becomes
// 1 and 1000 becomes 999.
void TestIntegrations::minutesLabelAndRange() {
  auto d = dialog();
  auto* spin = child<QSpinBox>(d.get(), "edtPoleMins");
  auto* label = child<QLabel>(d.get(), "Label3");
  spin->setValue(2);
  QCOMPARE(label->text(), QStringLiteral("minutes."));
  spin->setValue(1);
  QCOMPARE(label->text(), QStringLiteral("minute."));
  spin->setValue(0);
  QCOMPARE(spin->value(), 1);
  spin->setValue(1000);
  QCOMPARE(spin->value(), 999);
  QCOMPARE(spin->maximum(), 999);
}

// Return must cancel from both a line edit and the spin box. The edited host name must never reach
// WF_SETTINGS.
void TestIntegrations::enterCancels() {
  const QString before = otherSettings(*db_, {});
  auto d = dialog();
  child<QLineEdit>(d.get(), "edtHostName")->setText("changed.example.com");
  d->show();
  QVERIFY(QTest::qWaitForWindowExposed(d.get()));
  for (const char* where : {"edtHostName", "edtPoleMins"}) {
    QWidget* w = child<QWidget>(d.get(), where);
    w->setFocus();
    // -1 is neither Accepted nor Rejected, so a Rejected result afterwards can only come from this
    // key press. show() reopens the dialog that the previous press hid.
    d->setResult(-1);
    d->show();
    QTest::keyClick(w, Qt::Key_Return);
    QCOMPARE(d->result(), int(QDialog::Rejected));
  }
  QCOMPARE(otherSettings(*db_, {}), before);
  QVERIFY(messenger_.boxes.isEmpty());
}

// exec() must return by itself without any user action. The stored interval cannot be read as a
// number, so the dialog is refused before it appears and one message names the value.
void TestIntegrations::anIntervalThatIsNoNumberKeepsTheDialogShut() {
  setSetting("DBPOLEMINS", "ten");
  auto d = dialog();
  QCOMPARE(d->exec(), int(QDialog::Rejected));
  QCOMPARE(messenger_.texts(), QStringList{"'ten' is not a valid integer value"});
}

void TestIntegrations::everyControlHasAnAccessibleName() {
  auto d = dialog();
  d->show();
  QVERIFY(QTest::qWaitForWindowExposed(d.get()));
  // Only visible controls that take click focus are checked, and only buttons, line edits, combo
  // boxes and spin boxes among them. Qt's own inner widgets, named with the "qt_" prefix, belong
  // to their control. A failure names the object and its class.
  for (QWidget* w : d->findChildren<QWidget*>()) {
    if (!w->isVisible() || !(w->focusPolicy() & Qt::ClickFocus) ||
        w->objectName().startsWith("qt_"))
      continue;
    if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QLineEdit*>(w) == nullptr &&
        qobject_cast<QComboBox*>(w) == nullptr && qobject_cast<QAbstractSpinBox*>(w) == nullptr)
      continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a != nullptr);
    QVERIFY2(!a->text(QAccessible::Name).isEmpty(),
             qPrintable(w->objectName() + " " + w->metaObject()->className()));
  }
}

// The real agent registered with the pid-file manager: the label reads its state at
// each refresh; Start names the profile signed on with.
void TestIntegrations::statusFollowsTheAgentStartedAndStopped() {
  // Button1 starts the agent and Button2 stops it, as the clicks below show.
  auto d = dialog();
  auto* label = child<QLabel>(d.get(), "lblServiceStatus");
  auto* problem = child<QLabel>(d.get(), "lblServiceMessage");
  d->show();
  QVERIFY(QTest::qWaitForWindowExposed(d.get()));
  // Not installed: the label keeps "Unavailable" and says why beside it.
  QCOMPARE(label->text(), QStringLiteral("Unavailable"));
  QVERIFY(problem->isVisible());
  QVERIFY2(problem->text().contains("does not exist"), qPrintable(problem->text()));
  // Starting before anything is installed must be refused with exactly one box.
  QTest::mouseClick(child<QPushButton>(d.get(), "Button1"), Qt::LeftButton);
  QCOMPARE(messenger_.boxes.size(), 1);
  messenger_.clear();

  // The agent binary is looked up in the same directory as the test executable.
  const std::string agent = platform::ownDirectory() + "/vltagent";
  // The agent is pointed at the same directory that the dialog's pid-file control reads, so both
  // see one registration. The variable stays set for the rest of the process.
  qputenv("VLT_SERVICE_DIR", services_.path().toUtf8());
  const platform::Captured installed =
      platform::runCaptured({agent, "--install", "--silent", db_->profile().toStdString()});
  QCOMPARE(installed.status, 0);
  // Called directly so the test need not wait for the timer to see the installed, stopped agent.
  d->refreshStatus();
  QCOMPARE(label->text(), QStringLiteral("Stopped"));
  QVERIFY(!problem->isVisible());

  QTest::mouseClick(child<QPushButton>(d.get(), "Button1"), Qt::LeftButton);
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join('|')));
  // The five-second timer brings the change.
  QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Running"), 20000);
  QTest::mouseClick(child<QPushButton>(d.get(), "Button2"), Qt::LeftButton);
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join('|')));
  QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Stopped"), 20000);
  // Stopping what is stopped is refused with the service manager's text.
  QTest::mouseClick(child<QPushButton>(d.get(), "Button2"), Qt::LeftButton);
  QCOMPARE(messenger_.boxes.size(), 1);
  QCOMPARE(messenger_.boxes.first().kind, MsgKind::Error);
  // Uninstalls so the shared service directory holds no agent for the tests that run after this
  // one. The exit status is not checked.
  platform::runCaptured({agent, "--uninstall", "--silent", db_->profile().toStdString()});
}

// whenModal is armed before each trigger, because the modal window blocks the trigger call. The
// handler records the window's object name and closes it so the call returns. opened is a fresh
// string per case, so a command that opens nothing leaves it empty and fails.
void TestIntegrations::menuCommandsOpenTheirWindows() {
  struct Case {
    const char* function;
    const char* objectName;
  } cases[] = {{"Integrations", "frmIntegrations"}, {"Connections", "frmConnections"}};
  for (const Case& c : cases) {
    QString opened;
    whenModal([&](QWidget* modal) {
      opened = modal->objectName();
      modal->close();
    });
    // guarded maps a menu function's name to its action. Triggering the action runs it through the
    // same path as the menu.
    main_->guarded.value(QString::fromLatin1(c.function))->trigger();
    QCOMPARE(opened, QString::fromLatin1(c.objectName));
  }
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join('|')));
}

QTEST_MAIN(TestIntegrations)
#include "tst_integrations.moc"
