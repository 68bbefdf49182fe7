// The users and roles dialogs driven with keys and clicks against a fresh repository:
// browsing, add, save (passwords hashed, never shown; never-expiring accounts stay so),
// delete, the close question, and roles with their rename carried to the users.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "accounts/passwords.h"
#include "accounts/roles.h"
#include "accounts/users.h"
#include "common/datebox.h"
#include "data/admindm.h"
#include "fixture.h"
#include "procs.h"
#include "uEncrypt.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {

QStringList items(const QListWidget* list, bool tickedOnly = false) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    if (!tickedOnly || list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
  return out;
}

// Ticks or unticks an entry of a check list with the space key, as a user would.
void toggle(QListWidget* list, const QString& text) {
  list->setCurrentItem(list->findItems(text, Qt::MatchExactly).first());
  QTest::keyClick(list, Qt::Key_Space);
}

void select(QListWidget* list, const QString& text) {
  list->setCurrentItem(list->findItems(text, Qt::MatchExactly).first());
}

void type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

}  // namespace

class TestUsers : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void browse();
  void saveExistingKeepsWhatIsNotShown();
  void newPassword();
  void addUser();
  void requiredFields_data();
  void requiredFields();
  void expiry_data();
  void expiry();
  void deleteUser();
  void closeQuestion_data();
  void closeQuestion();
  void rolesAddAndDuplicate();
  void roleRenameCarriesToUsers();
  void roleDeleteAndDescriptions();

 private:
  std::unique_ptr<AdminDb> db_;
  RecordingMessenger messenger_;
  std::unique_ptr<TdmAdmin> dm_;
  QString hash_;
};

void TestUsers::init() {
  db_ = std::make_unique<AdminDb>("admin_users");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  QVERIFY(vlt::openConnection(dm_->VLT, vlt::readProfile(db_->profile().toStdString())).ok());
  hash_ = QString::fromStdString(hashPassword("secret", 1000));
  db_->addUser("alice", hash_, "0000-00-00", {"Administrator"});
  db_->addUser("bob", QString::fromStdString(vlt::scramble("old1")), "2031-05-06",
               {"Demo User", "Administrator"});
  QVERIFY(db_->exec("update WF_USER set SIGNON_DTTM = '2024-02-03 04:05:06', SIGNON_COUNT = 7 "
                    "where USERID = 'alice'")
              .empty());
}

void TestUsers::cleanup() {
  dm_.reset();
  db_.reset();
}

void TestUsers::browse() {
  TfrmUsers d(*dm_);
  d.show();
  QCOMPARE(d.windowTitle(), QString("Users"));
  QCOMPARE(items(d.ListBox2), QStringList({"alice", "bob"}));
  QCOMPARE(items(d.CheckListBox1).size(), 2);  // distinct roles
  QVERIFY(d.btnAdd->isEnabled() && d.btnDelete->isEnabled());
  QVERIFY(!d.btnSave->isEnabled() && !d.btnCancel->isEnabled());
  QVERIFY(!d.Edit1->isEnabled() && !d.Edit2->isEnabled() && !d.CheckListBox1->isEnabled());
  select(d.ListBox2, "alice");
  QCOMPARE(d.Edit1->text(), QString("alice"));
  QVERIFY(d.Edit2->text().isEmpty());  // a stored password is never shown
  QCOMPARE(d.Edit2->echoMode(), QLineEdit::Password);
  QCOMPARE(d.Edit3->text(), QString("N"));
  QVERIFY(!d.cxDateEdit1->value());  // zero date: never expires, empty box
  QCOMPARE(d.Label9->text(), QString("7"));
  QCOMPARE(items(d.CheckListBox1, true), QStringList{"Administrator"});
  QVERIFY(d.Edit2->isEnabled() && !d.Edit1->isEnabled());
  select(d.ListBox2, "bob");
  QCOMPARE(d.cxDateEdit1->value(), std::optional<QDate>(QDate(2031, 5, 6)));
  QCOMPARE(items(d.CheckListBox1, true).size(), 2);
  QVERIFY(!d.changed());
  QTest::keyClicks(d.Edit3, "x");
  QVERIFY(d.changed());
  QVERIFY(!d.btnAdd->isEnabled() && d.btnSave->isEnabled());
}

