// The cached datasets of the data module as Qt models: reading, the write-back after
// every post and delete, and the questions before a cancel and a delete.
#include <QtTest>

#include "data/admindm.h"
#include "data/cdsmodel.h"
#include "fixture.h"
#include "procs.h"
#include "testenv.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {
// The exact question texts: the messenger records each box's text, and cancelRule and deleteRule
// compare whole strings against these.
const QString kCancelQuestion = "Are you sure you want to cancel without saving your changes?";
const QString kDeleteQuestion = "Are you sure you want to delete this entry?";
}  // namespace

// Each test starts from a fresh database that holds the two WF_EMAIL_HDR rows inserted by init.
// The data module reports through messenger_, which records every box and hands out the answers
// queued in it.
class TestCds : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void postWritesAtOnce();
  void appendAndFailingApply();
  void cancelRule_data();
  void cancelRule();
  void deleteRule_data();
  void deleteRule();
  void tablesWithoutKey();

 private:
  // Opens the repository as the sign-on does and the dataset's model.
  void openAs(CachedDataset& cds);
  // Scans column 0 for the key's text and returns the first matching row, or -1 when no row holds
  // it. Row -1 gives an invalid model index.
  int rowOf(const QString& key);

  // Database fixture named "admin_cds"; openAs reads the connection settings from its profile.
  std::unique_ptr<AdminDb> db_;
  // Collects every message box the data module shows; the tests check that it stays empty, or
  // check its texts.
  RecordingMessenger messenger_;
  // The cached datasets the tests open are members of this data module, so they live exactly as
  // long as it does.
  std::unique_ptr<TdmAdmin> dm_;
  // Model over the single dataset opened by openAs; it is replaced on each call.
  std::unique_ptr<CdsModel> model_;
};

void TestCds::init() {
  db_ = std::make_unique<AdminDb>("admin_cds");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  // Cleared so that boxes and answers left over from an earlier test function do not count in this
  // one.
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  // Row '2' gets a NULL EMAIL_BODY, which postWritesAtOnce checks survives a post. An empty result
  // from exec means the insert went through.
  QVERIFY(db_->exec("insert into WF_EMAIL_HDR values ('1', 'Approval', 'Please approve', "
                    "'Body', 'text/plain'), ('2', 'Reminder', 'Reminder', NULL, 'text/plain')")
              .empty());
}

// Torn down in reverse order of creation: first the model that refers to a dataset inside dm_,
// then dm_, then the database.
void TestCds::cleanup() {
  model_.reset();
  dm_.reset();
  db_.reset();
}

void TestCds::openAs(CachedDataset& cds) {
  const auto s = vlt::readProfile(db_->profile().toStdString());
  // The connection is opened before the dataset, which then loads its rows in cds.open().
  QVERIFY(vlt::openConnection(dm_->VLT, s).ok());
  cds.open();
  // The model is built after the open, so its row count already reflects the loaded rows.
  model_ = std::make_unique<CdsModel>(cds);
}

int TestCds::rowOf(const QString& key) {
  for (int r = 0; r < model_->rowCount(); ++r)
    if (model_->index(r, 0).data().toString() == key) return r;
  return -1;
}

