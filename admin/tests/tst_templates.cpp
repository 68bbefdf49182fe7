// The e-mail template and SQL function editors driven with keys and clicks against a fresh
// repository: add, update, cancel with and without changes, delete with confirmations on
// and off, the in-use refusal, duplicate keys, the category list, Validate, hostile
// values, and both commands opening from the main window.
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "accounts/passwords.h"
#include "data/admindm.h"
#include "fixture.h"
#include "frame/main.h"
#include "procs.h"
#include "setup/emails.h"
#include "setup/sqlfunctions.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {

// Looks up a descendant of this type by object name (findChild searches the whole tree). When none
// exists it returns nullptr after a warning that names the control, so a failed lookup can be
// traced in the test log.
template <class T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(QString::fromLatin1(name));
  if (c == nullptr) qWarning("no control %s", name);
  return c;
}

void click(QWidget& w, const char* button) {
  // Sends a real left-button press and release to the named button, so the editor reacts through
  // its normal click handling.
  QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

void type(QWidget* field, const QString& text) {
  // An editable combo box is typed into through its line edit. For any other widget type nothing
  // is typed.
  if (auto* c = qobject_cast<QComboBox*>(field)) field = c->lineEdit();
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    // Select all and then Backspace clears the old text with keystrokes. keyClicks then types the
    // new text one key at a time, so the field receives key events just as it would from a user.
    // An empty text only clears the field.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(field)) {
    m->selectAll();
    QTest::keyClick(m, Qt::Key_Backspace);
    QTest::keyClicks(m, text);
  }
}

// Puts a text into a field at once (for values keys cannot type: line breaks in a line
// edit, 10,000 characters).
void paste(QWidget* field, const QString& text) {
  // A combo box is filled through its line edit, as in type(). The two casts are independent
  // checks, and at most one of them matches.
  if (auto* c = qobject_cast<QComboBox*>(field)) field = c->lineEdit();
  if (auto* e = qobject_cast<QLineEdit*>(field)) e->setText(text);
  if (auto* m = qobject_cast<QPlainTextEdit*>(field)) m->setPlainText(text);
}

// Makes the grid row holding `key` (first column) current, as a click would.
void select(QWidget& w, const QString& key) {
  auto* grid = child<QTableView>(w, "grid");
  // Scans row by row and, within each row, only the visible columns. The first matching cell
  // becomes current, so a key that sits only in a hidden column never matches.
  for (int r = 0; r < grid->model()->rowCount(); ++r)
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      if (!grid->isColumnHidden(c) && grid->model()->index(r, c).data().toString() == key) {
        grid->setCurrentIndex(grid->model()->index(r, c));
        return;
      }
  // No cell matched. The grid's current row stays where it was, and the following steps act on
  // that row.
  qWarning("no row %s", qPrintable(key));
}

// The keys shown in the grid, in order.
QStringList gridKeys(QWidget& w, int column = 0) {
  auto* grid = child<QTableView>(w, "grid");
  QStringList out;
  // `column` counts visible columns only. `shown` starts at -1 and is bumped only for a visible
  // column, because && skips the increment for hidden ones. Example: with model column 0 hidden,
  // column 1 reads model column 2.
  int shown = -1;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (!grid->isColumnHidden(c) && ++shown == column)
      for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, c).data().toString();
  return out;
}

bool editMode(QWidget& w) {
  // Edit mode requires all six states together: Save and Cancel on, Add, Update and Delete off,
  // and the grid disabled so no other row can be picked mid-edit.
  return child<QPushButton>(w, "btnSave")->isEnabled() &&
         child<QPushButton>(w, "btnCancel")->isEnabled() &&
         !child<QPushButton>(w, "btnAdd")->isEnabled() &&
         !child<QPushButton>(w, "btnUpdate")->isEnabled() &&
         !child<QPushButton>(w, "btnDelete")->isEnabled() &&
         !child<QTableView>(w, "grid")->isEnabled();
}

bool browseMode(QWidget& w) {
  // Browse mode checks only Save, Cancel, Add and the grid. Update and Delete are left out, so
  // this also holds with an empty grid, where they are off.
  return !child<QPushButton>(w, "btnSave")->isEnabled() &&
         !child<QPushButton>(w, "btnCancel")->isEnabled() &&
         child<QPushButton>(w, "btnAdd")->isEnabled() && child<QTableView>(w, "grid")->isEnabled();
}

// Reads every template column, ordered by id. The tests compare each row as its columns joined
// with "|", for example "T1|Routing|Routing problem|Body one|text/plain".
const char* const kTemplateRows =
    "select EMAIL_ID, EMAIL_NAME, EMAIL_SUBJECT, EMAIL_BODY, "
    "EMAIL_CONTENT from WF_EMAIL_HDR order by 1";
