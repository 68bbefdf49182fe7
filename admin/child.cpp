/*
 * Builds the process window as a white panel with a disabled, centred note, tracks the
 * unsaved-changes mark with a change signal, and sends Save and close through the data module and
 * its messenger.
 */
#include "child.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vlt::admin {

TfrmChild::TfrmChild(TdmAdmin& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmChild"));
  // An accepted close also deletes the widget.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setMinimumSize(320, 200);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("(empty drawing)"));
  note->setAlignment(Qt::AlignCenter);
  note->setEnabled(false);
  layout->addWidget(note);
}

void TfrmChild::setModified(bool on) {
  // Emits only on a real change, so repeated calls with the same value stay silent.
  if (modified_ == on) return;
  modified_ = on;
  emit modifiedChanged(on);
}

void TfrmChild::save() {
  // Clearing the mark first emits modifiedChanged(false) before the row is written.
  setModified(false);
  saveProcessHeader(dm_, processName(), header_);
  emit saved(processName());
}

void TfrmChild::closeEvent(QCloseEvent* event) {
  if (modified_) {
    switch (dm_.messenger().ask(this, QStringLiteral("Do you want to save the changes?"),
                                MsgKind::Information, MsgButtons::YesNoCancel)) {
      case MsgAnswer::Yes:
        save();
        break;
      case MsgAnswer::No:
        break;
      // Cancel, or the box closed without a button, which the messenger reports as Cancel;
      // ignoring the event keeps the window open.
      default:
        event->ignore();
        return;
    }
  }
  event->accept();
}

}  // namespace vlt::admin
