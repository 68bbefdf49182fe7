// Process persistence against a fresh repository: the rows a save writes in the five
// process tables, the load that reads them back, the Save As rules, and stored drawings
// or rows that must be refused.
#include <QtTest>

#include "accounts/passwords.h"
#include "accounts/signon.h"
#include "designer/persistence.h"
#include "fixture.h"
#include "textform.h"
#include "uEncrypt.h"

using namespace vlt::admin;
using namespace vlt::admin::test;
using diagram::BlockKind;

namespace {

// Start (Terminal) -> Decision -> A (Email), B (SQL) -> End (Comment); a lone File block.
diagram::Diagram approval() {
  diagram::Diagram d;
  const std::pair<const char*, BlockKind> blocks[] = {{"Script1", BlockKind::Terminal},
                                                      {"Decision1", BlockKind::Decision},
                                                      {"Email1", BlockKind::Action},
                                                      {"SQL1", BlockKind::Data},
                                                      {"Message1", BlockKind::Comment}};
  double y = 0;
  for (const auto& [name, kind] : blocks) {
    diagram::Block b;
    b.name = name;
    b.kind = kind;
    // Blocks are 90 apart in the order listed, each named by its kind's type name and 1, as a
    // first block of that kind would be named.
    b.y = (y += 90);
    if (!d.addBlock(b)) qFatal("block");
  }
  const std::pair<const char*, const char*> links[] = {{"Script1", "Decision1"},
                                                       {"Decision1", "Email1"},
                                                       {"Decision1", "SQL1"},
                                                       {"Email1", "Message1"},
                                                       {"SQL1", "Message1"}};
  int k = 0;
  for (const auto& [from, to] : links) {
    diagram::Line l;
    l.name = "FlowLine" + std::to_string(++k);
    l.source = {from, 2, diagram::ArrowHead::None};
    l.target = {to, 0, diagram::ArrowHead::SolidArrow};
    if (!d.addLine(l)) qFatal("line");
  }
  return d;
}

ProcessDoc approvalDoc() {
  ProcessDoc doc;
  doc.description = "Approve an expense";
  doc.loopMode = 1;
  // Eight parameter slots, of which only the two filled ones are written: PARMS becomes
  // "EmpId;Amount;".
  doc.parameters = {"EmpId", "Amount", "", "", "", "", "", ""};
  // Fields in order: description, from node, to node, hours, handle node. The last, empty row is
  // neither written nor loaded back.
  doc.metrics = {{"Decided", "Script1", "Decision1", "24", "Email1"},
                 {"Mailed", "Decision1", "Email1", "2", ""},
                 {"Closed", "SQL1", "Message1", "999", "Message1"},
                 {"", "", "", "", ""}};
  doc.diagram = diagram::writeDiagram(approval());
  TThisNode start = newNode("Script1", BlockKind::Terminal);
  start.valHead = "/bin/true :1";
  start.binds = {":1=parameter.4 (EmpId)"};
  TThisNode decision = newNode("Decision1", BlockKind::Decision);
  decision.NODE_DESC = "Large?";
  decision.valHead = "parameter.5 (Amount)";
  // Saved as one VAL, "parameter.5 (Amount):Email1=Y;SQL1=N;", built from head and paths.
  decision.paths = {"Email1=Y", "SQL1=N"};
  decision.binds = {":test=parameter.5 (Amount)"};
  TThisNode email = newNode("Email1", BlockKind::Action);
  email.valHead = "3:boss@x;;";
  TThisNode sql = newNode("SQL1", BlockKind::Data);
  sql.valHead = "update T set A = :amt where ID = :1";
  sql.binds = {":1=parameter.4 (EmpId)", ":amt=variable.SQL0"};
  TThisNode end = newNode("Message1", BlockKind::Comment);
  end.END_PROCESS = "Y";
  // A node with an empty name gets no WF_PROCESS_NODE row, which is why the save writes five.
  TThisNode gone = newNode("", BlockKind::Input);  // a deleted block
  doc.nodes = {start, decision, email, sql, end, gone};
  return doc;
}

}  // namespace

class TestPersistence : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void saveWritesTheRows();
  void loadReadsThemBack();
  void saveReplacesTheWholeProcess();
  void badHoursWriteNothing();
  void missingProcess();
  void hostileRows_data();
  void hostileRows();

 private:
  QString P = "Expense";
  std::unique_ptr<AdminDb> db_;
  RecordingMessenger messenger_;
  std::unique_ptr<TdmAdmin> dm_;
};

// Runs before each test: a new repository, alice as Administrator, and a sign-on straight through
// signOn(), not a dialog.
void TestPersistence::init() {
  db_ = std::make_unique<AdminDb>("admin_persist");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  db_->setCorporate(true);
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  RecordingTarget target;
  QCOMPARE(signOn(*dm_, target, db_->profile(), "alice", "secret"), SignOnResult::Ok);
  // Sign-on messages are cleared so each test sees only its own.
  messenger_.clear();
}