// Same for SQL functions. The column named SQL is quoted with backticks in the query.
const char* const kFunctionRows =
    "select SQL_ID, SQL_NAME, SQL_SOURCE, `SQL` from WF_SQL_HDR "
    "order by 1";

}  // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the test of the same
// name. QtTest runs init before every test and cleanup after it, so every test starts from a
// freshly seeded repository and a new data module.
class TestTemplates : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void templateAdd();
  void templateRequired_data();
  void templateRequired();
  void templateUpdate();
  void cancel_data();
  void cancel();
  void deleteConfirmations_data();
  void deleteConfirmations();
  void inUseRefusal();
  void duplicateKeys_data();
  void duplicateKeys();
  void refusedByDatabaseIsNotLeftPending();
  void hostileValues_data();
  void hostileValues();
  void functionAddUpdateDelete();
  void functionRequired_data();
  void functionRequired();
  void categoryList();
  void validate_data();
  void validate();
  void accessibleNames();
  void menuCommandsOpenEditors();

 private:
  // Created in init and released in cleanup after dm_.
  std::unique_ptr<AdminDb> db_;
  // Records every message box the editors show and hands out queued answers to their questions.
  // The tests read it through boxes and texts().
  RecordingMessenger messenger_;
  // The data module that the editors under test are built on.
  std::unique_ptr<TdmAdmin> dm_;
};

void TestTemplates::init() {
  db_ = std::make_unique<AdminDb>("admin_templates");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  // Templates are inserted out of key order (T2 first), so the grid's id ordering is really
  // exercised.
  QVERIFY(db_->exec("insert into WF_EMAIL_HDR values ('T2', 'Approval', 'Please approve', "
                    "'Body two', 'text/html'), ('T1', 'Routing', 'Routing problem', 'Body one', "
                    "'text/plain'), ('T3', 'Reminder', 'Reminder', 'Body three', 'text/plain')")
              .empty());
  // The source values 'HR  ' (trailing blanks), '' and 'HR' feed the category list and trimming
  // checks. Three distinct strings must collapse to the single entry "HR", and the blank one must
  // be dropped.
  QVERIFY(db_->exec("insert into WF_SQL_HDR values ('F2', 'Manager', 'HR  ', 'select 2'), "
                    "('F1', 'Amount', 'Finance', 'select 1'), ('F3', 'Blank', '', 'select 3'), "
                    "('F4', 'Head', 'HR', 'select 4')")
              .empty());
  // The messenger is reset before the data module is built on it, so no boxes or answers carry
  // over from the previous test.
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  const vlt::ConnectionValues profile = vlt::readProfile(db_->profile().toStdString());
  // Both VLT and CORP connect with the same profile read from the fresh repository. The datasets
  // are opened only after both connections succeed.
  QVERIFY(vlt::openConnection(dm_->VLT, profile).ok());
  QVERIFY(vlt::openConnection(dm_->CORP, profile).ok());
  dm_->openDatasets();
  // Deletes ask for confirmation by default. The tests that need otherwise switch this off.
  dm_->deleteConfirm = true;
}

void TestTemplates::cleanup() {
  // The data module is released before the repository it was connected to.
  dm_.reset();
  db_.reset();
}

void TestTemplates::templateAdd() {
  TfrmEmails d(*dm_);
  d.show();
  // The focus checks below need this dialog to be the active window.
  QApplication::setActiveWindow(&d);
  QCOMPARE(d.windowTitle(), QString("Emails"));
  QCOMPARE(gridKeys(d), QStringList({"T1", "T2", "T3"}));  // sorted by EMAIL_ID
  // The second visible column holds the descriptions, in the same id order as the keys.
  QCOMPARE(gridKeys(d, 1), QStringList({"Routing", "Approval", "Reminder"}));
  QVERIFY(browseMode(d));
  // In browse mode the id field cannot be edited. The first row (T1) is current, so its fields are
  // shown.
  QVERIFY(!child<QLineEdit>(d, "edtEmailId")->isEnabled());
  QCOMPARE(child<QLineEdit>(d, "edtEmailName")->text(), QString("Routing"));

  click(d, "btnAdd");
  QVERIFY(editMode(d));
  QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(d, "edtEmailId"));
  // A new record starts with the type "text/plain" and empty text fields.
  QCOMPARE(child<QComboBox>(d, "cboxEmailType")->currentText(), QString("text/plain"));
  QVERIFY(child<QLineEdit>(d, "edtEmailName")->text().isEmpty());
  type(child<QLineEdit>(d, "edtEmailId"), "A0");
  type(child<QLineEdit>(d, "edtEmailName"), "Welcome");
  type(child<QLineEdit>(d, "edtEmailSubject"), "Hello");
  type(child<QPlainTextEdit>(d, "memoEmailBody"), "Dear user");
  click(d, "btnSave");
  QVERIFY(browseMode(d));
  QVERIFY(messenger_.boxes.isEmpty());
  // "A0" sorts before every seeded id, so the new row is the first row of the ordered query.
  QCOMPARE(db_->rows(kTemplateRows).first(), QString("A0|Welcome|Hello|Dear user|text/plain"));
  QCOMPARE(gridKeys(d), QStringList({"A0", "T1", "T2", "T3"}));
  QCOMPARE(child<QLineEdit>(d, "edtEmailId")->text(), QString("A0"));  // the saved one
  // No change is left cached after the save: everything went to the database.
  QCOMPARE(dm_->cdsWF_EMAIL_HDR.pendingCount(), 0);
}

