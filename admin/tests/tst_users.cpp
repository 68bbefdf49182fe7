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

// Returns the entries' texts in list order. With tickedOnly it returns only the Qt::Checked ones,
// so one helper reads both a plain list and which roles or functions are ticked.
QStringList items(const QListWidget* list, bool tickedOnly = false) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    if (!tickedOnly || list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
  return out;
}

// Ticks or unticks an entry of a check list with the space key, as a user would.
void toggle(QListWidget* list, const QString& text) {
  // first() on an empty result is undefined, so the text must match an existing entry exactly.
  list->setCurrentItem(list->findItems(text, Qt::MatchExactly).first());
  QTest::keyClick(list, Qt::Key_Space);
}

// Changes only the current item, with no key press, so the dialog reacts to the selection change
// alone. Like toggle, it needs an exact, present text.
void select(QListWidget* list, const QString& text) {
  list->setCurrentItem(list->findItems(text, Qt::MatchExactly).first());
}

// Select-all plus one Backspace empties the edit. The clicks that follow pass through the widget's
// validator and change signals as real typing would, which setText would not.
void type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// The users dialog's controls, found by their form names.
struct UsersUi {
  // findChild yields null when no child has that class and object name, so each test checks
  // complete() before touching a control.
  explicit UsersUi(QWidget& d)
      : list(d.findChild<QListWidget*>("ListBox2")),
        id(d.findChild<QLineEdit*>("Edit1")),
        password(d.findChild<QLineEdit*>("Edit2")),
        name(d.findChild<QLineEdit*>("Edit3")),
        phone(d.findChild<QLineEdit*>("Edit4")),
        email(d.findChild<QLineEdit*>("Edit5")),
        expires(d.findChild<DateBox*>("cxDateEdit1")),
        signOn(d.findChild<QLabel*>("Label8")),
        signOnCount(d.findChild<QLabel*>("Label9")),
        roles(d.findChild<QListWidget*>("CheckListBox1")),
        add(d.findChild<QPushButton*>("btnAdd")),
        del(d.findChild<QPushButton*>("btnDelete")),
        save(d.findChild<QPushButton*>("btnSave")),
        cancel(d.findChild<QPushButton*>("btnCancel")) {}
  // True only when all fourteen controls were found.
  bool complete() const {
    return list && id && password && name && phone && email && expires && signOn && signOnCount &&
           roles && add && del && save && cancel;
  }
  QListWidget* list;
  QLineEdit *id, *password, *name, *phone, *email;
  DateBox* expires;
  QLabel *signOn, *signOnCount;
  QListWidget* roles;
  QPushButton *add, *del, *save, *cancel;
};

// The roles dialog's controls, found by their form names.
struct RolesUi {
  explicit RolesUi(QWidget& d)
      : list(d.findChild<QListWidget*>("ListBox2")),
        name(d.findChild<QLineEdit*>("Edit1")),
        functions(d.findChild<QListWidget*>("CheckListBox1")),
        description(d.findChild<QPlainTextEdit*>("Memo1")),
        add(d.findChild<QPushButton*>("btnAdd")),
        del(d.findChild<QPushButton*>("btnDelete")),
        save(d.findChild<QPushButton*>("btnSave")),
        cancel(d.findChild<QPushButton*>("btnCancel")) {}
  // True only when all eight controls were found.
  bool complete() const {
    return list && name && functions && description && add && del && save && cancel;
  }
  QListWidget* list;
  QLineEdit* name;
  QListWidget* functions;
  QPlainTextEdit* description;
  QPushButton *add, *del, *save, *cancel;
};

}  // namespace

// QtTest runs init before and cleanup after each slot, so every test starts from a fresh
// repository holding the same two users.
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
  // Records each message box shown and hands back queued answers, so questions are answered
  // without a real dialog.
  RecordingMessenger messenger_;
  std::unique_ptr<TdmAdmin> dm_;
  // Alice's stored hash, kept to prove that a save without a typed password writes it back
  // unchanged.
  QString hash_;
};

