/*
 * Implements the messenger with Qt dialogs: ask maps the kind to a box icon and the button set to
 * standard buttons, runs the box modally and maps the pressed button back; askText wraps
 * QInputDialog; the sink turns a runner report into an error box over the active window.
 */
#include "common/messages.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace vlt::admin {

MsgAnswer BoxMessenger::ask(QWidget* parent, const QString& text, MsgKind kind,
                            MsgButtons buttons) {
  QMessageBox box(parent);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(text);
  switch (kind) {
    case MsgKind::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MsgKind::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MsgKind::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MsgKind::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
  }
  switch (buttons) {
    case MsgButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // The escape button is the answer Escape gives: No here, Cancel in the three-button box.
      box.setEscapeButton(QMessageBox::No);
      break;
    case MsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return MsgAnswer::Ok;
    case QMessageBox::Yes:
      return MsgAnswer::Yes;
    case QMessageBox::No:
      return MsgAnswer::No;
    // Any other result becomes No for a Yes/No box and Cancel otherwise, so a Yes/No caller only
    // sees Yes or No.
    default:
      return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
  }
}

std::optional<QString> BoxMessenger::askText(QWidget* parent, const QString& title,
                                             const QString& label, const QString& initial) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  // A cancelled dialog gives nullopt even when text was typed; an accepted empty line gives an
  // empty string.
  if (!ok) return std::nullopt;
  return text;
}

void MessengerSink::report(const std::string& text) {
  // With no messenger set the report is dropped; with one, the call waits until the box is closed.
  if (messenger_ != nullptr)
    messenger_->show(QApplication::activeWindow(), QString::fromStdString(text), MsgKind::Error);
}

}  // namespace vlt::admin