void TestUsers::saveExistingKeepsWhatIsNotShown() {
  TfrmUsers d(*dm_);
  d.show();
  select(d.ListBox2, "alice");
  type(d.Edit3, "Alice Smith");
  toggle(d.CheckListBox1, "Demo User");
  QVERIFY(d.btnSave->isEnabled());
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(
      db_->rows("select USERID, PASSWORD, NAME, EXPIRY_DTTM, SIGNON_DTTM, SIGNON_COUNT from "
                "WF_USER where USERID = 'alice'"),
      QStringList{"alice|" + hash_ + "|Alice Smith|0000-00-00 00:00:00|2024-02-03 04:05:06|7"});
  QCOMPARE(db_->rows("select ROLE from WF_USER_ROLE where USERID = 'alice' order by 1"),
           QStringList({"Administrator", "Demo User"}));
  QVERIFY(!d.btnSave->isEnabled() && d.btnAdd->isEnabled() && !d.changed());
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestUsers::newPassword() {
  // bob still has the old scrambled form; a typed password replaces it by a hash.
  TfrmUsers d(*dm_);
  d.show();
  select(d.ListBox2, "bob");
  QTest::keyClicks(d.Edit2, "New2pw");
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  const QString stored = db_->value("select PASSWORD from WF_USER where USERID = 'bob'");
  QVERIFY(stored.startsWith("$pbkdf2-sha256$"));
  QCOMPARE(checkPassword("New2pw", stored.toStdString()), PasswordCheck::Right);
  QVERIFY(d.Edit2->text().isEmpty());
  QCOMPARE(db_->value("select EXPIRY_DTTM from WF_USER where USERID = 'bob'"),
           QString("2031-05-06 00:00:00"));
}

void TestUsers::addUser() {
  TfrmUsers d(*dm_);
  d.show();
  select(d.ListBox2, "alice");
  QTest::mouseClick(d.btnAdd, Qt::LeftButton);
  QVERIFY(!d.ListBox2->isEnabled() && d.ListBox2->currentItem() == nullptr);
  QVERIFY(d.Edit1->isEnabled() && d.Edit1->text().isEmpty());
  QCOMPARE(d.Label9->text(), QString("0"));
  const QString addedAt = d.Label8->text();
  QTest::keyClicks(d.Edit1, "carol_1!x");  // letters and digits only
  QCOMPARE(d.Edit1->text(), QString("carol1x"));
  QTest::keyClicks(d.Edit2, "pw9");
  QTest::keyClicks(d.Edit3, "Carol");
  QTest::keyClicks(d.Edit4, "555");
  QTest::keyClicks(d.Edit5, "carol@example.com");
  toggle(d.CheckListBox1, "Demo User");
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(db_->rows("select NAME, PHONE, EMAIL, EXPIRY_DTTM, SIGNON_DTTM, SIGNON_COUNT from "
                     "WF_USER where USERID = 'carol1x'"),
           QStringList{"Carol|555|carol@example.com|0000-00-00 00:00:00|" + addedAt + "|0"});
  QCOMPARE(checkPassword("pw9", db_->value("select PASSWORD from WF_USER where USERID = "
                                           "'carol1x'")
                                    .toStdString()),
           PasswordCheck::Right);
  QCOMPARE(db_->rows("select ROLE from WF_USER_ROLE where USERID = 'carol1x'"),
           QStringList{"Demo User"});
  QCOMPARE(items(d.ListBox2), QStringList({"alice", "bob", "carol1x"}));
  QCOMPARE(d.ListBox2->currentItem()->text(), QString("carol1x"));
  QVERIFY(d.ListBox2->isEnabled() && !d.Edit1->isEnabled());
}

void TestUsers::requiredFields_data() {
  QTest::addColumn<bool>("adding");
  QTest::addColumn<QString>("empty");  // the field left empty
  QTest::addColumn<bool>("saved");
  QTest::newRow("new user without password") << true << "Edit2" << false;
  QTest::newRow("new user without id") << true << "Edit1" << false;
  QTest::newRow("new user without phone") << true << "Edit4" << false;
  QTest::newRow("existing user, empty password kept") << false << "Edit2" << true;
  QTest::newRow("existing user without e-mail") << false << "Edit5" << false;
}

void TestUsers::requiredFields() {
  QFETCH(bool, adding);
  QFETCH(QString, empty);
  QFETCH(bool, saved);
  TfrmUsers d(*dm_);
  d.show();
  QApplication::setActiveWindow(&d);
  if (adding) {
    QTest::mouseClick(d.btnAdd, Qt::LeftButton);
    QTest::keyClicks(d.Edit1, "dave");
    QTest::keyClicks(d.Edit2, "pw");
  } else {
    select(d.ListBox2, "alice");
  }
  for (QLineEdit* e : {d.Edit3, d.Edit4, d.Edit5}) type(e, "v");
  QLineEdit* field = d.findChild<QLineEdit*>(empty);
  field->clear();
  const QStringList before = db_->rows("select * from WF_USER order by 1");
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(db_->rows("select * from WF_USER order by 1") != before, saved);
  if (!saved) {
    QVERIFY(field->styleSheet().contains("background"));  // red
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(d.btnSave->isEnabled());
  }
}

void TestUsers::expiry_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<int>("action");  // 0 keep, 1 clear, 2 set 2030-01-02
  QTest::addColumn<QString>("after");
  QTest::newRow("zero date stays zero") << "0000-00-00" << 0 << "0000-00-00 00:00:00";
  QTest::newRow("date kept") << "2031-05-06" << 0 << "2031-05-06 00:00:00";
  QTest::newRow("cleared: never expires") << "2031-05-06" << 1 << "0000-00-00 00:00:00";
  QTest::newRow("set") << "0000-00-00" << 2 << "2030-01-02 00:00:00";
}

