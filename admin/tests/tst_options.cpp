// The options dialog against a fresh repository: what it shows of the stored settings,
// what "OK" and "Cancel" store, and the delete confirmations taking effect at once.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "accounts/passwords.h"
#include "data/cdsmodel.h"
#include "fixture.h"
#include "frame/main.h"
#include "setup/options.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

// Each test gets a new repository and main window from init(), and cleanup() drops both.
class TestOptions : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void shows_data();
  void shows();
  void ok_data();
  void ok();
  void cancelStoresNothing();
  void deleteConfirmationsTakeEffectAtOnce();

 private:
  // Reads VAL of one WF_SETTINGS row straight from the repository, so the checks see what was
  // stored, not what the dialog shows.
  QString setting(const char* identifier) {
    return db_->value(
        QString("select VAL from WF_SETTINGS where IDENTIFIER = '%1'").arg(identifier));
  }
  // Signs on through the main window's logon dialog.
  void signOn();

  std::unique_ptr<AdminDb> db_;
  // Records every message box; its answers list supplies the replies in order.
  RecordingMessenger messenger_;
  std::unique_ptr<TfrmMain> main_;
};

void TestOptions::init() {
  db_ = std::make_unique<AdminDb>("admin_options");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  db_->setCorporate(true);
  // One user, alice with password secret, in the Administrator group; the hash uses 1000
  // iterations instead of the default count.
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  // Templates 1 to 3 give the names the e-mail box lists: Routing, Approval and Reminder.
  QVERIFY(db_->exec("insert into WF_EMAIL_HDR (EMAIL_ID, EMAIL_NAME) values ('1', 'Routing'), "
                    "('2', 'Approval'), ('3', 'Reminder')")
              .empty());
  messenger_ = {};
  main_ = std::make_unique<TfrmMain>(messenger_);
  // Showing the window is not to ask for a logon by itself; signOn() goes through the logon dialog
  // explicitly.
  main_->setLogonOnShow(false);
  main_->setCatalogFile(QDir::temp().filePath("wf_catalog_options_test"));
}

void TestOptions::cleanup() {
  // The window goes first, before the repository it is signed on to.
  main_.reset();
  db_.reset();
}

void TestOptions::signOn() {
  main_->show();
  QVERIFY(signOnThroughDialog(main_.get(), "alice", "secret"));
}

// Stored EMAIL_ID shows the matching template name, while 0 or an unknown id shows none.
// DELETECONFIRM 0 and false untick the box, while -1, True and even "sometimes" tick it.
void TestOptions::shows_data() {
  QTest::addColumn<QString>("emailId");
  QTest::addColumn<QString>("deleteConfirm");
  QTest::addColumn<QString>("shownName");
  QTest::addColumn<bool>("ticked");
  QTest::newRow("template 2, -1") << "2"
                                  << "-1"
                                  << "Approval" << true;
  QTest::newRow("0 shows nothing, 0") << "0"
                                      << "0"
                                      << "" << false;
  QTest::newRow("unknown id, True") << "99"
                                    << "True"
                                    << "" << true;
  QTest::newRow("false") << "1"
                         << "false"
                         << "Routing" << false;
  QTest::newRow("not a boolean counts as on") << "1"
                                              << "sometimes"
                                              << "Routing" << true;
}

void TestOptions::shows() {
  QFETCH(QString, emailId);
  QFETCH(QString, deleteConfirm);
  QFETCH(QString, shownName);
  QFETCH(bool, ticked);
  db_->exec("update WF_SETTINGS set VAL = " + sqlText(emailId) + " where IDENTIFIER = 'EMAIL_ID'");
  db_->exec("update WF_SETTINGS set VAL = " + sqlText(deleteConfirm) +
            " where IDENTIFIER = 'DELETECONFIRM'");
  signOn();
  TfrmOptions d(main_->dm());
  QCOMPARE(d.windowTitle(), QString("Options"));
  QCOMPARE(d.cboxAdminEmail->currentText(), shownName);
  QCOMPARE(d.cboxDeleteConfirm->isChecked(), ticked);
  // Cancel is the default button, so Return closes the dialog without storing.
  QVERIFY(d.btnCancel->isDefault());
  QCOMPARE(d.cboxAdminEmail->toolTip(),
           QString("In the event of a routing problem, this email will be sent to the system "
                   "administrator"));
}