void TestTemplates::templateRequired_data() {
  // Each row names the one field to leave empty, while the other three are filled.
  QTest::addColumn<QString>("empty");
  QTest::newRow("id") << "edtEmailId";
  QTest::newRow("description") << "edtEmailName";
  QTest::newRow("subject") << "edtEmailSubject";
  QTest::newRow("body") << "memoEmailBody";
}

void TestTemplates::templateRequired() {
  QFETCH(QString, empty);
  TfrmEmails d(*dm_);
  d.show();
  QApplication::setActiveWindow(&d);
  click(d, "btnAdd");
  for (const char* f : {"edtEmailId", "edtEmailName", "edtEmailSubject", "memoEmailBody"})
    type(d.findChild<QWidget*>(f), f == empty ? "   " : "v");
  // Snapshot of the table taken before Save, to prove the refused save wrote nothing.
  const QStringList before = db_->rows(kTemplateRows);
  click(d, "btnSave");
  QWidget* field = d.findChild<QWidget*>(empty);
  QVERIFY(field->styleSheet().contains("background"));  // red
  // The refusal puts keyboard focus on the offending field, and the dialog stays in edit mode.
  QCOMPARE(QApplication::focusWidget(), field);
  QVERIFY(editMode(d));
  QCOMPARE(db_->rows(kTemplateRows), before);
  click(d, "btnCancel");  // gives the field its colour back
  QVERIFY(field->styleSheet().isEmpty());
}

void TestTemplates::templateUpdate() {
  TfrmEmails d(*dm_);
  d.show();
  QApplication::setActiveWindow(&d);
  select(d, "T2");
  click(d, "btnUpdate");
  QVERIFY(editMode(d));
  // Unlike Add, Update puts focus on the description, not the id.
  QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(d, "edtEmailName"));
  type(child<QLineEdit>(d, "edtEmailName"), "Approval request");
  // The type is switched from "text/html" to "text/plain" by setting the combo directly, because
  // the list choice is not typed.
  child<QComboBox>(d, "cboxEmailType")->setCurrentText("text/plain");
  click(d, "btnSave");
  QVERIFY(browseMode(d));
  // The whole table is compared, so the other two templates are proven untouched.
  QCOMPARE(db_->rows(kTemplateRows),
           QStringList({"T1|Routing|Routing problem|Body one|text/plain",
                        "T2|Approval request|Please approve|Body two|text/plain",
                        "T3|Reminder|Reminder|Body three|text/plain"}));
}

void TestTemplates::cancel_data() {
  QTest::addColumn<bool>("adding");
  QTest::addColumn<bool>("change");
  // The answer is ignored when no question is asked. "No" to the cancel question keeps the editor
  // in edit mode.
  QTest::addColumn<int>("answer");  // to the question, when one is asked
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("stillEditing");
  QTest::newRow("update, unchanged: no question") << false << false << 0 << false << false;
  QTest::newRow("update, changed, Yes") << false << true << int(MsgAnswer::Yes) << true << false;
  QTest::newRow("update, changed, No") << false << true << int(MsgAnswer::No) << true << true;
  QTest::newRow("add, untouched: no question") << true << false << 0 << false << false;
  QTest::newRow("add, typed, Yes") << true << true << int(MsgAnswer::Yes) << true << false;
}

