// Small helpers for the administrator's statements on the data module's general query:
// parameters ":1", ":2", ... bound from QVariants (a null QVariant binds NULL, integers
// bind as integers, anything else as text), run through the SQL runner, which reports a
// failure and lets the caller go on with an empty result. GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "dm.h"

namespace vlt::admin {

// Runs a statement that returns no rows.
void execStatement(Tdm& dm, const char* sql, const QList<QVariant>& params = {});

// Runs a query; every row's values as texts (NULL as a null QString, date-times as
// "YYYY-MM-DD HH:MM:SS").
QList<QStringList> queryRows(Tdm& dm, const char* sql, const QList<QVariant>& params = {});

// The first column of every row.
QStringList queryColumn(Tdm& dm, const char* sql, const QList<QVariant>& params = {});

}  // namespace vlt::admin
