/*
 * Writes a designer process into the process tables and reads it back, with the check and the
 * PARMS conversions that both need. saveProcessDoc builds the sequence list from the drawing
 * first; then, inside one transaction, it removes the process and writes its row, its links, each
 * node with its binds, and the metrics, and sets START_NODE from the first link. loadProcessDoc
 * reads the process row and makes sure the drawing reads. It then walks the drawing's blocks and
 * looks up each one's node and bind rows, so stored rows whose names are not in the drawing are
 * not loaded. checkSavable guards the one value the save converts, a metric's hours.
 */
#include "designer/persistence.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>

#include "data/statements.h"
#include "frame/processes.h"
#include "textform.h"
#include "uEncrypt.h"

namespace vlt::admin {
namespace {

// Shows the busy cursor for the lifetime of the object (when there is a GUI).
class BusyCursor {
 public:
  BusyCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)), on_ = true;
  }
  ~BusyCursor() {
    if (on_) QGuiApplication::restoreOverrideCursor();
  }
  // Copying is refused so that one pushed cursor is never restored twice.
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  bool on_ = false;
};

bool wholeHours(const QString& text) {
  // The pattern allows one to three digits and the check then drops zero: "12" passes, "0" and
  // "000" fail, and "1000" fails the pattern.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
  return digits.match(text).hasMatch() && text.toInt() >= 1;
}

}  // namespace

QString parmsText(const QStringList& parameters) {
  QString out;
  // Empty cells are skipped, so gaps close up: {"A", "", "B"} gives "A;B;", which loads back as
  // {"A", "B"}. Cells past the eighth are ignored.
  for (int i = 0; i < parameters.size() && i < kParameterRows; ++i)
    if (!parameters[i].isEmpty()) out += parameters[i] + QLatin1Char(';');
  return out;
}

QStringList parametersFromParms(const QString& parms) {
  return terminatedItems(parms).mid(0, kParameterRows);
}

std::optional<QString> checkSavable(const ProcessDoc& doc) {
  for (int i = 0; i < doc.metrics.size(); ++i) {
    const TMetric& m = doc.metrics[i];
    // Rows without a description are skipped here just as the save skips them, so only rows that
    // get written need valid hours. The message counts rows from 1, e.g. "Hours of metric 2
    // (Approve) must be a whole number from 1 to 999."
    if (!m.description.isEmpty() && !wholeHours(m.hours))
      return QStringLiteral("Hours of metric %1 (%2) must be a whole number from 1 to 999.")
          .arg(i + 1)
          .arg(m.description);
  }
  return std::nullopt;
}

QList<TNodeSequence> saveProcessDoc(TdmAdmin& dm, const QString& name, const ProcessDoc& doc) {
  BusyCursor busy;
  const diagram::ReadResult drawing = diagram::readDiagram(doc.diagram);
  // The links come from the drawing before the transaction opens; a drawing that does not read
  // gives none, which leaves START_NODE empty.
  const QList<TNodeSequence> seq =
      drawing.ok() ? buildSequence(drawing.diagram) : QList<TNodeSequence>();
  execStatement(dm, "start transaction");
  deleteProcessRows(dm, name);
  // START_NODE is written empty here and set further down from the first link once the links are
  // known.
  execStatement(dm,
                "insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, DIAGRAM, START_NODE, "
                "LOOP_MODE) values (:1,:2,:3,:4,:5,:6)",
                {name, parmsText(doc.parameters), doc.description,
                 QString::fromStdString(scramble(doc.diagram)), QString(""), doc.loopMode});
  for (const TNodeSequence& r : seq)
    execStatement(dm, "insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values (:1,:2,:3)",
                  {name, r.NODE, r.NEXT_NODE.isNull() ? QString("") : r.NEXT_NODE});
  if (!seq.isEmpty())
    execStatement(dm, "update WF_PROCESS set START_NODE = :1 where PROCESS = :2",
                  {seq.first().NODE, name});
  for (const TThisNode& n : doc.nodes) {
    // A block deleted in the designer keeps its record with an empty NODE; no rows are written for
    // it.
    if (n.NODE.isEmpty()) continue;
    execStatement(dm,
                  "insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE, END_PROCESS, "
                  "ASYNC_OR_SYNC, CREATE_OR_APPEND, VAL) values (:1,:2,:3,:4,:5,:6,:7,:8)",
                  {name, n.NODE, n.NODE_DESC + QString(""), n.NODE_TYPE + QString(""),
                   n.END_PROCESS, n.ASYNC_OR_SYNC, n.CREATE_OR_APPEND, buildVal(n) + QString("")});
    for (const QString& line : n.binds) {
      // The line splits at its first "=": "ID=a=b" gives BIND_ID "ID" and BIND_VAL "a=b". A line
      // without "=" becomes the whole BIND_ID with an empty value.
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      execStatement(
          dm,
          "insert into WF_PROCESS_BIND (PROCESS, NODE, BIND_ID, BIND_VAL) values "
          "(:1,:2,:3,:4)",
          {name, n.NODE, eq < 0 ? line : line.left(eq), eq < 0 ? QString("") : line.mid(eq + 1)});
    }
  }
  for (const TMetric& m : doc.metrics) {
    if (m.description.isEmpty()) continue;
    // HOURS is written as a number; checkSavable has already vetted the text, so "12" becomes 12.
    execStatement(dm,
                  "insert into WF_PROCESS_METRIC (PROCESS, FROM_NODE, TO_NODE, DESCR, HOURS, "
                  "HANDLE_NODE) values (:1,:2,:3,:4,:5,:6)",
                  {name, m.from + QString(""), m.to + QString(""), m.description, m.hours.toInt(),
                   m.node + QString("")});
  }
  execStatement(dm, "commit");
  return seq;
}