void TestCds::postWritesAtOnce() {
  openAs(dm_->cdsWF_EMAIL_HDR);
  QCOMPARE(model_->rowCount(), 2);
  // The horizontal header gives the field name, so column 1 is EMAIL_NAME.
  QCOMPARE(model_->headerData(1, Qt::Horizontal).toString(), QString("EMAIL_NAME"));
  const int row = rowOf("2");
  QVERIFY(model_->index(row, 3).data().isNull());  // NULL stays NULL
  QVERIFY(model_->setData(model_->index(row, 1), "Second reminder"));
  // setData changes only the cached row; the table still holds the old name until submit posts it.
  QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = '2'"),
           QString("Reminder"));  // not before the post
  QVERIFY(model_->submit());
  QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = '2'"),
           QString("Second reminder"));
  // coalesce tells NULL apart from an empty string: a post that changed only EMAIL_NAME must leave
  // EMAIL_BODY NULL.
  QCOMPARE(
      db_->value("select coalesce(EMAIL_BODY, '<NULL>') from WF_EMAIL_HDR where EMAIL_ID = '2'"),
      QString("<NULL>"));
  // A changed key moves the row (the update finds it by its old key).
  QVERIFY(model_->setData(model_->index(row, 0), "3"));
  // After the key change, '2' is gone and '3' is present, while row '1' is untouched: the result
  // is {"1", "3"}.
  QVERIFY(model_->submit());
  QCOMPARE(db_->rows("select EMAIL_ID from WF_EMAIL_HDR order by 1"), QStringList({"1", "3"}));
  // Successful posts show no box at all.
  QVERIFY(messenger_.boxes.isEmpty());
}

void TestCds::appendAndFailingApply() {
  openAs(dm_->cdsWF_EMAIL_HDR);
  // Appends one empty row at the end; the new row's index is then rowCount() - 1.
  QVERIFY(model_->insertRows(model_->rowCount(), 1));
  const int row = model_->rowCount() - 1;
  model_->setData(model_->index(row, 0), "1");  // the key is taken
  model_->setData(model_->index(row, 1), "Copy");
  // The insert is refused by the database because key '1' already exists, so submit returns false.
  QVERIFY(!model_->submit());
  QCOMPARE(messenger_.boxes.size(), 1);
  QVERIFY(messenger_.boxes[0].text.startsWith(
      "An error occurred running SQL statement: insert into WF_EMAIL_HDR"));
  // The error text holds the statement, then a blank line, then "Message: " followed by the
  // database's own message.
  QVERIFY(messenger_.boxes[0].text.contains("\n\nMessage: "));
  QCOMPARE(dm_->cdsWF_EMAIL_HDR.pendingCount(), 1);  // nothing lost
  QCOMPARE(model_->index(row, 1).data().toString(), QString("Copy"));
  // Only the key is changed; resubmitting applies the same pending insert, and pendingCount drops
  // from 1 to 0.
  model_->setData(model_->index(row, 0), "9");
  QVERIFY(model_->submit());
  QCOMPARE(dm_->cdsWF_EMAIL_HDR.pendingCount(), 0);
  QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = '9'"), QString("Copy"));
}

// Columns: whether row '1' is edited, the answer queued for a question, whether the cancel
// question is expected, and the name row '1' shows after the revert.
void TestCds::cancelRule_data() {
  QTest::addColumn<bool>("change");
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("asked");
  QTest::addColumn<QString>("shown");
  // With nothing changed, revert asks nothing, so the queued No is never used.
  QTest::newRow("unchanged: no question") << false << int(MsgAnswer::No) << false << "Approval";
  QTest::newRow("changed, Yes: reverted") << true << int(MsgAnswer::Yes) << true << "Approval";
  // Answering No keeps the edit in the cache, where "Changed" is shown, while the table still
  // holds "Approval".
  QTest::newRow("changed, No: still editing") << true << int(MsgAnswer::No) << true << "Changed";
}

void TestCds::cancelRule() {
  QFETCH(bool, change);
  QFETCH(int, answer);
  QFETCH(bool, asked);
  QFETCH(QString, shown);
  openAs(dm_->cdsWF_EMAIL_HDR);
  const int row = rowOf("1");
  // The row is put into edit state first, so that revert has an edit to cancel.
  dm_->cdsWF_EMAIL_HDR.edit(row);
  if (change) model_->setData(model_->index(row, 1), "Changed");
  messenger_.answers = {MsgAnswer(answer)};
  model_->revert();
  QCOMPARE(messenger_.texts(), asked ? QStringList{kCancelQuestion} : QStringList{});
  QCOMPARE(model_->index(rowOf("1"), 1).data().toString(), shown);
  // The table never changes in any of the three cases, because nothing is submitted.
  QCOMPARE(db_->value("select EMAIL_NAME from WF_EMAIL_HDR where EMAIL_ID = '1'"),
           QString("Approval"));
}