// What OK stores: the chosen template's id, "0" for none, and "-1" or "0" for the ticked or
// unticked delete confirmation.
void TestOptions::ok_data() {
  QTest::addColumn<QString>("choose");  // template name, "" for none
  QTest::addColumn<bool>("tick");
  QTest::addColumn<QString>("emailId");
  QTest::addColumn<QString>("deleteConfirm");
  QTest::newRow("Reminder, ticked") << "Reminder" << true << "3"
                                    << "-1";
  QTest::newRow("none, unticked") << "" << false << "0"
                                  << "0";
}

void TestOptions::ok() {
  QFETCH(QString, choose);
  QFETCH(bool, tick);
  QFETCH(QString, emailId);
  QFETCH(QString, deleteConfirm);
  signOn();
  // Triggering Options opens the dialog modally, so the actions inside it are arranged with
  // whenModal before the trigger.
  whenModal([&](QWidget* modal) {
    auto* d = qobject_cast<TfrmOptions*>(modal);
    QVERIFY(d);
    // For choose "" there is no named template to find; the id then stored is "0".
    d->cboxAdminEmail->setCurrentIndex(d->cboxAdminEmail->findText(choose));
    // Clicks only when the box differs from what is wanted; the point (5, 5) lands at its left
    // edge, on the tick mark.
    if (d->cboxDeleteConfirm->isChecked() != tick)
      QTest::mouseClick(d->cboxDeleteConfirm, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  main_->guarded.value("Options")->trigger();
  QCOMPARE(setting("EMAIL_ID"), emailId);
  QCOMPARE(setting("DELETECONFIRM"), deleteConfirm);
  // The main window's data module takes the new value at once as well.
  QCOMPARE(main_->dm().deleteConfirm, tick);
}

void TestOptions::cancelStoresNothing() {
  signOn();
  whenModal([&](QWidget* modal) {
    auto* d = qobject_cast<TfrmOptions*>(modal);
    QVERIFY(d);
    d->cboxAdminEmail->setCurrentIndex(d->cboxAdminEmail->findText("Approval"));
    QTest::mouseClick(d->cboxDeleteConfirm, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(d, Qt::Key_Return);  // Cancel is the default button
  });
  main_->guarded.value("Options")->trigger();
  // Both settings keep the repository's starting values, "0" and "-1", and the flag stays on.
  QCOMPARE(setting("EMAIL_ID"), QString("0"));
  QCOMPARE(setting("DELETECONFIRM"), QString("-1"));
  QVERIFY(main_->dm().deleteConfirm);
}

void TestOptions::deleteConfirmationsTakeEffectAtOnce() {
  signOn();
  CdsModel templates(main_->dm().cdsWF_EMAIL_HDR);
  messenger_.clear();
  messenger_.answers = {MsgAnswer::No};
  // With confirmation on, the delete asks first; the recorded No stops it, removeRows returns
  // false and all three templates remain.
  QVERIFY(!templates.removeRows(0, 1));
  QCOMPARE(messenger_.texts(), QStringList{"Are you sure you want to delete this entry?"});
  QCOMPARE(db_->value("select count(*) from WF_EMAIL_HDR"), QString("3"));

  whenModal([&](QWidget* modal) {
    auto* d = qobject_cast<TfrmOptions*>(modal);
    QVERIFY(d);
    QTest::mouseClick(d->cboxDeleteConfirm, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  main_->guarded.value("Options")->trigger();
  messenger_.clear();
  // After OK with the box unticked, the same model deletes at once with no question asked, using
  // the session's flag without signing on again.
  QVERIFY(templates.removeRows(0, 1));  // no new sign-on in between
  QVERIFY(messenger_.boxes.isEmpty());
  QCOMPARE(db_->value("select count(*) from WF_EMAIL_HDR"), QString("2"));
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
