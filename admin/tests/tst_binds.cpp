// The bind editor: finding bind variables, the rows it opens with and the lines it gives
// back, the lists, Add Bind / Clear Bind / Add Parm through the dialog, and Validate,
// which prepares a statement on the corporate database without carrying it out.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "accounts/passwords.h"
#include "accounts/signon.h"
#include "designer/bindedit.h"
#include "designer/bindsdlg.h"
#include "fixture.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

class TestBinds : public QObject {
  Q_OBJECT
 private slots:
  void find_data();
  void find();
  void opening();
  void entries();
  void addParmText_data();
  void addParmText();
  void validationText_data();
  void validationText();

  void init();
  void cleanup();
  void dialogBindsAndCancels();
  void noBindVariables();
  void validate_data();
  void validate();

 private:
  // Only the three database tests fill these; init leaves them empty for the other tests.
  std::unique_ptr<AdminDb> db_;
  RecordingMessenger messenger_;
  std::unique_ptr<TdmAdmin> dm_;
};

void TestBinds::find_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("names");
  // A name found twice is listed once, and names run over letters, digits and underscores.
  QTest::newRow("repeats once") << "where a = :1 and b = :1 and c = :Emp_2"
                                << QStringList{":1", ":Emp_2"};
  // Duplicates are matched ignoring case, and the spelling met first is kept.
  QTest::newRow("case: first met") << "x :ABC y :abc" << QStringList{":ABC"};
  // A colon inside a time still starts a name, so "12:30" yields :30.
  QTest::newRow("a time") << "at 12:30" << QStringList{":30"};
  // :1 and :10 are distinct names, and :1 sorts first.
  QTest::newRow(":1 and :10 apart") << ":10 :1" << QStringList{":1", ":10"};
  QTest::newRow("double colon") << "a::b" << QStringList{":b"};
  QTest::newRow("colon alone") << ": :- :" << QStringList();
  // Quotes and comments are not skipped; binds inside them are found too.
  QTest::newRow("in quotes and comments")
      << "select ':q' -- :c\n/* :d */" << QStringList{":c", ":d", ":q"};
  QTest::newRow("non-ASCII ends a name") << ":abé" << QStringList{":ab"};
  QTest::newRow("sorted ignoring case") << ":b :A :c" << QStringList{":A", ":b", ":c"};
}

void TestBinds::find() {
  QFETCH(QString, text);
  QFETCH(QStringList, names);
  QCOMPARE(findBindNames(text), names);
}

void TestBinds::opening() {
  // Each stored line name=kind.value opens as a row of name, kind and value.
  const QStringList current{":1=parameter.4 (EmpId)", ":2=variable.SQL1"};
  // Unchanged text: the binds as stored.
  QCOMPARE(openingRows(current, {":1", ":2"}),
           (QList<BindRow>{{":1", "parameter", "4 (EmpId)"}, {":2", "variable", "SQL1"}}));
  // A new variable: the old keep their values, the new one is empty.
  QCOMPARE(openingRows(current, {":1", ":2", ":3"}),
           (QList<BindRow>{
               {":1", "parameter", "4 (EmpId)"}, {":2", "variable", "SQL1"}, {":3", "", ""}}));
  // Rows without a kind, like :a, are left out. The lines are sorted ignoring case, so :A comes
  // before :b.
  QCOMPARE(
      bindLinesOf({{":b", "function", "F(4,5)"}, {":a", "", ""}, {":A", "parameter", "4 (E)"}}),
      (QStringList{":A=parameter.4 (E)", ":b=function.F(4,5)"}));
}

void TestBinds::entries() {
  // Entries 1 to 3 are fixed. The parameter at index i is numbered i + 4, with empty names skipped
  // but still counted, so "x" at index 2 is 6 and "Region" at index 5 is 9. Numbers are padded to
  // two places.
  QCOMPARE(parameterEntries({"EmpId", "", "x", "", "", "Region", "", ""}),
           (QStringList{" 1 (Database)", " 2 (Process)", " 3 (Instance)", " 4 (EmpId)", " 6 (x)",
                        " 9 (Region)"}));
  QCOMPARE(parameterEntries({"a", "b", "c", "d", "e", "f", "g", "h"}).last(), QString("11 (h)"));
  // The name is trimmed and the statement's binds are listed in order; with no binds, the
  // parentheses stay empty.
  QCOMPARE(functionEntry(" GETMGR ", "select M from E where ID = :1 and D = :2"),
           QString("GETMGR(:1,:2)"));
  QCOMPARE(functionEntry("NOW", "select now()"), QString("NOW()"));
  QCOMPARE(variableEntry("SQL1 ", "Find manager"), QString("SQL1-Find manager"));
}

