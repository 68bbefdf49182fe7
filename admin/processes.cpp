/*
 * Runs the catalog's whole-process statements through the shared statement helpers. Delete, rename
 * and header save each run one fixed statement per process table (WF_PROCESS, _SEQ, _NODE, _BIND,
 * _METRIC), between "start transaction" and "commit". Load and save pass the DIAGRAM text through
 * unscramble and scramble, so the column holds only the scrambled form.
 */
#include "processes.h"

#include "statements.h"
#include "uEncrypt.h"

namespace vlt::admin {
namespace {

// Each statement binds the process name as :1. They run in this order.
constexpr const char* kDeletes[] = {"delete from WF_PROCESS where PROCESS = :1",
                                    "delete from WF_PROCESS_SEQ where PROCESS = :1",
                                    "delete from WF_PROCESS_NODE where PROCESS = :1",
                                    "delete from WF_PROCESS_BIND where PROCESS = :1",
                                    "delete from WF_PROCESS_METRIC where PROCESS = :1"};

// :1 is the new name and :2 the old, matching the {newName, oldName} that renameProcess passes.
constexpr const char* kRenames[] = {"update WF_PROCESS set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_SEQ set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_NODE set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_BIND set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_METRIC set PROCESS = :1 where PROCESS = :2"};

}  // namespace

QStringList processNames(TdmAdmin& dm) {
  // Sorted here without regard to case: {"beta", "Alpha", "alpha2"} becomes Alpha, alpha2, beta.
  QStringList names = queryColumn(dm, "select PROCESS from WF_PROCESS");
  names.sort(Qt::CaseInsensitive);
  return names;
}

bool processExists(TdmAdmin& dm, const QString& name) {
  // Any returned value counts as existing.
  return !queryColumn(dm, "select PROCESS from WF_PROCESS where PROCESS = :1", {name}).isEmpty();
}

void deleteProcess(TdmAdmin& dm, const QString& name) {
  execStatement(dm, "start transaction");
  for (const char* sql : kDeletes) execStatement(dm, sql, {name});
  execStatement(dm, "commit");
}

bool renameProcess(TdmAdmin& dm, const QString& oldName, const QString& newName) {
  // Checked before the transaction, so a taken name runs nothing. Renaming "A" to "A" returns
  // false. A missing oldName is not checked: its updates run and match no rows.
  if (processExists(dm, newName)) return false;
  execStatement(dm, "start transaction");
  for (const char* sql : kRenames) execStatement(dm, sql, {newName, oldName});
  execStatement(dm, "commit");
  return true;
}

std::optional<ProcessHeader> loadProcessHeader(TdmAdmin& dm, const QString& name) {
  const QList<QStringList> rows = queryRows(
      dm, "select DIAGRAM, PARMS, DESCRIPTION, LOOP_MODE from WF_PROCESS where PROCESS = :1",
      {name});
  if (rows.isEmpty()) return std::nullopt;
  // Only the first row is used. The columns arrive in select order (DIAGRAM, PARMS, DESCRIPTION,
  // LOOP_MODE) and are rearranged into the struct. A LOOP_MODE that is not a number reads as 0
  // through toInt.
  const QStringList& r = rows.first();
  return ProcessHeader{r[1], r[2], QString::fromStdString(unscramble(r[0].toStdString())),
                       r[3].toInt()};
}

void saveProcessHeader(TdmAdmin& dm, const QString& name, const ProcessHeader& header) {
  execStatement(dm, "start transaction");
  // The same deletes as deleteProcess, so only the WF_PROCESS row is written back; the other four
  // tables are left empty for this name.
  for (const char* sql : kDeletes) execStatement(dm, sql, {name});
  execStatement(dm,
                "insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, DIAGRAM, START_NODE, "
                "LOOP_MODE) values (:1,:2,:3,:4,:5,:6)",
                {name, header.parms, header.description,
                 QString::fromStdString(scramble(header.diagram.toStdString())), QString(""),
                 header.loopMode});
  execStatement(dm, "commit");
}

}  // namespace vlt::admin