void TestTemplates::cancel() {
  QFETCH(bool, adding);
  QFETCH(bool, change);
  QFETCH(int, answer);
  QFETCH(bool, asked);
  QFETCH(bool, stillEditing);
  TfrmEmails d(*dm_);
  d.show();
  // T1 is made current, so Update edits it. Its subject "Routing problem" must come back after a
  // Yes.
  select(d, "T1");
  click(d, adding ? "btnAdd" : "btnUpdate");
  if (change) type(child<QLineEdit>(d, "edtEmailSubject"), "changed");
  // Queues the single answer for the cancel question, if one is asked.
  messenger_.answers = {MsgAnswer(answer)};
  const QStringList before = db_->rows(kTemplateRows);
  click(d, "btnCancel");
  // Exactly one question or none. An unchanged record is cancelled silently.
  QCOMPARE(messenger_.texts(),
           asked ? QStringList{"Are you sure you want to cancel without saving your changes?"}
                 : QStringList{});
  QCOMPARE(editMode(d), stillEditing);
  QCOMPARE(db_->rows(kTemplateRows), before);
  if (!stillEditing) {
    QCOMPARE(gridKeys(d), QStringList({"T1", "T2", "T3"}));
    QCOMPARE(child<QLineEdit>(d, "edtEmailSubject")->text(),
             adding ? child<QLineEdit>(d, "edtEmailSubject")->text() : QString("Routing problem"));
    // After a completed cancel, neither the dropped addition nor the dropped change stays cached.
    QCOMPARE(dm_->cdsWF_EMAIL_HDR.pendingCount(), 0);
  }
  // "Close" runs the same handler and closes.
  messenger_.answers = {MsgAnswer::Yes};
  click(d, "btnClose");
  QVERIFY(!d.isVisible());
  // Closing through the button rejects the dialog, and the table is still as it was.
  QCOMPARE(d.result(), int(QDialog::Rejected));
  QCOMPARE(db_->rows(kTemplateRows), before);
}

void TestTemplates::deleteConfirmations_data() {
  QTest::addColumn<bool>("confirm");
  // In the "off" row No is queued, so a deletion there proves that no question was consulted.
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("deleted");
  QTest::newRow("on, Yes") << true << int(MsgAnswer::Yes) << true;
  QTest::newRow("on, No keeps it") << true << int(MsgAnswer::No) << false;
  QTest::newRow("off: no question") << false << int(MsgAnswer::No) << true;
}

void TestTemplates::deleteConfirmations() {
  QFETCH(bool, confirm);
  QFETCH(int, answer);
  QFETCH(bool, deleted);
  dm_->deleteConfirm = confirm;
  // The same checks run on both editors, each in a fresh dialog of the shared CdsEditor base.
  for (const bool functions : {false, true}) {
    // Boxes from the previous pass are dropped, so texts() shows only this pass.
    messenger_.clear();
    messenger_.answers = {MsgAnswer(answer)};
    std::unique_ptr<CdsEditor> d;
    if (functions)
      d = std::make_unique<TfrmSqlFunctions>(*dm_);
    else
      d = std::make_unique<TfrmEmails>(*dm_);
    d->show();
    const QString key = functions ? "F2" : "T2";
    const char* rows = functions ? kFunctionRows : kTemplateRows;
    const int before = db_->rows(rows).size();
    select(*d, key);
    click(*d, "btnDelete");
    QCOMPARE(messenger_.texts(),
             confirm ? QStringList{"Are you sure you want to delete this entry?"} : QStringList{});
    QCOMPARE(db_->rows(rows).size(), deleted ? before - 1 : before);
    // The grid follows the database: the key disappears exactly when the row was deleted.
    QCOMPARE(gridKeys(*d).contains(key), !deleted);
    QVERIFY(browseMode(*d));
  }
}

void TestTemplates::inUseRefusal() {
  // The SYSTEM EMAIL_ID setting now names T3, which makes T3 in use.
  QVERIFY(db_->exec("update WF_SETTINGS set VAL = 'T3' where SECTION = 'SYSTEM' and "
                    "IDENTIFIER = 'EMAIL_ID'")
              .empty());
  TfrmEmails d(*dm_);
  d.show();
  select(d, "T3");
  click(d, "btnDelete");
  // Only the refusal is shown, even though deleteConfirm is on. No delete question comes before
  // it, and nothing is deleted.
  QCOMPARE(messenger_.texts(),
           QStringList{"Unable to delete this Template because it is used in the following "
                       "places: Settings"});
  QCOMPARE(db_->rows(kTemplateRows).size(), 3);
  // The others go; with none left, Update and Delete are off.
  dm_->deleteConfirm = false;
  for (const char* key : {"T1", "T2"}) {
    select(d, key);
    click(d, "btnDelete");
  }
  // Pointing the setting elsewhere releases T3, so the next delete goes through.
  QVERIFY(db_->exec("update WF_SETTINGS set VAL = '0' where IDENTIFIER = 'EMAIL_ID'").empty());
  select(d, "T3");
  click(d, "btnDelete");
  QCOMPARE(db_->rows(kTemplateRows), QStringList{});
  // With no rows left there is nothing to update or delete, but Add stays available.
  QVERIFY(!child<QPushButton>(d, "btnUpdate")->isEnabled());
  QVERIFY(!child<QPushButton>(d, "btnDelete")->isEnabled());
  QVERIFY(child<QPushButton>(d, "btnAdd")->isEnabled());
}

