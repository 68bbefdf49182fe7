/*
 * Runs parameterised statements on the data module's shared sqlVLT query and turns result rows
 * into Qt strings. run() sets the text, binds the parameters and hands the query to the SQL runner
 * with either the execute or the open command. It walks the rows only for the open command and
 * closes the query whatever happened, so the shared query is free for the next caller. queryRows
 * and queryColumn read through run(); execStatement reads nothing.
 */
#include "data/statements.h"

#include "procs.h"

namespace vlt::admin {
namespace {

void bindAll(dbx::Query& q, const QList<QVariant>& params) {
  // Parameters are numbered from 1, so params[0] binds ":1". Only Int and LongLong bind as
  // integers; every other type goes as its text.
  for (int i = 0; i < params.size(); ++i) {
    const QVariant& v = params[i];
    if (v.isNull())
      q.bindNull(i + 1);
    else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
      q.bindInt(i + 1, v.toLongLong());
    else
      q.bindString(i + 1, v.toString().toStdString());
  }
}

// Runs `sql` with the runner's command; a failure outside the runner (binding, reading
// a row) is reported the same way.
template <class Read>
void run(Tdm& dm, const char* sql, const QList<QVariant>& params, std::string_view command,
         Read read) {
  dbx::Query& q = dm.sqlVLT;
  try {
    q.setSql(sql);
    bindAll(q, params);
    runSql(dm, q, command);
    // Rows are read only for the open command, and the loop stops at end of data or when the query
    // is not active after the run.
    if (command == kOpen)
      for (; q.active() && !q.eof(); q.next()) read(q);
  } catch (const std::exception& e) {
    // An exception is reported through the sink when one is set; without a sink the failure passes
    // silently. Either way the caller keeps whatever rows were read before it.
    if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(q.sql(), e.what()));
  }
  // Closed on success and on failure alike, because sqlVLT is shared.
  q.close();
}

}  // namespace

void execStatement(Tdm& dm, const char* sql, const QList<QVariant>& params) {
  run(dm, sql, params, kExecSQL, [](dbx::Query&) {});
}

QList<QStringList> queryRows(Tdm& dm, const char* sql, const QList<QVariant>& params) {
  QList<QStringList> rows;
  run(dm, sql, params, kOpen, [&rows](dbx::Query& q) {
    QStringList row;
    for (int i = 0; i < q.fieldCount(); ++i) {
      // NULL stays a null QString, so callers can tell it from an empty text.
      if (q.isNull(i)) {
        row << QString();
        continue;
      }
      const auto type = q.fieldType(i);
      row << QString::fromStdString(type == dbx::fldDATE || type == dbx::fldDATETIME
                                        ? q.asDateTime(i).toString()
                                        : q.asString(i));
    }
    rows << row;
  });
  return rows;
}

QStringList queryColumn(Tdm& dm, const char* sql, const QList<QVariant>& params) {
  QStringList out;
  // row.value(0) gives an empty QString for a row that has no columns.
  for (const QStringList& row : queryRows(dm, sql, params)) out << row.value(0);
  return out;
}

}  // namespace vlt::admin