// Alice gets a hashed password, the zero expiry, one role and a sign-on record. Bob gets the older
// scrambled password, a real expiry date and two roles.
void TestUsers::init() {
  db_ = std::make_unique<AdminDb>("admin_users");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  // Drops boxes and answers left over from the previous test.
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  // Every dialog reads and writes through this data module, connected here to the fresh
  // repository's profile.
  QVERIFY(vlt::openConnection(dm_->VLT, vlt::readProfile(db_->profile().toStdString())).ok());
  hash_ = QString::fromStdString(hashPassword("secret", 1000));
  db_->addUser("alice", hash_, "0000-00-00", {"Administrator"});
  db_->addUser("bob", QString::fromStdString(vlt::scramble("old1")), "2031-05-06",
               {"Demo User", "Administrator"});
  // An empty result from exec is taken as success. Only alice gets a sign-on date and a count of
  // 7, for browse and save to check.
  QVERIFY(db_->exec("update WF_USER set SIGNON_DTTM = '2024-02-03 04:05:06', SIGNON_COUNT = 7 "
                    "where USERID = 'alice'")
              .empty());
}

void TestUsers::cleanup() {
  // The data module goes first, before the repository it is connected to.
  dm_.reset();
  db_.reset();
}

// With nothing selected only Add and Delete work and the edits stay disabled. Selecting fills the
// fields, and the first keystroke marks the dialog changed, swapping Add for Save.
void TestUsers::browse() {
  TfrmUsers d(*dm_);
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  QCOMPARE(d.windowTitle(), QString("Users"));
  QCOMPARE(items(ui.list), QStringList({"alice", "bob"}));
  // Alice and bob both hold Administrator, so three assignments give two entries.
  QCOMPARE(items(ui.roles).size(), 2);  // distinct roles
  QVERIFY(ui.add->isEnabled() && ui.del->isEnabled());
  QVERIFY(!ui.save->isEnabled() && !ui.cancel->isEnabled());
  QVERIFY(!ui.id->isEnabled() && !ui.password->isEnabled() && !ui.roles->isEnabled());
  select(ui.list, "alice");
  QCOMPARE(ui.id->text(), QString("alice"));
  QVERIFY(ui.password->text().isEmpty());  // a stored password is never shown
  QCOMPARE(ui.password->echoMode(), QLineEdit::Password);
  QCOMPARE(ui.name->text(), QString("N"));
  QVERIFY(!ui.expires->value());  // zero date: never expires, empty box
  QCOMPARE(ui.signOnCount->text(), QString("7"));
  QCOMPARE(items(ui.roles, true), QStringList{"Administrator"});
  // A stored user's id cannot be edited; the password can.
  QVERIFY(ui.password->isEnabled() && !ui.id->isEnabled());
  select(ui.list, "bob");
  QCOMPARE(ui.expires->value(), std::optional<QDate>(QDate(2031, 5, 6)));
  QCOMPARE(items(ui.roles, true).size(), 2);
  // Filling the fields from a selection does not count as a change.
  QVERIFY(!d.changed());
  QTest::keyClicks(ui.name, "x");
  QVERIFY(d.changed());
  QVERIFY(!ui.add->isEnabled() && ui.save->isEnabled());
}