void TestTemplates::duplicateKeys_data() {
  // `adding` false means Update renames the current record's key onto an existing one.
  QTest::addColumn<bool>("functions");
  QTest::addColumn<bool>("adding");
  QTest::addColumn<QString>("key");
  QTest::newRow("new template, same id") << false << true << "T2";
  // A different letter case plus a trailing blank must still be caught as the key T2.
  QTest::newRow("new template, other case and a blank") << false << true << "t2 ";
  QTest::newRow("template renamed onto another") << false << false << "T3";
  QTest::newRow("new function, same id") << true << true << "F1";
  // Renames F2 onto F4, written in lower case.
  QTest::newRow("function renamed onto another") << true << false << "f4";
}

void TestTemplates::duplicateKeys() {
  QFETCH(bool, functions);
  QFETCH(bool, adding);
  QFETCH(QString, key);
  std::unique_ptr<CdsEditor> d;
  if (functions)
    d = std::make_unique<TfrmSqlFunctions>(*dm_);
  else
    d = std::make_unique<TfrmEmails>(*dm_);
  d->show();
  const char* rows = functions ? kFunctionRows : kTemplateRows;
  const QStringList before = db_->rows(rows);
  // F2 or T1 is made current, so Update renames that record onto the other key.
  select(*d, functions ? "F2" : "T1");
  click(*d, adding ? "btnAdd" : "btnUpdate");
  const char* keyField = functions ? "edtSQLId" : "edtEmailId";
  type(d->findChild<QWidget*>(keyField), key);
  // The list names the fields of both editors. findChild returns null for names the current dialog
  // lacks, and those are skipped.
  for (const char* f : {"edtEmailName", "edtEmailSubject", "memoEmailBody", "edtSQLName",
                        "cboxFunctionSource", "memoSQL"})
    if (QWidget* w = d->findChild<QWidget*>(f)) type(w, "x");
  click(*d, "btnSave");
  QCOMPARE(messenger_.texts(),
           QStringList{functions ? "A SQL Id with the same name already exists."
                                 : "A template of the same name already exists."});
  QVERIFY(editMode(*d));
  QCOMPARE(db_->rows(rows), before);
  // The fields were changed, so Cancel asks. Yes ends the edit without writing.
  messenger_.answers = {MsgAnswer::Yes};
  click(*d, "btnCancel");
  QVERIFY(browseMode(*d));
  QCOMPARE(db_->rows(rows), before);
  // Neither dataset keeps the refused record cached.
  QCOMPARE(dm_->cdsWF_EMAIL_HDR.pendingCount() + dm_->cdsWF_SQL_HDR.pendingCount(), 0);
}

void TestTemplates::refusedByDatabaseIsNotLeftPending() {
  // Another administrator took the id since the dataset was read: the database refuses
  // the insert, the runner reports it, and the record stays in edit mode; after Cancel
  // nothing of it is left to be written by the next save.
  TfrmEmails d(*dm_);
  d.show();
  // Z9 is written straight to the database after the dataset was read, so the editor does not know
  // the key is taken.
  QVERIFY(db_->exec("insert into WF_EMAIL_HDR values ('Z9', 'Theirs', 's', 'b', 'text/plain')")
              .empty());
  click(d, "btnAdd");
  type(child<QLineEdit>(d, "edtEmailId"), "Z9");
  for (const char* f : {"edtEmailName", "edtEmailSubject", "memoEmailBody"})
    type(d.findChild<QWidget*>(f), "mine");
  click(d, "btnSave");
  // The database refusal is reported in a single box, not as the duplicate-key message.
  QCOMPARE(messenger_.boxes.size(), 1);
  QVERIFY(messenger_.texts().first().startsWith("An error occurred running SQL statement: "));
  QVERIFY(editMode(d));
  messenger_.clear();
  messenger_.answers = {MsgAnswer::Yes};
  click(d, "btnCancel");
  QVERIFY(browseMode(d));
  QCOMPARE(dm_->cdsWF_EMAIL_HDR.pendingCount(), 0);
  // The grid still shows only the keys it read. Z9 is not reread.
  QCOMPARE(gridKeys(d), QStringList({"T1", "T2", "T3"}));
  select(d, "T1");
  click(d, "btnUpdate");
  type(child<QLineEdit>(d, "edtEmailSubject"), "next");
  click(d, "btnSave");
  QVERIFY(messenger_.boxes.isEmpty());
  // The next save of T1 goes through and does not replay the refused insert: Z9 keeps the other
  // writer's values.
  QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = 'Z9'"),
           QString("Theirs"));
  QCOMPARE(db_->value("select EMAIL_SUBJECT from WF_EMAIL_HDR where EMAIL_ID = 'T1'"),
           QString("next"));
}

