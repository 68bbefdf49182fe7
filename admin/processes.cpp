#include "processes.h"

#include "procs.h"
#include "uEncrypt.h"

namespace vlt::admin {
namespace {

constexpr const char* kProcessTables[] = {"WF_PROCESS", "WF_PROCESS_SEQ", "WF_PROCESS_NODE",
                                          "WF_PROCESS_BIND", "WF_PROCESS_METRIC"};

// Runs one statement with text parameters through the runner.
void exec(TdmAdmin& dm, const std::string& sql, std::initializer_list<QString> texts = {}) {
  dbx::Query& q = dm.sqlVLT;
  try {
    q.setSql(sql);
    int n = 1;
    for (const QString& t : texts) q.bindString(n++, t.toStdString());
    runSql(dm, q, kExecSQL);
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
}

}  // namespace

QStringList processNames(TdmAdmin& dm) {
  QStringList names;
  dbx::Query& q = dm.sqlVLT;
  try {
    q.setSql("select PROCESS from WF_PROCESS");
    runSql(dm, q, kOpen);
    for (; q.active() && !q.eof(); q.next()) names << QString::fromStdString(q.asString(0));
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  names.sort(Qt::CaseInsensitive);
  return names;
}

bool processExists(TdmAdmin& dm, const QString& name) {
  dbx::Query& q = dm.sqlVLT;
  bool found = false;
  try {
    q.setSql("select PROCESS from WF_PROCESS where PROCESS = :1");
    q.bindString(1, name.toStdString());
    runSql(dm, q, kOpen);
    found = q.active() && !q.eof();
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return found;
}

void deleteProcess(TdmAdmin& dm, const QString& name) {
  exec(dm, "start transaction");
  for (const char* table : kProcessTables)
    exec(dm, std::string("delete from ") + table + " where PROCESS = :1", {name});
  exec(dm, "commit");
}

bool renameProcess(TdmAdmin& dm, const QString& oldName, const QString& newName) {
  if (processExists(dm, newName)) return false;
  exec(dm, "start transaction");
  for (const char* table : kProcessTables)
    exec(dm, std::string("update ") + table + " set PROCESS = :1 where PROCESS = :2",
         {newName, oldName});
  exec(dm, "commit");
  return true;
}

std::optional<ProcessHeader> loadProcessHeader(TdmAdmin& dm, const QString& name) {
  dbx::Query& q = dm.sqlVLT;
  std::optional<ProcessHeader> header;
  try {
    q.setSql("select DIAGRAM, PARMS, DESCRIPTION, LOOP_MODE from WF_PROCESS where PROCESS = :1");
    q.bindString(1, name.toStdString());
    runSql(dm, q, kOpen);
    if (q.active() && !q.eof())
      header = ProcessHeader{
          QString::fromStdString(q.asString(1)), QString::fromStdString(q.asString(2)),
          QString::fromStdString(unscramble(q.text(0))), static_cast<int>(q.asInt(3))};
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return header;
}

void saveProcessHeader(TdmAdmin& dm, const QString& name, const ProcessHeader& header) {
  exec(dm, "start transaction");
  for (const char* table : kProcessTables)
    exec(dm, std::string("delete from ") + table + " where PROCESS = :1", {name});
  dbx::Query& q = dm.sqlVLT;
  try {
    q.setSql(
        "insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, DIAGRAM, START_NODE, LOOP_MODE) "
        "values (:1,:2,:3,:4,:5,:6)");
    q.bindString(1, name.toStdString());
    q.bindString(2, header.parms.toStdString());
    q.bindString(3, header.description.toStdString());
    q.bindString(4, scramble(header.diagram.toStdString()));
    q.bindString(5, "");
    q.bindInt(6, header.loopMode);
    runSql(dm, q, kExecSQL);
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  exec(dm, "commit");
}

}  // namespace vlt::admin