void TestBinds::addParmText_data() {
  QTest::addColumn<QString>("reference");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("expected");
  // The value replaces the first bind left in the reference, at every place it occurs, and leaves
  // the other binds for later calls.
  QTest::newRow("first") << "GETMGR(:1,:2)"
                         << "4"
                         << "GETMGR(4,:2)";
  QTest::newRow("second") << "GETMGR(4,:2)"
                          << "5"
                          << "GETMGR(4,5)";
  QTest::newRow("every occurrence") << "F(:a,:b,:a)"
                                    << "7"
                                    << "F(7,:b,7)";
  QTest::newRow("last, before )") << "F(1,:x)"
                                  << "v"
                                  << "F(1,v)";
  QTest::newRow("none left") << "F(1,2)"
                             << "v"
                             << "F(1,2)";
}

void TestBinds::addParmText() {
  QFETCH(QString, reference);
  QFETCH(QString, value);
  QFETCH(QString, expected);
  QCOMPARE(addParm({":m", "function", reference}, value), expected);
}

void TestBinds::validationText_data() {
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QString>("expected");
  // Every bind becomes 1, so the server can prepare the statement without real values.
  QTest::newRow("plain") << "select ID from EMP where ID = :id"
                         << "select ID from EMP where ID = 1";
  // :10 is replaced whole, not read as :1 followed by 0.
  QTest::newRow(":1 and :10") << "select :10, :1"
                              << "select 1, 1";
  // Binds inside quotes and comments are replaced too, as is the :30 of a time.
  QTest::newRow("in quotes stays inside") << "select 'a:x' where b = :x"
                                          << "select 'a1' where b = 1";
  QTest::newRow("line comment") << "select 1 -- :x\n, :x"
                                << "select 1 -- 1\n, 1";
  QTest::newRow("block comment") << "select /* :x */ :x"
                                 << "select /* 1 */ 1";
  QTest::newRow("a time") << "select '12:30'"
                          << "select '121'";
  QTest::newRow("no binds") << "select 1"
                            << "select 1";
}

void TestBinds::validationText() {
  QFETCH(QString, sql);
  QFETCH(QString, expected);
  QCOMPARE(validationStatement(sql), expected);
}

void TestBinds::init() {
  if (QString(QTest::currentTestFunction()) != "dialogBindsAndCancels" &&
      QString(QTest::currentTestFunction()) != "noBindVariables" &&
      QString(QTest::currentTestFunction()) != "validate")
    return;
  // init runs before each data row, so every row and each of these test functions gets a fresh
  // repository.
  db_ = std::make_unique<AdminDb>("admin_binds");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  db_->setCorporate(true);
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  // GETMGR gives the function list its one entry. Of the two nodes, only SQL1 (type SQL) is
  // expected among the variables.
  QVERIFY(db_->exec("insert into WF_SQL_HDR (SQL_ID, `SQL`) values ('GETMGR', "
                    "'select M from E where ID = :1 and D = :2')")
              .empty());
  QVERIFY(db_->exec("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE) values "
                    "('P', 'SQL1', 'Find manager', 'SQL'), ('P', 'Email1', 'x', 'Email')")
              .empty());
  QVERIFY(db_->exec("create table EMP (ID int)").empty());
  // Reset so that answers queued by an earlier test do not carry over.
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  RecordingTarget target;
  QCOMPARE(signOn(*dm_, target, db_->profile(), "alice", "secret"), SignOnResult::Ok);
  // Boxes raised while signing on are dropped, so each test sees only its own boxes.
  messenger_.clear();
}

void TestBinds::cleanup() {
  // The data module is released first, while the repository it signed on to still exists.
  dm_.reset();
  db_.reset();
}

