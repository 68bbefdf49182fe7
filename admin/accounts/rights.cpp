#include "accounts/rights.h"

namespace vlt::admin {

bool CheckFunctionRight(const FunctionRights& rights, const QString& name) {
  return rights && rights->contains(name, Qt::CaseInsensitive);
}

QString accessDeniedText(const QString& name) {
  return QStringLiteral("Access denied for function ") + name + QStringLiteral(".");
}

bool boolSetting(const QString& text) {
  const QString t = text.trimmed();
  bool isNumber = false;
  const double number = t.toDouble(&isNumber);
  if (isNumber) return number != 0;
  if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) return false;
  // "True", and anything that is no boolean text: asking once too often loses nothing.
  return true;
}

}  // namespace vlt::admin