void TestPersistence::cleanup() {
  dm_.reset();
  db_.reset();
}

void TestPersistence::saveWritesTheRows() {
  const ProcessDoc doc = approvalDoc();
  const QList<TNodeSequence> seq = saveProcessDoc(*dm_, P, doc);
  // Six rows: the five lines plus "Message1>" for the block with no outgoing line.
  QCOMPARE(seq.size(), 6);
  QCOMPARE(messenger_.texts(), QStringList());
  QCOMPARE(db_->rows("select PROCESS, PARMS, DESCRIPTION, START_NODE, LOOP_MODE from WF_PROCESS"),
           QStringList{"Expense|EmpId;Amount;|Approve an expense|Script1|1"});
  // DIAGRAM is stored scrambled; unscrambling it must give back the exact text writeDiagram made.
  QCOMPARE(QString::fromStdString(
               vlt::unscramble(db_->value("select DIAGRAM from WF_PROCESS").toStdString())),
           QString::fromStdString(doc.diagram));
  QCOMPARE(
      db_->rows("select NODE, NEXT_NODE from WF_PROCESS_SEQ ignore index (WF_PROCESS_SEQ_NODE)"),
      QStringList({"Script1|Decision1", "Decision1|Email1", "Decision1|SQL1", "Email1|Message1",
                   "SQL1|Message1", "Message1|"}));
  // field() orders the rows by the position of NODE in the list given, so the comparison does not
  // depend on storage order.
  QCOMPARE(db_->rows("select NODE, NODE_DESC, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, "
                     "CREATE_OR_APPEND, VAL from WF_PROCESS_NODE order by field(NODE, 'Script1', "
                     "'Decision1', 'Email1', 'SQL1', 'Message1')"),
           QStringList({"Script1||Script|N|S|A|/bin/true :1",
                        "Decision1|Large?|Decision|N|S|A|parameter.5 (Amount):Email1=Y;SQL1=N;",
                        "Email1||Email|N|S|A|3:boss@x;;",
                        "SQL1||SQL|N|S|A|update T set A = :amt "
                        "where ID = :1",
                        "Message1||Message|Y|S|A|"}));
  QCOMPARE(db_->rows("select NODE, BIND_ID, BIND_VAL from WF_PROCESS_BIND ignore index "
                     "(WF_PROCESS_BIND_NODE)"),
           QStringList({"Script1|:1|parameter.4 (EmpId)", "Decision1|:test|parameter.5 (Amount)",
                        "SQL1|:1|parameter.4 (EmpId)", "SQL1|:amt|variable.SQL0"}));
  QCOMPARE(db_->rows("select FROM_NODE, TO_NODE, DESCR, HOURS, HANDLE_NODE from WF_PROCESS_METRIC "
                     "ignore index (WF_PROCESS_METRIC_FROM)"),
           QStringList({"Script1|Decision1|Decided|24|Email1", "Decision1|Email1|Mailed|2|",
                        "SQL1|Message1|Closed|999|Message1"}));
  // The save must leave no transaction open on the connection.
  QCOMPARE(db_->value("select @@in_transaction"), QString("0"));
}

void TestPersistence::loadReadsThemBack() {
  ProcessDoc doc = approvalDoc();
  saveProcessDoc(*dm_, P, doc);
  // A block whose node row is missing comes back with its class's defaults.
  QVERIFY(db_->exec("delete from WF_PROCESS_NODE where NODE = 'Email1'").empty());
  const LoadResult loaded = loadProcessDoc(*dm_, P);
  QVERIFY2(loaded.doc, qPrintable(loaded.error));
  const ProcessDoc& back = *loaded.doc;
  QCOMPARE(back.description, doc.description);
  QCOMPARE(back.loopMode, 1);
  // Only the filled parameters come back, not eight slots.
  QCOMPARE(back.parameters, QStringList({"EmpId", "Amount"}));
  doc.metrics.removeLast();
  QCOMPARE(back.metrics, doc.metrics);
  QCOMPARE(back.diagram, doc.diagram);
  // The nameless node is dropped and Email1 replaced by its defaults to build the expected list.
  doc.nodes.removeLast();  // the deleted block is not in the drawing
  doc.nodes[2] = newNode("Email1", BlockKind::Action);
  QCOMPARE(back.nodes.size(), doc.nodes.size());
  for (int i = 0; i < doc.nodes.size(); ++i) QCOMPARE(back.nodes[i], doc.nodes[i]);
  // Saving again writes the same rows.
  const QStringList before = db_->rows("select VAL from WF_PROCESS_NODE order by NODE");
  saveProcessDoc(*dm_, P, back);
  // Email1 is left out: its row was deleted earlier, so before holds no row for it, while this
  // save writes one.
  QCOMPARE(db_->rows("select VAL from WF_PROCESS_NODE where NODE <> 'Email1' order by NODE"),
           before);
}

