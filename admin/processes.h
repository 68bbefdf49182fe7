// Statements on whole processes that the main window runs from the catalog: the list of
// process names, delete, rename, and the store and load of a designer window while the
// designer holds no drawing yet. Everything goes through the SQL runner, which reports a
// failing statement and goes on. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "admindm.h"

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

// The process row as a designer window shows it.
struct ProcessHeader {
  QString parms, description, diagram;
  int loopMode = 0;
};

// Reads the process row; nullopt when there is none.
std::optional<ProcessHeader> loadProcessHeader(TdmAdmin& dm, const QString& name);

// Replaces the process in all five tables with `header` and no nodes, links, binds or
// metrics (the DIAGRAM text is stored scrambled).
void saveProcessHeader(TdmAdmin& dm, const QString& name, const ProcessHeader& header);

}  // namespace vlt::admin