LoadResult loadProcessDoc(TdmAdmin& dm, const QString& name) {
  const QList<QStringList> rows = queryRows(
      dm, "select DIAGRAM, PARMS, DESCRIPTION, LOOP_MODE from WF_PROCESS where PROCESS = :1",
      {name});
  if (rows.isEmpty())
    return {std::nullopt, QStringLiteral("Process no longer exists in the database.")};
  const QStringList& r = rows.first();
  ProcessDoc doc;
  // Column order follows the select: DIAGRAM, PARMS, DESCRIPTION, LOOP_MODE.
  doc.diagram = unscramble(r[0].toStdString());
  // A process stored without a drawing (made outside the designer) has an empty one.
  if (doc.diagram.empty()) doc.diagram = diagram::writeDiagram(diagram::Diagram());
  diagram::ReadResult drawing = diagram::readDiagram(doc.diagram);
  if (!drawing.ok())
    return {std::nullopt, QStringLiteral("The drawing of process %1 cannot be read (%2).")
                              .arg(name, QString::fromStdString(drawing.error))};
  doc.parameters = parametersFromParms(r[1]);
  doc.description = r[2];
  // Only "1" means Wait; any other stored text loads as Poll (0).
  doc.loopMode = r[3] == QLatin1String("1") ? 1 : 0;
  for (const diagram::Block& b : drawing.diagram.blocks()) {
    // The record starts with its block class's defaults, which stay in place for a block without a
    // stored row.
    TThisNode n = newNode(QString::fromStdString(b.name), b.kind);
    const QList<QStringList> found = queryRows(
        dm,
        "select NODE_DESC, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, CREATE_OR_APPEND, VAL from "
        "WF_PROCESS_NODE where PROCESS = :1 and NODE = :2",
        {name, n.NODE});
    if (!found.isEmpty()) {
      const QStringList& f = found.first();
      n.NODE_DESC = f[0];
      n.NODE_TYPE = f[1];
      n.END_PROCESS = f[2];
      n.ASYNC_OR_SYNC = f[3];
      n.CREATE_OR_APPEND = f[4];
      parseVal(n, f[5]);
      QStringList binds;
      for (const QStringList& b2 :
           queryRows(dm,
                     "select BIND_ID, BIND_VAL from WF_PROCESS_BIND where PROCESS = :1 and "
                     "NODE = :2",
                     {name, n.NODE}))
        binds << b2[0] + QLatin1Char('=') + b2[1];
      // Stored binds are sorted and de-duplicated ignoring case, as the node list requires.
      n.binds = normalizeBinds(binds);
    }
    doc.nodes << n;
  }
  for (const QStringList& m :
       queryRows(dm,
                 "select FROM_NODE, TO_NODE, DESCR, HOURS, HANDLE_NODE from WF_PROCESS_METRIC "
                 "where PROCESS = :1",
                 {name}))
    doc.metrics << TMetric{m[2], m[0], m[1], m[3], m[4]};
  return {std::move(doc), QString()};
}

}  // namespace vlt::admin