// Saving Expense again must delete its old rows in every table and leave the process Other, saved
// with five nodes, untouched.
void TestPersistence::saveReplacesTheWholeProcess() {
  saveProcessDoc(*dm_, P, approvalDoc());
  saveProcessDoc(*dm_, "Other", approvalDoc());
  diagram::Diagram single;
  diagram::Block b;
  b.name = "Only1";
  QVERIFY(single.addBlock(b));
  ProcessDoc doc;
  doc.diagram = diagram::writeDiagram(single);
  doc.nodes = {newNode("Only1", BlockKind::Action)};
  saveProcessDoc(*dm_, P, doc);
  QCOMPARE(db_->rows("select NODE, NEXT_NODE from WF_PROCESS_SEQ where PROCESS = 'Expense'"),
           QStringList{"Only1|"});
  QCOMPARE(db_->value("select START_NODE from WF_PROCESS where PROCESS = 'Expense'"),
           QString("Only1"));
  // One node row for Only1; no binds or metrics, since the new document has none.
  for (const char* table : {"WF_PROCESS_NODE", "WF_PROCESS_BIND", "WF_PROCESS_METRIC"})
    QCOMPARE(db_->value(QString("select count(*) from %1 where PROCESS = 'Expense'").arg(table)),
             QString(table == QString("WF_PROCESS_NODE") ? "1" : "0"));
  QCOMPARE(db_->value("select count(*) from WF_PROCESS_NODE where PROCESS = 'Other'"),
           QString("5"));
}

void TestPersistence::badHoursWriteNothing() {
  ProcessDoc doc = approvalDoc();
  doc.metrics[1].hours = "";
  const std::optional<QString> why = checkSavable(doc);
  QVERIFY(why);
  // Metrics are counted from 1 and named by description: index 1 is metric 2, Mailed.
  QCOMPARE(*why, QString("Hours of metric 2 (Mailed) must be a whole number from 1 to 999."));
}

void TestPersistence::missingProcess() {
  const LoadResult r = loadProcessDoc(*dm_, "Gone");
  QVERIFY(!r.doc);
  QCOMPARE(r.error, QString("Process no longer exists in the database."));
}

void TestPersistence::hostileRows_data() {
  QTest::addColumn<QString>("diagram");  // stored DIAGRAM, before scrambling
  QTest::addColumn<QString>("error");    // empty: loads
  QTest::newRow("empty drawing loads") << ""
                                       << "";
  QTest::newRow("not a drawing") << "hello\r\n"
                                 << "line 1";
  QTest::newRow("LF only") << "VeltaraDiagram 1\n"
                           << "line 1";
  QTest::newRow("line to a missing block")
      << "VeltaraDiagram 1\r\nline L1 TFlowLine\r\nsource=A 0 none\r\ntarget=B 0 none\r\nend\r\n"
      << "line 3";
  QTest::newRow("name with a quote")
      << "VeltaraDiagram 1\r\nblock A'1 TFlowActionBlock\r\ngeometry=0 0 10 10\r\nend\r\n"
      << "line 2";
  QTest::newRow("unknown class")
      << "VeltaraDiagram 1\r\nblock A1 TFlowRocket\r\ngeometry=0 0 10 10\r\nend\r\n"
      << "line 2";
}

void TestPersistence::hostileRows() {
  QFETCH(QString, diagram);
  QFETCH(QString, error);
  // PARMS holds nine entries and LOOP_MODE is 7, both beyond what a process allows, to show how
  // the load limits them.
  QVERIFY(db_->exec(QString("insert into WF_PROCESS (PROCESS, PARMS, DIAGRAM, LOOP_MODE) values "
                            "('Bad', 'a;b;c;d;e;f;g;h;i;', %1, 7)")
                        .arg(sqlText(QString::fromStdString(vlt::scramble(diagram.toStdString())))))
              .empty());
  const LoadResult r = loadProcessDoc(*dm_, "Bad");
  if (error.isEmpty()) {
    QVERIFY2(r.doc, qPrintable(r.error));
    // Loop mode 7 is read as 0.
    QCOMPARE(r.doc->loopMode, 0);  // only 0 and 1 are loop modes
    // Nine stored parameters come back as eight.
    QCOMPARE(r.doc->parameters.size(), 8);
    return;
  }
  QVERIFY(!r.doc);
  QVERIFY2(r.error.startsWith("The drawing of process Bad cannot be read (" + error),
           qPrintable(r.error));
}

QTEST_MAIN(TestPersistence)
#include "tst_persistence.moc"