void TestBinds::dialogBindsAndCancels() {
  // :old is not in the statement below, so it is left out of the rows and of the result.
  const QStringList current{":old=parameter.5 (Amount)"};
  QStringList shown;
  whenModal([&](QWidget* modal) {
    auto* d = qobject_cast<TfrmBinds*>(modal);
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QString("Binds"));
    for (QListWidget* l : {d->lbParameters, d->lbFunctions, d->lbVariables})
      for (int i = 0; i < l->count(); ++i) shown << l->item(i)->text();
    QVERIFY(!d->btnAddBind->isEnabled() && !d->btnClearBind->isEnabled() &&
            !d->btnAddParm->isEnabled());
    QCOMPARE(d->sgBinds->rowCount(), 2);  // :1 and :m
    // :1 -> parameter 4
    d->sgBinds->setCurrentCell(0, 0);
    // Item 3 is " 4 (EmpId)", the first process parameter.
    QTest::mouseClick(d->lbParameters->viewport(), Qt::LeftButton, {},
                      d->lbParameters->visualItemRect(d->lbParameters->item(3)).center());
    QVERIFY(d->btnAddBind->isEnabled());
    QTest::mouseClick(d->btnAddBind, Qt::LeftButton);
    // :m -> GETMGR with parameters 4 and "X"
    d->sgBinds->setCurrentCell(1, 0);
    QTest::mouseClick(d->lbFunctions->viewport(), Qt::LeftButton, {},
                      d->lbFunctions->visualItemRect(d->lbFunctions->item(0)).center());
    QVERIFY(d->lbParameters->selectedItems().isEmpty());
    // Add Bind sets :m to GETMGR(:1,:2). Each Add Parm then fills the next open bind: first with
    // parameter 4, then with the typed X once the parameter selection is cleared, giving
    // GETMGR(4,X).
    QTest::mouseClick(d->btnAddBind, Qt::LeftButton);
    QTest::mouseClick(d->lbParameters->viewport(), Qt::LeftButton, {},
                      d->lbParameters->visualItemRect(d->lbParameters->item(3)).center());
    QVERIFY(d->btnAddParm->isEnabled());
    QTest::mouseClick(d->btnAddParm, Qt::LeftButton);
    d->lbParameters->clearSelection();
    QTest::keyClicks(d->edtValue, "X");
    d->sgBinds->setCurrentCell(1, 1);
    QVERIFY(d->btnAddParm->isEnabled());
    QTest::mouseClick(d->btnAddParm, Qt::LeftButton);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  // The step above runs inside this call while the dialog is modal.
  const QStringList result =
      editBinds(*dm_, nullptr, "P", "where a = :1 and m = :m", current, {"EmpId"});
  QCOMPARE(shown, (QStringList{" 1 (Database)", " 2 (Process)", " 3 (Instance)", " 4 (EmpId)",
                               "GETMGR(:1,:2)", "SQL1-Find manager"}));
  QCOMPARE(result, (QStringList{":1=parameter.4 (EmpId)", ":m=function.GETMGR(4,X)"}));

  // Cancel gives back the binds as they were, though the variables changed.
  whenModal([](QWidget* modal) {
    auto* d = qobject_cast<TfrmBinds*>(modal);
    d->sgBinds->setCurrentCell(0, 0);
    QTest::mouseClick(d->btnClearBind, Qt::LeftButton);
    QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  });
  QCOMPARE(editBinds(*dm_, nullptr, "P", ":new", result, {}), result);
  // Clear Bind drops the row's value from the result.
  whenModal([](QWidget* modal) {
    auto* d = qobject_cast<TfrmBinds*>(modal);
    d->sgBinds->setCurrentCell(0, 0);
    QVERIFY(d->btnClearBind->isEnabled());
    QTest::mouseClick(d->btnClearBind, Qt::LeftButton);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  // :1 sorts first, so clearing row 0 drops :1 and leaves only the :m line.
  QCOMPARE(editBinds(*dm_, nullptr, "P", ":1 :m", result, {}),
           QStringList{":m=function.GETMGR(4,X)"});
}

void TestBinds::noBindVariables() {
  const QStringList current{":1=parameter.4"};
  // With no bind variables, the stored binds come back unchanged and a single message explains
  // why.
  QCOMPARE(editBinds(*dm_, nullptr, "P", "select 1", current, {}), current);
  QCOMPARE(messenger_.texts(), QStringList{"No bind variables were found."});
}

void TestBinds::validate_data() {
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QString>("message");  // a prefix of it
  QTest::newRow("empty") << "  "
                         << "SQL is empty.";
  QTest::newRow("valid with bind") << "select ID from EMP where ID = :id"
                                   << "SQL is valid.";
  QTest::newRow("bind in a literal") << "select ID from EMP where ':id' = :id"
                                     << "SQL is valid.";
  QTest::newRow("unknown column") << "select NOPE from EMP"
                                  << "Unknown column 'NOPE'";
  QTest::newRow("unknown table") << "select 1 from NOTHERE"
                                 << "Table '";
  QTest::newRow("syntax") << "selec 1"
                          << "You have an error in your SQL syntax";
  // Each row starts with a fresh EMP holding one row. validate checks that it still holds one, so
  // this delete must be prepared but not run.
  QTest::newRow("a change is not carried out") << "delete from EMP where ID = :1"
                                               << "SQL is valid.";
  // An appended second statement is expected to be rejected as a syntax error.
  QTest::newRow("no second statement") << "select 1; drop table EMP"
                                       << "You have an error";
  QTest::newRow("quote cannot end the text") << "select ':x'' ; drop table EMP; --"
                                             << "You have an error";
}

void TestBinds::validate() {
  QFETCH(QString, sql);
  QFETCH(QString, message);
  QVERIFY(db_->exec("insert into EMP values (1)").empty());
  const QString got = validateStatement(*dm_, sql);
  // Only the start of the message is compared, since server messages go on with names and
  // positions.
  QVERIFY2(got.startsWith(message), qPrintable(got));
  // The unchanged row count shows that the statement was not carried out.
  QCOMPARE(db_->value("select count(*) from EMP"), QString("1"));
  // validateStatement returns its text without showing a box.
  QCOMPARE(messenger_.texts(), QStringList());
}

QTEST_MAIN(TestBinds)
#include "tst_binds.moc"