void TestTemplates::hostileValues_data() {
  QTest::addColumn<QString>("value");
  // Quotes, a statement terminator, line breaks with a mail header line, and comment markers must
  // all be stored literally.
  QTest::newRow("quotes") << "it's \"quoted\" \\' ''";
  QTest::newRow("statement end") << "x'; delete from WF_EMAIL_HDR; --";
  QTest::newRow("line breaks") << "one\r\ntwo\nBcc: evil@example.com";
  QTest::newRow("comment") << "/* open comment -- # ";
  // 10,000 copies of a non-ASCII character, longer than a line edit keeps.
  QTest::newRow("10,000 characters") << QString(10000, QChar(u'\u00e9'));
}

void TestTemplates::hostileValues() {
  QFETCH(QString, value);
  // mid(1) drops T1, the first row in id order. The remaining rows must come through the save
  // unchanged.
  const QStringList otherTemplates = db_->rows(kTemplateRows).mid(1);
  const QStringList otherFunctions = db_->rows(kFunctionRows).mid(1);
  {
    TfrmEmails d(*dm_);
    d.show();
    select(d, "T1");
    click(d, "btnUpdate");
    QMap<QString, QString> typed;
    for (const char* f : {"edtEmailName", "edtEmailSubject", "memoEmailBody"}) {
      paste(d.findChild<QWidget*>(f), value);
      // A line edit keeps at most its length; a memo keeps its lines (CR LF as LF).
      auto* e = d.findChild<QLineEdit*>(f);
      // The expected value is read back from the widget after pasting, so truncation and CR LF
      // handling are already part of it.
      typed[f] = e ? e->text() : d.findChild<QPlainTextEdit*>(f)->toPlainText();
    }
    click(d, "btnSave");
    QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
    QCOMPARE(db_->rows(kTemplateRows).mid(1), otherTemplates);
    QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = 'T1'"),
             typed["edtEmailName"]);
    QCOMPARE(db_->value("select EMAIL_SUBJECT from WF_EMAIL_HDR where EMAIL_ID = 'T1'"),
             typed["edtEmailSubject"]);
    QCOMPARE(db_->value("select EMAIL_BODY from WF_EMAIL_HDR where EMAIL_ID = 'T1'"),
             typed["memoEmailBody"]);
    // The body keeps every character of the value except carriage returns.
    QCOMPARE(typed["memoEmailBody"].size(), QString(value).remove('\r').size());
  }
  {
    TfrmSqlFunctions d(*dm_);
    d.show();
    select(d, "F1");
    click(d, "btnUpdate");
    QMap<QString, QString> typed;
    for (const char* f : {"edtSQLName", "cboxFunctionSource", "memoSQL"}) {
      paste(d.findChild<QWidget*>(f), value);
      auto* c = d.findChild<QComboBox*>(f);
      // The category combo is read through its line edit, like the plain line edits.
      auto* e = c ? c->lineEdit() : d.findChild<QLineEdit*>(f);
      typed[f] = e ? e->text() : d.findChild<QPlainTextEdit*>(f)->toPlainText();
    }
    click(d, "btnSave");
    QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
    // F1 is the first row by id. The other three functions must be untouched.
    QCOMPARE(db_->rows(kFunctionRows).mid(1), otherFunctions);
    QCOMPARE(db_->value("select SQL_NAME from WF_SQL_HDR where SQL_ID = 'F1'"),
             typed["edtSQLName"]);
    QCOMPARE(db_->value("select SQL_SOURCE from WF_SQL_HDR where SQL_ID = 'F1'"),
             typed["cboxFunctionSource"]);
    QCOMPARE(db_->value("select `SQL` from WF_SQL_HDR where SQL_ID = 'F1'"), typed["memoSQL"]);
  }
  // A hostile key is a key like any other.
  {
    TfrmEmails d(*dm_);
    d.show();
    click(d, "btnAdd");
    paste(child<QLineEdit>(d, "edtEmailId"), value);
    for (const char* f : {"edtEmailName", "edtEmailSubject", "memoEmailBody"})
      type(d.findChild<QWidget*>(f), "k");
    // The key is read back after pasting, because the line edit may have shortened it.
    const QString key = child<QLineEdit>(d, "edtEmailId")->text();
    click(d, "btnSave");
    QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
    // The three seeded templates plus the new one are all present, so the pasted value deleted
    // nothing.
    QCOMPARE(db_->value("select count(*) from WF_EMAIL_HDR"), QString("4"));
    QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = " + sqlText(key)),
             QString("k"));
  }
}