void TestUsers::expiry() {
  QFETCH(QString, stored);
  QFETCH(int, action);
  QFETCH(QString, after);
  db_->exec("update WF_USER set EXPIRY_DTTM = " + sqlText(stored) + " where USERID = 'alice'");
  TfrmUsers d(*dm_);
  d.show();
  select(d.ListBox2, "alice");
  QTest::keyClicks(d.Edit3, "x");
  if (action == 1) QTest::keyClick(d.cxDateEdit1, Qt::Key_Delete);
  if (action == 2) d.cxDateEdit1->setValue(QDate(2030, 1, 2));
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(db_->value("select EXPIRY_DTTM from WF_USER where USERID = 'alice'"), after);
}

void TestUsers::deleteUser() {
  TfrmUsers d(*dm_);
  d.show();
  select(d.ListBox2, "bob");
  QTest::mouseClick(d.btnDelete, Qt::LeftButton);
  QVERIFY(messenger_.boxes.isEmpty());  // no question
  QCOMPARE(db_->rows("select USERID from WF_USER"), QStringList{"alice"});
  QCOMPARE(db_->rows("select USERID from WF_USER_ROLE"), QStringList{"alice"});
  QCOMPARE(items(d.ListBox2), QStringList{"alice"});
  QVERIFY(d.Edit1->text().isEmpty() && items(d.CheckListBox1, true).isEmpty());
  QVERIFY(!d.Edit3->isEnabled() && !d.cxDateEdit1->isEnabled());
}

void TestUsers::closeQuestion_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("closed");
  QTest::addColumn<QString>("name");
  QTest::newRow("Cancel keeps the dialog") << int(MsgAnswer::Cancel) << false << "N";
  QTest::newRow("No closes without saving") << int(MsgAnswer::No) << true << "N";
  QTest::newRow("Yes saves and closes") << int(MsgAnswer::Yes) << true << "Nx";
}

