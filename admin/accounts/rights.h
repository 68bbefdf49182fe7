// The signed-on user's function rights and the boolean texts of the settings. Plain
// functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vlt::admin {

// The function names granted through the user's roles, in the order read, duplicates
// kept. Absent (nullopt) while nobody is signed on.
using FunctionRights = std::optional<QStringList>;

// True when `rights` holds `name`, letter case ignored; false while absent.
bool CheckFunctionRight(const FunctionRights& rights, const QString& name);

// "Access denied for function " + name + "."
QString accessDeniedText(const QString& name);

// A stored boolean text: a number is false when 0 and true otherwise; else "True" or
// "False" in any letter case. Anything else counts as on (true).
bool boolSetting(const QString& text);

}  // namespace vlt::admin