// Alice is saved with no typed password. Her hash, zero expiry and sign-on record must come back
// unchanged, while the new name and the newly ticked role are stored.
void TestUsers::saveExistingKeepsWhatIsNotShown() {
  TfrmUsers d(*dm_);
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "alice");
  type(ui.name, "Alice Smith");
  toggle(ui.roles, "Demo User");
  QVERIFY(ui.save->isEnabled());
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(
      db_->rows("select USERID, PASSWORD, NAME, EXPIRY_DTTM, SIGNON_DTTM, SIGNON_COUNT from "
                "WF_USER where USERID = 'alice'"),
      QStringList{"alice|" + hash_ + "|Alice Smith|0000-00-00 00:00:00|2024-02-03 04:05:06|7"});
  QCOMPARE(db_->rows("select ROLE from WF_USER_ROLE where USERID = 'alice' order by 1"),
           QStringList({"Administrator", "Demo User"}));
  // After a save the dialog is back in its browsing state and asked nothing.
  QVERIFY(!ui.save->isEnabled() && ui.add->isEnabled() && !d.changed());
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestUsers::newPassword() {
  // bob still has the old scrambled form; a typed password replaces it by a hash.
  TfrmUsers d(*dm_);
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "bob");
  QTest::keyClicks(ui.password, "New2pw");
  QTest::mouseClick(ui.save, Qt::LeftButton);
  const QString stored = db_->value("select PASSWORD from WF_USER where USERID = 'bob'");
  QVERIFY(stored.startsWith("$pbkdf2-sha256$"));
  QCOMPARE(checkPassword("New2pw", stored.toStdString()), PasswordCheck::Right);
  // The typed password is cleared after the save, keeping it out of view.
  QVERIFY(ui.password->text().isEmpty());
  // Bob's expiry was not touched and is written back as it was.
  QCOMPARE(db_->value("select EXPIRY_DTTM from WF_USER where USERID = 'bob'"),
           QString("2031-05-06 00:00:00"));
}

void TestUsers::addUser() {
  TfrmUsers d(*dm_);
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  // A user is selected first, so Add must clear both the selection and the fields.
  select(ui.list, "alice");
  QTest::mouseClick(ui.add, Qt::LeftButton);
  // The list is disabled while adding, so another selection cannot drop the new entry.
  QVERIFY(!ui.list->isEnabled() && ui.list->currentItem() == nullptr);
  QVERIFY(ui.id->isEnabled() && ui.id->text().isEmpty());
  QCOMPARE(ui.signOnCount->text(), QString("0"));
  // The label shows when the add began, and the stored SIGNON_DTTM must equal it.
  const QString addedAt = ui.signOn->text();
  QTest::keyClicks(ui.id, "carol_1!x");  // letters and digits only
  // The '_' and '!' are dropped, so nine keys leave seven characters.
  QCOMPARE(ui.id->text(), QString("carol1x"));
  QTest::keyClicks(ui.password, "pw9");
  QTest::keyClicks(ui.name, "Carol");
  QTest::keyClicks(ui.phone, "555");
  QTest::keyClicks(ui.email, "carol@example.com");
  toggle(ui.roles, "Demo User");
  QTest::mouseClick(ui.save, Qt::LeftButton);
  // The expiry box was left empty, which stores the zero date: the user never expires.
  QCOMPARE(db_->rows("select NAME, PHONE, EMAIL, EXPIRY_DTTM, SIGNON_DTTM, SIGNON_COUNT from "
                     "WF_USER where USERID = 'carol1x'"),
           QStringList{"Carol|555|carol@example.com|0000-00-00 00:00:00|" + addedAt + "|0"});
  QCOMPARE(checkPassword("pw9", db_->value("select PASSWORD from WF_USER where USERID = "
                                           "'carol1x'")
                                    .toStdString()),
           PasswordCheck::Right);
  QCOMPARE(db_->rows("select ROLE from WF_USER_ROLE where USERID = 'carol1x'"),
           QStringList{"Demo User"});
  // The new user is listed, current, and the dialog is browsing again.
  QCOMPARE(items(ui.list), QStringList({"alice", "bob", "carol1x"}));
  QCOMPARE(ui.list->currentItem()->text(), QString("carol1x"));
  QVERIFY(ui.list->isEnabled() && !ui.id->isEnabled());
}

