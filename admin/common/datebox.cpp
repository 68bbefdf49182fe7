#include "common/datebox.h"

#include <QCalendarWidget>
#include <QKeyEvent>

namespace vlt::admin {
namespace {
// The box shows nothing at its minimum, which no real date reaches.
const QDate kEmpty(1752, 9, 14);
}  // namespace

DateBox::DateBox(QWidget* parent) : QDateEdit(parent) {
  setCalendarPopup(true);
  setMinimumDate(kEmpty);
  setSpecialValueText(QStringLiteral(" "));
  setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  setValue(std::nullopt);
}

std::optional<QDate> DateBox::value() const {
  if (date() == kEmpty) return std::nullopt;
  return date();
}

void DateBox::setValue(std::optional<QDate> d) { setDate(d ? *d : kEmpty); }

void DateBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    setValue(std::nullopt);
    return;
  }
  // Typing into an empty box starts from today rather than from the empty marker.
  if (!value() && !event->text().isEmpty()) setDate(QDate::currentDate());
  QDateEdit::keyPressEvent(event);
}

}  // namespace vlt::admin

namespace vlt::admin {

void DateBox::mousePressEvent(QMouseEvent* event) {
  QDateEdit::mousePressEvent(event);
  // An empty box opens its calendar on this month, not on the empty marker's.
  if (!value() && calendarWidget())
    calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
}

}  // namespace vlt::admin