void TestUsers::closeQuestion() {
  QFETCH(int, answer);
  QFETCH(bool, closed);
  QFETCH(QString, name);
  TfrmUsers d(*dm_);
  d.show();
  select(d.ListBox2, "alice");
  d.Edit3->end(false);
  QTest::keyClicks(d.Edit3, "x");
  messenger_.answers = {MsgAnswer(answer)};
  d.close();
  QCOMPARE(messenger_.texts(), QStringList{"Do you want to save the changes?"});
  QCOMPARE(messenger_.boxes[0].buttons, MsgButtons::YesNoCancel);
  QCOMPARE(d.isVisible(), !closed);
  QCOMPARE(db_->value("select NAME from WF_USER where USERID = 'alice'"), name);
}

void TestUsers::rolesAddAndDuplicate() {
  TfrmRoles d(*dm_);
  d.show();
  QCOMPARE(d.windowTitle(), QString("Roles"));
  QCOMPARE(items(d.ListBox2), QStringList({"Administrator", "Demo User"}));
  QCOMPARE(items(d.CheckListBox1).size(), 10);
  QVERIFY(!d.Edit1->isEnabled() && !d.CheckListBox1->isEnabled());
  QTest::mouseClick(d.btnAdd, Qt::LeftButton);
  QVERIFY(!d.ListBox2->isEnabled() && d.Edit1->isEnabled());
  QTest::keyClicks(d.Edit1, "Auditor");
  toggle(d.CheckListBox1, "System Log");
  toggle(d.CheckListBox1, "Process Log");
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(db_->rows("select FUNCTION from WF_ROLE where ROLE = 'Auditor' order by 1"),
           QStringList({"Process Log", "System Log"}));
  QCOMPARE(items(d.ListBox2).last(), QString("Auditor"));
  QCOMPARE(d.ListBox2->currentItem()->text(), QString("Auditor"));

  QTest::mouseClick(d.btnAdd, Qt::LeftButton);
  QTest::keyClicks(d.Edit1, "Auditor");
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(messenger_.texts(), QStringList{"A role of this name already exists."});
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Auditor'"), QString("2"));

  // A role without any function is not stored; it lives only in the list.
  messenger_.clear();
  type(d.Edit1, "Empty");
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Empty'"), QString("0"));
  QVERIFY(items(d.ListBox2).contains("Empty"));
}

void TestUsers::roleRenameCarriesToUsers() {
  TfrmRoles d(*dm_);
  d.show();
  select(d.ListBox2, "Demo User");
  QCOMPARE(d.Edit1->text(), QString("Demo User"));
  QCOMPARE(items(d.CheckListBox1, true).size(), 4);
  type(d.Edit1, "Viewer");
  toggle(d.CheckListBox1, "Emails");  // untick one
  QTest::mouseClick(d.btnSave, Qt::LeftButton);
  QCOMPARE(db_->rows("select FUNCTION from WF_ROLE where ROLE = 'Viewer' order by 1"),
           QStringList({"Process Log", "SQL Functions", "System Log"}));
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Demo User'"), QString("0"));
  QCOMPARE(db_->rows("select USERID from WF_USER_ROLE where ROLE = 'Viewer'"), QStringList{"bob"});
  QCOMPARE(items(d.ListBox2), QStringList({"Administrator", "Viewer"}));
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestUsers::roleDeleteAndDescriptions() {
  TfrmRoles d(*dm_);
  d.show();
  select(d.ListBox2, "Administrator");
  d.CheckListBox1->setCurrentItem(d.CheckListBox1->findItems("Users", Qt::MatchExactly).first());
  QCOMPARE(d.Memo1->toPlainText(), QString("Maintain users, their passwords and their roles."));
  QVERIFY(d.Memo1->isReadOnly());
  QTest::mouseClick(d.btnDelete, Qt::LeftButton);
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Administrator'"), QString("0"));
  QCOMPARE(db_->rows("select USERID, ROLE from WF_USER_ROLE"), QStringList{"bob|Demo User"});
  QCOMPARE(items(d.ListBox2), QStringList{"Demo User"});
  QVERIFY(d.Edit1->text().isEmpty() && !d.Edit1->isEnabled() && !d.CheckListBox1->isEnabled());
  QVERIFY(items(d.CheckListBox1, true).isEmpty());
  d.close();  // no question in the roles dialog
  QVERIFY(messenger_.boxes.isEmpty());
}

QTEST_MAIN(TestUsers)
#include "tst_users.moc"