// Each row names, by form name, the one field cleared before saving. Only the password may stay
// empty, and only for an existing user, where empty keeps the stored one.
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
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  // The window must be active for focusWidget to report the field the dialog focuses on a rejected
  // save.
  QApplication::setActiveWindow(&d);
  if (adding) {
    QTest::mouseClick(ui.add, Qt::LeftButton);
    QTest::keyClicks(ui.id, "dave");
    QTest::keyClicks(ui.password, "pw");
  } else {
    select(ui.list, "alice");
  }
  // Name, phone and e-mail are filled so that the chosen field is the only empty one.
  for (QLineEdit* e : {ui.name, ui.phone, ui.email}) type(e, "v");
  QLineEdit* field = d.findChild<QLineEdit*>(empty);
  field->clear();
  // The whole table is compared, so any write at all counts as a save.
  const QStringList before = db_->rows("select * from WF_USER order by 1");
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(db_->rows("select * from WF_USER order by 1") != before, saved);
  if (!saved) {
    // A rejected field gets a background style and the focus, and Save stays usable for a retry.
    QVERIFY(field->styleSheet().contains("background"));  // red
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(ui.save->isEnabled());
  }
}

void TestUsers::expiry_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<int>("action");  // 0 keep, 1 clear, 2 set 2030-01-02
  QTest::addColumn<QString>("after");
  // Expiry dates come back in full date-time form, zero date included.
  QTest::newRow("zero date stays zero") << "0000-00-00" << 0 << "0000-00-00 00:00:00";
  QTest::newRow("date kept") << "2031-05-06" << 0 << "2031-05-06 00:00:00";
  QTest::newRow("cleared: never expires") << "2031-05-06" << 1 << "0000-00-00 00:00:00";
  QTest::newRow("set") << "0000-00-00" << 2 << "2030-01-02 00:00:00";
}

void TestUsers::expiry() {
  QFETCH(QString, stored);
  QFETCH(int, action);
  QFETCH(QString, after);
  // Alice's expiry is set before the dialog opens, so it loads as the starting state.
  db_->exec("update WF_USER set EXPIRY_DTTM = " + sqlText(stored) + " where USERID = 'alice'");
  TfrmUsers d(*dm_);
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "alice");
  // One keystroke marks the dialog changed, so Save works even when action 0 leaves the date
  // alone.
  QTest::keyClicks(ui.name, "x");
  if (action == 1) QTest::keyClick(ui.expires, Qt::Key_Delete);
  if (action == 2) ui.expires->setValue(QDate(2030, 1, 2));
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(db_->value("select EXPIRY_DTTM from WF_USER where USERID = 'alice'"), after);
}

// Delete asks nothing. It removes the user's row and role rows together and leaves no user
// selected, with the edits disabled.
void TestUsers::deleteUser() {
  TfrmUsers d(*dm_);
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "bob");
  QTest::mouseClick(ui.del, Qt::LeftButton);
  QVERIFY(messenger_.boxes.isEmpty());  // no question
  QCOMPARE(db_->rows("select USERID from WF_USER"), QStringList{"alice"});
  QCOMPARE(db_->rows("select USERID from WF_USER_ROLE"), QStringList{"alice"});
  QCOMPARE(items(ui.list), QStringList{"alice"});
  QVERIFY(ui.id->text().isEmpty() && items(ui.roles, true).isEmpty());
  QVERIFY(!ui.name->isEnabled() && !ui.expires->isEnabled());
}

// The name column is alice's stored name after the close: "N" unchanged, or "Nx" when Yes saved
// the typed x.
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
  UsersUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "alice");
  // The cursor goes to the end without selecting, so the x is appended and "N" becomes "Nx".
  ui.name->end(false);
  QTest::keyClicks(ui.name, "x");
  // The one queued answer is what the close question receives.
  messenger_.answers = {MsgAnswer(answer)};
  d.close();
  QCOMPARE(messenger_.texts(), QStringList{"Do you want to save the changes?"});
  QCOMPARE(messenger_.boxes[0].buttons, MsgButtons::YesNoCancel);
  // Only Cancel leaves the dialog open.
  QCOMPARE(d.isVisible(), !closed);
  QCOMPARE(db_->value("select NAME from WF_USER where USERID = 'alice'"), name);
}

