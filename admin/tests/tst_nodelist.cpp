// The node list without windows or database: naming of new blocks, VAL texts and their
// reading back, bind lists, and the sequence list a drawing gives.
#include <QtTest>

#include "designer/nodelist.h"
#include "designer/persistence.h"

using namespace vlt::admin;
using diagram::BlockKind;

namespace {

// Blocks named in `names` (all of `kind`), then lines "A>B" from link point 2 of A to
// link point 0 of B, in the order given.
diagram::Diagram drawing(const QStringList& names, const QStringList& links,
                         BlockKind kind = BlockKind::Action) {
  diagram::Diagram d;
  double y = 0;
  for (const QString& n : names) {
    diagram::Block b;
    b.name = n.toStdString();
    b.kind = kind;
    // Each block sits 80 below the one before, the first at y 80, so list order is also
    // top-to-bottom order.
    b.y = (y += 80);
    // A refused block or line stops the whole run through qFatal rather than failing one row.
    if (!d.addBlock(b)) qFatal("bad block");
  }
  int k = 0;
  for (const QString& link : links) {
    diagram::Line l;
    // Lines are named FlowLine1, FlowLine2 and so on in the order of links, since ++k runs before
    // the number is written.
    l.name = "FlowLine" + std::to_string(++k);
    // For "A>B", section('>', 0, 0) gives "A" and section('>', 1, 1) gives "B"; the source is link
    // point 2 and the target link point 0, the end with the arrow head.
    l.source = {link.section('>', 0, 0).toStdString(), 2, diagram::ArrowHead::None};
    l.target = {link.section('>', 1, 1).toStdString(), 0, diagram::ArrowHead::SolidArrow};
    if (!d.addLine(l)) qFatal("bad line");
  }
  return d;
}

QStringList pairs(const QList<TNodeSequence>& seq) {
  QStringList out;
  // A row whose next node is empty reads as "End>".
  for (const TNodeSequence& r : seq) out << r.NODE + ">" + r.NEXT_NODE;
  return out;
}

// Both ends are included: numbered("Decision", 2, 12) gives the eleven names Decision2 to
// Decision12, and from greater than to gives an empty list.
QStringList numbered(const QString& prefix, int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << prefix + QString::number(i);
  return out;
}

}  // namespace

// Each slot named x_data fills the table of rows that the slot x reads back with QFETCH, one run
// per row.
class TestNodeList : public QObject {
  Q_OBJECT
 private slots:
  void naming_data();
  void naming();
  void types();
  void val_data();
  void val();
  void sequence_data();
  void sequence();
  void parms_data();
  void parms();
  void binds();
  void hours_data();
  void hours();
};

void TestNodeList::naming_data() {
  QTest::addColumn<QString>("provisional");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QStringList>("others");
  QTest::addColumn<QString>("expected");
  // Kinds travel through the table as int and are turned back into BlockKind in naming().
  const int decision = int(BlockKind::Decision);
  QTest::newRow("empty drawing") << "FlowDecisionBlock1" << decision << QStringList()
                                 << "Decision1";
  QTest::newRow("second") << "FlowDecisionBlock1" << decision << QStringList{"Decision1"}
                          << "Decision2";
  QTest::newRow("after a delete: Decision1 again")
      << "FlowDecisionBlock1" << decision << QStringList{"Decision2"} << "Decision1";
  // Decision1 itself is free here, yet the expected Decision13 shows it counts as taken while
  // Decision10 to Decision12 exist; Decision2 to Decision12 are taken outright.
  QTest::newRow("Decision1 inside Decision10..12")
      << "FlowDecisionBlock1" << decision << numbered("Decision", 2, 12) << "Decision13";
  // An Action block takes the type name Email, so Decision1 and SQL1 do not stand in its way.
  QTest::newRow("other kinds do not count") << "FlowActionBlock1" << int(BlockKind::Action)
                                            << QStringList{"Decision1", "SQL1"} << "Email1";
  QTest::newRow("data block is SQL")
      << "FlowDataBlock1" << int(BlockKind::Data) << QStringList{"SQL1"} << "SQL2";
  // The existing file1 differs only in case and does not block File1, so the name test is
  // case-sensitive.
  QTest::newRow("case counts in the test")
      << "FlowInputBlock1" << int(BlockKind::Input) << QStringList{"file1"} << "File1";
  // A List block is named after the type SubProcess; the provisional name among the others changes
  // nothing.
  QTest::newRow("the new block's own name is no hindrance")
      << "FlowListBlock1" << int(BlockKind::List) << QStringList{"FlowListBlock1"} << "SubProcess1";
}

