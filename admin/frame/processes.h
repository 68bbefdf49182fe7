// Statements on whole processes that the main window runs from the catalog: the list of
// process names, delete and rename. Everything goes through the SQL runner, which reports a
// failing statement and goes on. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "data/admindm.h"

namespace vlt::admin {

// Every PROCESS of WF_PROCESS, sorted by name.
QStringList processNames(TdmAdmin& dm);

// True when WF_PROCESS has a row for `name`.
bool processExists(TdmAdmin& dm, const QString& name);

// Deletes the process's rows from the five process tables in one transaction; instances
// and logs stay.
void deleteProcess(TdmAdmin& dm, const QString& name);

// Moves the rows of the five process tables from `oldName` to `newName` in one
// transaction. False (nothing run) when a process `newName` exists already.
bool renameProcess(TdmAdmin& dm, const QString& oldName, const QString& newName);

// Deletes the process's rows from the five process tables, inside the caller's
// transaction.
void deleteProcessRows(TdmAdmin& dm, const QString& name);

}  // namespace vlt::admin
