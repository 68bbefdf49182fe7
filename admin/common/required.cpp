/*
 * Marks empty line edits red through a style sheet and gives filled ones their normal colour.
 */
#include "common/required.h"

#include <QLineEdit>

namespace vlt::admin {

void clearRequiredMark(QLineEdit* field) { field->setStyleSheet(QString()); }

bool checkRequired(QLineEdit* field) {
  // Whitespace-only text counts as empty.
  if (!field->text().trimmed().isEmpty()) {
    clearRequiredMark(field);
    return true;
  }
  field->setStyleSheet(QStringLiteral("QLineEdit { background: #ff8080; }"));
  field->setFocus();
  return false;
}

bool checkRequired(std::initializer_list<QLineEdit*> fields) {
  // Later fields keep their colour and the focus stays on the empty one.
  for (QLineEdit* f : fields)
    if (!checkRequired(f)) return false;
  return true;
}

}  // namespace vlt::admin