void TestNodeList::naming() {
  QFETCH(QString, provisional);
  QFETCH(int, kind);
  QFETCH(QStringList, others);
  QFETCH(QString, expected);
  QCOMPARE(nodeName(provisional, BlockKind(kind), others), expected);
}

void TestNodeList::types() {
  // Entry k is the type name of BlockKind(k), so the list follows the enum's order and needs one
  // entry for each kind below kBlockKindCount.
  const QStringList expected{"Decision",   "Email",  "File", "Message",
                             "SubProcess", "Script", "SQL",  "WebService"};
  for (int k = 0; k < diagram::kBlockKindCount; ++k) {
    QCOMPARE(nodeTypeOf(BlockKind(k)), expected[k]);
    QCOMPARE(blockKindOf(expected[k]), std::optional<BlockKind>(BlockKind(k)));
  }
  // The lookup is case-sensitive: "sql" finds no kind although "SQL" does.
  QCOMPARE(blockKindOf("sql"), std::nullopt);
  const TThisNode n = newNode("Script1", BlockKind::Terminal);
  QCOMPARE(n.NODE_TYPE, QString("Script"));
  // A new node starts with the flags S, A and N, the values the save writes as ASYNC_OR_SYNC,
  // CREATE_OR_APPEND and END_PROCESS.
  QCOMPARE(n.ASYNC_OR_SYNC + n.CREATE_OR_APPEND + n.END_PROCESS, QString("SAN"));
}

// For Decision and SubProcess, VAL splits into a head before the colon and entries each ended by
// ';'; other types keep the whole VAL as head. The last column is what buildVal writes from the
// parsed node.
void TestNodeList::val_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QString>("val");
  QTest::addColumn<QString>("head");
  QTest::addColumn<QStringList>("lists");
  QTest::addColumn<QString>("written");  // the VAL saved again
  QTest::newRow("decision") << "Decision"
                            << "parameter.4 (Status):Email1=Y;SQL2=N;"
                            << "parameter.4 (Status)" << QStringList{"Email1=Y", "SQL2=N"}
                            << "parameter.4 (Status):Email1=Y;SQL2=N;";
  // B=2 has no closing ';' and is dropped, so writing back gives "t:A=1;".
  QTest::newRow("decision, rest dropped") << "Decision"
                                          << "t:A=1;B=2"
                                          << "t" << QStringList{"A=1"} << "t:A=1;";
  // Without a colon the whole text is the head, and buildVal still adds the colon: "t" comes back
  // as "t:".
  QTest::newRow("decision without colon") << "Decision"
                                          << "t"
                                          << "t" << QStringList() << "t:";
  QTest::newRow("subprocess") << "SubProcess"
                              << "Child:Emp=EmpId;Amt=\"100\";"
                              << "Child" << QStringList{"Emp=EmpId", "Amt=\"100\""}
                              << "Child:Emp=EmpId;Amt=\"100\";";
  // Email and SQL texts are not split, so their colons and semicolons survive unchanged.
  QTest::newRow("email keeps colons") << "Email"
                                      << "3:a@x;b@x;"
                                      << "3:a@x;b@x;" << QStringList() << "3:a@x;b@x;";
  QTest::newRow("sql keeps everything")
      << "SQL"
      << "select ':a;' from T"
      << "select ':a;' from T" << QStringList() << "select ':a;' from T";
}

void TestNodeList::val() {
  QFETCH(QString, type);
  QFETCH(QString, val);
  QFETCH(QString, head);
  QFETCH(QStringList, lists);
  QFETCH(QString, written);
  TThisNode n;
  n.NODE_TYPE = type;
  parseVal(n, val);
  QCOMPARE(n.valHead, head);
  // SubProcess entries go to subMap, every other type's to paths; only the list the type fills is
  // compared.
  QCOMPARE(type == "SubProcess" ? n.subMap : n.paths, lists);
  QCOMPARE(buildVal(n), written);
}