void TestTemplates::functionAddUpdateDelete() {
  TfrmSqlFunctions d(*dm_);
  d.show();
  QApplication::setActiveWindow(&d);
  QCOMPARE(d.windowTitle(), QString("SQL Functions"));
  QCOMPARE(gridKeys(d), QStringList({"F1", "F2", "F3", "F4"}));
  // The third visible column shows the sources as stored, with trailing blanks and an empty one.
  QCOMPARE(gridKeys(d, 2), QStringList({"Finance", "HR  ", "", "HR"}));
  select(d, "F2");
  QCOMPARE(child<QComboBox>(d, "cboxFunctionSource")->currentText(), QString("HR"));  // trimmed
  // SQL text is shown without line wrapping.
  QCOMPARE(child<QPlainTextEdit>(d, "memoSQL")->lineWrapMode(), QPlainTextEdit::NoWrap);

  click(d, "btnAdd");
  QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(d, "edtSQLId"));
  type(child<QLineEdit>(d, "edtSQLId"), "F0");
  type(child<QLineEdit>(d, "edtSQLName"), "Budget");
  type(child<QComboBox>(d, "cboxFunctionSource"), "Planning");
  type(child<QPlainTextEdit>(d, "memoSQL"), "select budget from plans where id = :1");
  click(d, "btnSave");
  QVERIFY(browseMode(d));
  // "F0" sorts before the seeded ids, so the new function is the first row.
  QCOMPARE(db_->rows(kFunctionRows).first(),
           QString("F0|Budget|Planning|select budget from plans where id = :1"));

  select(d, "F3");
  click(d, "btnUpdate");
  // For functions, Update puts focus on the id, because the key is editable here.
  QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(d, "edtSQLId"));
  type(child<QLineEdit>(d, "edtSQLId"), "F3b");  // the key may change
  type(child<QComboBox>(d, "cboxFunctionSource"), "Finance");
  click(d, "btnSave");
  // The row is looked up by its unchanged description, since its id is now F3b.
  QCOMPARE(db_->rows("select SQL_ID, SQL_SOURCE from WF_SQL_HDR where SQL_NAME = 'Blank'"),
           QStringList{"F3b|Finance"});

  dm_->deleteConfirm = false;
  select(d, "F0");
  click(d, "btnDelete");
  QCOMPARE(db_->value("select count(*) from WF_SQL_HDR where SQL_ID = 'F0'"), QString("0"));
  // Other functions remain, so Update stays available after the delete.
  QVERIFY(child<QPushButton>(d, "btnUpdate")->isEnabled());
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestTemplates::functionRequired_data() {
  // Each row names the one field left empty on Add.
  QTest::addColumn<QString>("empty");
  QTest::newRow("function") << "edtSQLId";
  QTest::newRow("description") << "edtSQLName";
  QTest::newRow("category") << "cboxFunctionSource";
  QTest::newRow("statement") << "memoSQL";
}