void TestUsers::rolesAddAndDuplicate() {
  TfrmRoles d(*dm_);
  RolesUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  QCOMPARE(d.windowTitle(), QString("Roles"));
  QCOMPARE(items(ui.list), QStringList({"Administrator", "Demo User"}));
  // The functions list offers ten functions to tick.
  QCOMPARE(items(ui.functions).size(), 10);
  QVERIFY(!ui.name->isEnabled() && !ui.functions->isEnabled());
  QTest::mouseClick(ui.add, Qt::LeftButton);
  QVERIFY(!ui.list->isEnabled() && ui.name->isEnabled());
  QTest::keyClicks(ui.name, "Auditor");
  toggle(ui.functions, "System Log");
  toggle(ui.functions, "Process Log");
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(db_->rows("select FUNCTION from WF_ROLE where ROLE = 'Auditor' order by 1"),
           QStringList({"Process Log", "System Log"}));
  QCOMPARE(items(ui.list).last(), QString("Auditor"));
  QCOMPARE(ui.list->currentItem()->text(), QString("Auditor"));

  // A second Auditor is refused with a message. The count stays 2, the two function rows from the
  // first save.
  QTest::mouseClick(ui.add, Qt::LeftButton);
  QTest::keyClicks(ui.name, "Auditor");
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(messenger_.texts(), QStringList{"A role of this name already exists."});
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Auditor'"), QString("2"));

  // A role without any function is not stored; it lives only in the list.
  messenger_.clear();
  // The refused name is replaced and saved again. With no function ticked, nothing reaches
  // WF_ROLE, yet the name is listed.
  type(ui.name, "Empty");
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Empty'"), QString("0"));
  QVERIFY(items(ui.list).contains("Empty"));
}

// Renaming rewrites every function row of the role, and WF_USER_ROLE follows, so bob keeps the
// role under its new name without any question.
void TestUsers::roleRenameCarriesToUsers() {
  TfrmRoles d(*dm_);
  RolesUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "Demo User");
  QCOMPARE(ui.name->text(), QString("Demo User"));
  // Demo User has four functions; unticking Emails leaves three.
  QCOMPARE(items(ui.functions, true).size(), 4);
  type(ui.name, "Viewer");
  toggle(ui.functions, "Emails");  // untick one
  QTest::mouseClick(ui.save, Qt::LeftButton);
  QCOMPARE(db_->rows("select FUNCTION from WF_ROLE where ROLE = 'Viewer' order by 1"),
           QStringList({"Process Log", "SQL Functions", "System Log"}));
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Demo User'"), QString("0"));
  QCOMPARE(db_->rows("select USERID from WF_USER_ROLE where ROLE = 'Viewer'"), QStringList{"bob"});
  QCOMPARE(items(ui.list), QStringList({"Administrator", "Viewer"}));
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestUsers::roleDeleteAndDescriptions() {
  TfrmRoles d(*dm_);
  RolesUi ui(d);
  QVERIFY(ui.complete());
  d.show();
  select(ui.list, "Administrator");
  // Making a function current shows its description in the memo, which cannot be edited.
  ui.functions->setCurrentItem(ui.functions->findItems("Users", Qt::MatchExactly).first());
  QCOMPARE(ui.description->toPlainText(),
           QString("Maintain users, their passwords and their roles."));
  QVERIFY(ui.description->isReadOnly());
  // Deleting Administrator removes its function rows and every assignment of it, so alice is left
  // with no role and only bob's Demo User remains.
  QTest::mouseClick(ui.del, Qt::LeftButton);
  QCOMPARE(db_->value("select count(*) from WF_ROLE where ROLE = 'Administrator'"), QString("0"));
  QCOMPARE(db_->rows("select USERID, ROLE from WF_USER_ROLE"), QStringList{"bob|Demo User"});
  QCOMPARE(items(ui.list), QStringList{"Demo User"});
  QVERIFY(ui.name->text().isEmpty() && !ui.name->isEnabled() && !ui.functions->isEnabled());
  QVERIFY(items(ui.functions, true).isEmpty());
  d.close();  // no question in the roles dialog
  QVERIFY(messenger_.boxes.isEmpty());
}

QTEST_MAIN(TestUsers)
#include "tst_users.moc"
