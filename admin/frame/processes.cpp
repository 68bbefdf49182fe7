/*
 * Runs the whole-process statements for the catalog: the sorted list of names, an existence check,
 * deletion and renaming. Deletion and renaming touch the same five tables in the same order, each
 * wrapped in its own start transaction and commit. deleteProcessRows runs the deletes with no
 * transaction of its own, for callers that already opened one.
 */
#include "frame/processes.h"

#include "data/statements.h"

namespace vlt::admin {
namespace {

constexpr const char* kDeletes[] = {"delete from WF_PROCESS where PROCESS = :1",
                                    "delete from WF_PROCESS_SEQ where PROCESS = :1",
                                    "delete from WF_PROCESS_NODE where PROCESS = :1",
                                    "delete from WF_PROCESS_BIND where PROCESS = :1",
                                    "delete from WF_PROCESS_METRIC where PROCESS = :1"};

constexpr const char* kRenames[] = {"update WF_PROCESS set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_SEQ set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_NODE set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_BIND set PROCESS = :1 where PROCESS = :2",
                                    "update WF_PROCESS_METRIC set PROCESS = :1 where PROCESS = :2"};

}  // namespace

QStringList processNames(TdmAdmin& dm) {
  QStringList names = queryColumn(dm, "select PROCESS from WF_PROCESS");
  // Letter case is ignored, so "alpha" sorts before "Beta".
  names.sort(Qt::CaseInsensitive);
  return names;
}

bool processExists(TdmAdmin& dm, const QString& name) {
  return !queryColumn(dm, "select PROCESS from WF_PROCESS where PROCESS = :1", {name}).isEmpty();
}

void deleteProcessRows(TdmAdmin& dm, const QString& name) {
  for (const char* sql : kDeletes) execStatement(dm, sql, {name});
}

void deleteProcess(TdmAdmin& dm, const QString& name) {
  execStatement(dm, "start transaction");
  deleteProcessRows(dm, name);
  execStatement(dm, "commit");
}

bool renameProcess(TdmAdmin& dm, const QString& oldName, const QString& newName) {
  // Checked before the transaction starts, so a clash runs no statement. Renaming a process to its
  // own name also returns false, since that name exists.
  if (processExists(dm, newName)) return false;
  execStatement(dm, "start transaction");
  // :1 takes the new name and :2 the old, matching each update's set and where.
  for (const char* sql : kRenames) execStatement(dm, sql, {newName, oldName});
  execStatement(dm, "commit");
  return true;
}

}  // namespace vlt::admin
