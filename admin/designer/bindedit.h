// What the bind editor decides, without its dialog: finding bind variables in a node's
// text, the grid rows of a bind list and the list they give back, the entries of the
// Parameters, Functions and Variables lists, "Add Parm", and the check of an SQL
// statement on the corporate database. Plain functions; the database ones on the GUI
// thread (the SQL runner may show a message box).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "data/admindm.h"

namespace vlt::admin {

// The bind variables of `text`: a colon and the whole run of letters, digits and "_"
// after it. Sorted ignoring case, each name once (the first met of names equal ignoring
// case).
QStringList findBindNames(const QString& text);
// The same names in order of appearance, repeats included.
QStringList bindNamesInOrder(const QString& text);

// One row of the bind grid.
struct BindRow {
  QString bind, type, reference;
  bool operator==(const BindRow&) const = default;
};
// "Bind=Type.Reference" split at the first "=" and the first "." after it; a bare name
// fills only `bind`.
BindRow bindRowOf(const QString& line);
// The editor's result: one line per row with a type, sorted ignoring case, no two names
// equal ignoring case.
QStringList bindLinesOf(const QList<BindRow>& rows);

// The grid rows that open the editor on `found` names, given the node's `current` bind
// lines: the current lines when their names are the found names position by position,
// else the found names, each with the value of a current line of the same name.
QList<BindRow> openingRows(const QStringList& current, const QStringList& found);

// " 1 (Database)", " 2 (Process)", " 3 (Instance)", then " 4 (EmpId)" … for each
// non-empty description of the parameter rows 1..8 (numbered row + 3).
QStringList parameterEntries(const QStringList& parameterRows);
// "GETMGR(:1,:2)": the trimmed id and the placeholders of its statement.
QString functionEntry(const QString& sqlId, const QString& sql);
// "SQL1-Find manager".
QString variableEntry(const QString& node, const QString& description);
// The reference after "Add Parm" puts `value` in the row's next placeholder: every
// occurrence of it in the reference; the reference unchanged when it has none.
QString addParm(const BindRow& row, const QString& value);

// The Functions and Variables lists as the repository holds them (process `process`).
QStringList functionEntries(TdmAdmin& dm);
QStringList variableEntries(TdmAdmin& dm, const QString& process);

// `sql` with every bind variable replaced by 1, as a value that cannot change where a
// quoted text, a comment or the statement ends.
QString validationStatement(const QString& sql);
// "SQL is empty.", "SQL is valid." or the server's own message. The statement is
// prepared on the corporate connection and never carried out.
QString validateStatement(TdmAdmin& dm, const QString& sql);

}  // namespace vlt::admin
