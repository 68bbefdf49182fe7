// The check lists of the account windows (a user's roles, a role's functions): items
// are names, ticked or not. GUI thread only.
#pragma once

#include <QStringList>

class QListWidget;

namespace vlt::admin {

// The names of the ticked items, in list order.
QStringList ticked(const QListWidget* list);

// Ticks exactly the items named in `names` (case-sensitive) and clears the others.
void tickOnly(QListWidget* list, const QStringList& names);

}  // namespace vlt::admin