// flag becomes dm_->deleteConfirm; left is the list of keys expected in the table afterwards, in
// order.
void TestCds::deleteRule_data() {
  QTest::addColumn<bool>("flag");
  QTest::addColumn<int>("answer");
  QTest::addColumn<QStringList>("questions");
  QTest::addColumn<QStringList>("left");
  QTest::newRow("flag on, Yes") << true << int(MsgAnswer::Yes) << QStringList{kDeleteQuestion}
                                << QStringList{"2"};
  QTest::newRow("flag on, No") << true << int(MsgAnswer::No) << QStringList{kDeleteQuestion}
                               << QStringList{"1", "2"};
  // With the flag off the row goes without a question, so the queued No is ignored and only '2'
  // remains.
  QTest::newRow("flag off") << false << int(MsgAnswer::No) << QStringList{} << QStringList{"2"};
}

void TestCds::deleteRule() {
  QFETCH(bool, flag);
  QFETCH(int, answer);
  QFETCH(QStringList, questions);
  QFETCH(QStringList, left);
  openAs(dm_->cdsWF_EMAIL_HDR);
  dm_->deleteConfirm = flag;
  messenger_.answers = {MsgAnswer(answer)};
  // removeRows writes the delete to the table at once, with no submit; the next lines check the
  // table and the model.
  model_->removeRows(rowOf("1"), 1);
  QCOMPARE(messenger_.texts(), questions);
  QCOMPARE(db_->rows("select EMAIL_ID from WF_EMAIL_HDR order by 1"), left);
  QCOMPARE(model_->rowCount(), left.size());
}

void TestCds::tablesWithoutKey() {
  // Rows are found by every column, NULLs and date-times included; the column SQL is
  // a reserved word and must still work.
  QVERIFY(db_->exec("insert into WF_INSTANCE_LOG (PROCESS, INSTANCE, NODE, COMPLETED, `SQL`) "
                    "values ('P', 1, 'SQL1', '2024-03-15 12:30:45', 'select 1'), "
                    "('P', 2, 'SQL1', '2024-03-15 12:30:45', NULL)")
              .empty());
  openAs(dm_->cdsWF_INSTANCE_LOG);
  QCOMPARE(model_->rowCount(), 2);
  // The lowercase "sql" finds the column named SQL, so fieldIndex matches names regardless of
  // case.
  const int sql = dm_->cdsWF_INSTANCE_LOG.fieldIndex("sql");
  const int instance = dm_->cdsWF_INSTANCE_LOG.fieldIndex("INSTANCE");
  // The order in which the rows load is not fixed, so this finds the model row holding INSTANCE 2.
  // Example: if row 0 holds instance 1, then second is 1 and 1 - second is 0.
  int second = model_->index(0, instance).data().toString() == "2" ? 0 : 1;
  // The updated row starts with SQL NULL, so the write-back has to find it through a NULL column
  // and the date-time COMPLETED.
  QVERIFY(model_->setData(model_->index(second, sql), "select 2"));
  QVERIFY(model_->submit());
  // Each row comes back as its columns joined by '|'; COMPLETED is unchanged and instance 1 keeps
  // 'select 1'.
  QCOMPARE(db_->rows("select INSTANCE, `SQL`, COMPLETED from WF_INSTANCE_LOG order by 1"),
           QStringList({"1|select 1|2024-03-15 12:30:45", "2|select 2|2024-03-15 12:30:45"}));
  dm_->deleteConfirm = false;
  // Deletes the instance 1 row; the question is turned off, so no answer is needed.
  QVERIFY(model_->removeRows(1 - second, 1));
  QCOMPARE(db_->rows("select INSTANCE from WF_INSTANCE_LOG"), QStringList({"2"}));
  // On failure, the recorded texts are printed as the detail.
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
}

QTEST_MAIN(TestCds)
#include "tst_cds.moc"