// Each expected row is NODE>NEXT_NODE; a block with no outgoing line gets a row with an empty next
// node, as "End>" does.
void TestNodeList::sequence_data() {
  QTest::addColumn<QStringList>("blocks");
  QTest::addColumn<QStringList>("links");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("empty") << QStringList() << QStringList() << QStringList();
  QTest::newRow("one block") << QStringList{"A"} << QStringList() << QStringList{"A>"};
  QTest::newRow("decision, two branches, one end")
      << QStringList{"Start", "Decision", "A", "B", "End"}
      << QStringList{"Start>Decision", "Decision>A", "Decision>B", "A>End", "B>End"}
      << QStringList{"Start>Decision", "Decision>A", "Decision>B", "A>End", "B>End", "End>"};
  // Every block here has an outgoing line, so no row with an empty next node appears.
  QTest::newRow("loop back") << QStringList{"Start", "A", "B"}
                             << QStringList{"Start>A", "A>B", "B>A"}
                             << QStringList{"Start>A", "A>B", "B>A"};
  // Twelve blocks in a chain, but the expected list stops at B9>B10 followed by "B10>": the tenth
  // block is written with no next node and B11 and B12 do not appear.
  QStringList chain = numbered("B", 1, 12), links, rows;
  for (int i = 1; i < 12; ++i) links << QString("B%1>B%2").arg(i).arg(i + 1);
  for (int i = 1; i <= 9; ++i) rows << QString("B%1>B%2").arg(i).arg(i + 1);
  QTest::newRow("chain of twelve") << chain << links << (rows << "B10>");
  // Lone is first in the list and has no lines; it still gets a row, "Lone>", ahead of S>E.
  QTest::newRow("free-standing first block starts")
      << QStringList{"Lone", "S", "E"} << QStringList{"S>E"} << QStringList{"Lone>", "S>E", "E>"};
  // A block reached again in a later pass does not hide the links of the blocks after it.
  QTest::newRow("rejoin keeps later links")
      << QStringList{"S", "A", "B", "C", "D"} << QStringList{"S>A", "S>B", "A>B", "B>C", "C>D"}
      << QStringList{"S>A", "S>B", "A>B", "B>C", "C>D", "D>"};
  // Two lines from S to E give one row, not two.
  QTest::newRow("two lines to one block: one link")
      << QStringList{"S", "E"} << QStringList{"S>E", "S>E"} << QStringList{"S>E", "E>"};
}

void TestNodeList::sequence() {
  QFETCH(QStringList, blocks);
  QFETCH(QStringList, links);
  QFETCH(QStringList, expected);
  QCOMPARE(pairs(buildSequence(drawing(blocks, links))), expected);
}

void TestNodeList::parms_data() {
  QTest::addColumn<QString>("parms");
  QTest::addColumn<QStringList>("rows");
  // parametersFromParms keeps only entries ended by ';' and at most eight: "EmpId;Amount" gives
  // EmpId alone and ten entries give a to h.
  QTest::newRow("with final ;") << "EmpId;Amount;" << QStringList{"EmpId", "Amount"};
  QTest::newRow("without final ;") << "EmpId;Amount" << QStringList{"EmpId"};
  QTest::newRow("empty") << "" << QStringList();
  QTest::newRow("more than eight")
      << "a;b;c;d;e;f;g;h;i;j;" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
}

void TestNodeList::parms() {
  QFETCH(QString, parms);
  QFETCH(QStringList, rows);
  QCOMPARE(parametersFromParms(parms), rows);
  // parmsText writes each entry followed by ';' and skips empty ones: the appended "" adds
  // nothing, and a list holding only "" gives an empty string.
  QCOMPARE(parmsText(rows + QStringList{""}), rows.isEmpty() ? QString() : rows.join(';') + ';');
}

void TestNodeList::binds() {
  // The result is sorted by whole text: ":10=p" comes before ":1=q" because '0' sorts below '=',
  // and ":A" before ":b" because 'A' sorts below 'b'. The expected list keeps :A=y and has no
  // :a=z.
  QCOMPARE(normalizeBinds({":b=x", ":A=y", ":a=z", ":10=p", ":1=q"}),
           QStringList({":10=p", ":1=q", ":A=y", ":b=x"}));
}

// Hours must be a whole number from 1 to 999; empty text, 0, 1000, decimals, signs and letters are
// refused.
void TestNodeList::hours_data() {
  QTest::addColumn<QString>("hours");
  QTest::addColumn<bool>("ok");
  QTest::newRow("1") << "1" << true;
  QTest::newRow("999") << "999" << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("0") << "0" << false;
  QTest::newRow("1000") << "1000" << false;
  QTest::newRow("1.5") << "1.5" << false;
  QTest::newRow("-2") << "-2" << false;
  QTest::newRow("x") << "x" << false;
}

void TestNodeList::hours() {
  QFETCH(QString, hours);
  QFETCH(bool, ok);
  ProcessDoc doc;
  // The second metric, with every other field empty, is not checked: its hours "junk" never makes
  // the document unsavable, so the first row alone decides.
  doc.metrics = {{"Reply", "A", "B", hours, "C"}, {"", "", "", "junk", ""}};
  // checkSavable gives no value when the document can be saved and a reason otherwise.
  QCOMPARE(!checkSavable(doc).has_value(), ok);
}

QTEST_MAIN(TestNodeList)
#include "tst_nodelist.moc"
