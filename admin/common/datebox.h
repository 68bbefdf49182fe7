// DateBox: a date box that may also be empty (for "no date"). Delete or Backspace
// empties it; the calendar or typing gives it a date again. GUI thread only.
#pragma once

#include <QDateEdit>
#include <optional>

namespace vlt::admin {

class DateBox : public QDateEdit {
  Q_OBJECT
 public:
  explicit DateBox(QWidget* parent = nullptr);

  std::optional<QDate> value() const;
  void setValue(std::optional<QDate> date);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace vlt::admin
