/*
 * Reads and sets the tick states of a list widget's items by their text, walking every item in
 * index order.
 */
#include "common/checklist.h"

#include <QListWidget>

namespace vlt::admin {

QStringList ticked(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
  return out;
}

void tickOnly(QListWidget* list, const QStringList& names) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked
                                                                       : Qt::Unchecked);
}

}  // namespace vlt::admin
