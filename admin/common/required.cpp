#include "common/required.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vlt::admin {
namespace {

QString fieldText(const QWidget* field) {
  if (auto* e = qobject_cast<const QLineEdit*>(field)) return e->text();
  if (auto* m = qobject_cast<const QPlainTextEdit*>(field)) return m->toPlainText();
  if (auto* c = qobject_cast<const QComboBox*>(field)) return c->currentText();
  return {};
}

}  // namespace

void clearRequiredMark(QWidget* field) { field->setStyleSheet(QString()); }

bool checkRequired(QWidget* field) {
  if (!fieldText(field).trimmed().isEmpty()) {
    clearRequiredMark(field);
    return true;
  }
  field->setStyleSheet(QStringLiteral("background: #ff8080;"));
  field->setFocus();
  return false;
}

bool checkRequired(std::initializer_list<QWidget*> fields) {
  for (QWidget* f : fields)
    if (!checkRequired(f)) return false;
  return true;
}

}  // namespace vlt::admin