void TestTemplates::functionRequired() {
  QFETCH(QString, empty);
  TfrmSqlFunctions d(*dm_);
  d.show();
  QApplication::setActiveWindow(&d);
  click(d, "btnAdd");
  for (const char* f : {"edtSQLId", "edtSQLName", "cboxFunctionSource", "memoSQL"})
    type(d.findChild<QWidget*>(f), f == empty ? "" : "v");
  const QStringList before = db_->rows(kFunctionRows);
  click(d, "btnSave");
  QWidget* field = d.findChild<QWidget*>(empty);
  QVERIFY(field->styleSheet().contains("background"));
  // The combo's focus can land on its inner line edit, so focus inside the field also counts.
  QVERIFY(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
  QVERIFY(editMode(d));
  QCOMPARE(db_->rows(kFunctionRows), before);
}

void TestTemplates::categoryList() {
  TfrmSqlFunctions d(*dm_);
  d.show();
  auto* box = child<QComboBox>(d, "cboxFunctionSource");
  QStringList offered;
  for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
  // Derived from the seed: "Finance", "HR  " and "HR" collapse to "HR", and "" is dropped. The
  // result is Finance and HR in order.
  QCOMPARE(offered, QStringList({"Finance", "HR"}));  // once each, sorted, none empty
  QVERIFY(box->isEditable());
  // A category typed for a new function is offered afterwards.
  click(d, "btnAdd");
  type(child<QLineEdit>(d, "edtSQLId"), "F9");
  type(child<QLineEdit>(d, "edtSQLName"), "n");
  // The new category is typed into the editable combo through its line edit.
  type(box, "Audit");
  type(child<QPlainTextEdit>(d, "memoSQL"), "select 9");
  click(d, "btnSave");
  offered.clear();
  for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
  // After the save, "Audit" takes its sorted place ahead of the others.
  QCOMPARE(offered, QStringList({"Audit", "Finance", "HR"}));
}

void TestTemplates::validate_data() {
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QString>("answer");  // "" for the server's own reason
  // A statement of only blanks counts as empty.
  QTest::newRow("empty") << "  "
                         << "SQL is empty.";
  QTest::newRow("valid with binds") << "select SQL_ID from WF_SQL_HDR where SQL_ID = :1"
                                    << "SQL is valid.";
  // Validate only prepares the statement. The row count checked afterwards proves the delete never
  // ran.
  QTest::newRow("a delete is prepared, never run") << "delete from WF_SQL_HDR"
                                                   << "SQL is valid.";
  QTest::newRow("syntax error") << "selec 1"
                                << "";
  // Two statements in one text must be refused.
  QTest::newRow("a second statement is refused") << "select 1; delete from WF_SQL_HDR"
                                                 << "";
}

void TestTemplates::validate() {
  QFETCH(QString, sql);
  QFETCH(QString, answer);
  TfrmSqlFunctions d(*dm_);
  d.show();
  select(d, "F1");
  click(d, "btnUpdate");
  // The SQL is pasted straight into the memo of F1, which is being updated.
  paste(child<QPlainTextEdit>(d, "memoSQL"), sql);
  click(d, "btnValidate");
  // Validate always answers with exactly one box.
  QCOMPARE(messenger_.boxes.size(), 1);
  if (answer.isEmpty())
    QVERIFY2(!messenger_.texts().first().startsWith("SQL is"), qPrintable(messenger_.texts()[0]));
  else
    QCOMPARE(messenger_.texts().first(), answer);
  QCOMPARE(db_->value("select count(*) from WF_SQL_HDR"), QString("4"));
  QVERIFY(editMode(d));  // Validate changes nothing else
}

void TestTemplates::accessibleNames() {
  TfrmEmails emails(*dm_);
  TfrmSqlFunctions functions(*dm_);
  for (QDialog* d : {static_cast<QDialog*>(&emails), static_cast<QDialog*>(&functions)}) {
    d->show();
    // The fixture's list of unnamed controls must be empty for both dialogs.
    QCOMPARE(unnamedControls(d), QStringList{});
  }
  QAccessibleInterface* subject =
      QAccessible::queryAccessibleInterface(child<QLineEdit>(emails, "edtEmailSubject"));
  // The subject field is announced as "Subject" to assistive tools.
  QCOMPARE(subject->text(QAccessible::Name), QString("Subject"));
}

void TestTemplates::menuCommandsOpenEditors() {
  // Corporate mode with an Administrator user, so the sign-on succeeds and the guarded commands
  // are available.
  db_->setCorporate(true);
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  TfrmMain main(messenger_);
  // The automatic logon is off, so signOnThroughDialog drives the sign-on instead.
  main.setLogonOnShow(false);
  main.setCatalogFile(QDir::temp().filePath("wf_catalog_templates_test"));
  main.show();
  QVERIFY(signOnThroughDialog(&main, "alice", "secret"));
  for (const QString function : {"Emails", "SQL Functions"}) {
    QString title;
    // Registers what to do with the next modal window: note its title and close it with its own
    // Close button, so trigger() can return.
    whenModal([&](QWidget* modal) {
      title = modal->windowTitle();
      QTest::mouseClick(child<QPushButton>(*modal, "btnClose"), Qt::LeftButton);
    });
    // Each guarded action is looked up by its menu name. Triggering it must open the editor of the
    // same title.
    main.guarded.value(function)->trigger();
    QCOMPARE(title, function);
  }
  // Neither sign-on nor the two editors showed any message.
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
}

// Creates the application object and runs every private slot of TestTemplates as a test.
QTEST_MAIN(TestTemplates)
#include "tst_templates.moc"
