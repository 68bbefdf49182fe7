// Process persistence: a designer's process as plain data (ProcessDoc), written to the
// five process tables as a whole in one transaction, and read back. Every statement goes
// through the SQL runner, which reports a failure and goes on; a save always ends its
// transaction. GUI thread only (the runner may show a message box).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "data/admindm.h"
#include "designer/nodelist.h"

namespace vlt::admin {

inline constexpr int kParameterRows = 8;

struct TMetric {
  QString description, from, to, hours, node;
  bool operator==(const TMetric&) const = default;
};

// Everything a save writes and a load fills.
struct ProcessDoc {
  QString description;
  int loopMode = 0;        // 0 Poll, 1 Wait
  QStringList parameters;  // the "Description" cells of the parameter rows 1..8
  QList<TMetric> metrics;  // the metrics grid's data rows
  QList<TThisNode> nodes;  // the node list
  std::string diagram;     // the drawing's text form (CR LF lines)
};

// PARMS: every non-empty parameter followed by ";".
QString parmsText(const QStringList& parameters);
// The parameter rows of a PARMS text (at most eight; a rest after the last ";" dropped).
QStringList parametersFromParms(const QString& parms);

// Why the doc cannot be saved ("Hours of metric 2 must be a whole number from 1 to
// 999."), or nullopt. Checked before anything is written.
std::optional<QString> checkSavable(const ProcessDoc& doc);

// Replaces process `name` in all five tables: the process row (DIAGRAM scrambled), the
// sequence list built from the drawing, one row per node with a NODE, its binds, and the
// metrics with a description. Returns the sequence list written. The caller checks
// checkSavable() first; an unreadable drawing writes no links.
QList<TNodeSequence> saveProcessDoc(TdmAdmin& dm, const QString& name, const ProcessDoc& doc);

struct LoadResult {
  std::optional<ProcessDoc> doc;  // nullopt: `error` says why
  QString error;
};

// Reads process `name`: "Process no longer exists in the database." when it has no row;
// a stored drawing that does not read back is refused with the reader's message. The node
// list gets one record per block in block order, filled from its WF_PROCESS_NODE row or
// with the defaults of its block class.
LoadResult loadProcessDoc(TdmAdmin& dm, const QString& name);

}  // namespace vlt::admin
