/*
 * Asks for a process name made of letters and digits, up to 90 characters. The dialog accepts only
 * after processExists has found the name free or the user has agreed to overwrite.
 */
#include "designer/saveas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "frame/processes.h"

namespace vlt::admin {

TfrmSaveAs::TfrmSaveAs(TdmAdmin& dm, const QString& name, QWidget* parent)
    : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmSaveAs"));
  setWindowTitle(QStringLiteral("Save"));
  edtName = new QLineEdit;
  // The name becomes a catalog entry and the key of five tables: letters and digits.
  edtName->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]*")), edtName));
  edtName->setMaxLength(90);
  btnSave = new QPushButton(QStringLiteral("Save"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  btnSave->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Enter a name for this new process:")));
  layout->addWidget(edtName);
  layout->addLayout(buttons);
  connect(edtName, &QLineEdit::textChanged, this,
          [this](const QString& t) { btnSave->setEnabled(!t.isEmpty()); });
  connect(btnSave, &QPushButton::clicked, this, &TfrmSaveAs::trySave);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A caption that is not a valid name (none made by the program) starts empty.
  QString start = name;
  int pos = 0;
  // A caption such as "New Process" is not Acceptable, so the field starts empty and Save starts
  // disabled.
  if (edtName->validator()->validate(start, pos) != QValidator::Acceptable) start.clear();
  edtName->setText(start);
  btnSave->setEnabled(!start.isEmpty());
}

QString TfrmSaveAs::name() const { return edtName->text(); }

void TfrmSaveAs::trySave() {
  if (name().isEmpty()) return;
  if (!processExists(dm_, name()) ||
      dm_.messenger().confirm(
          this, QStringLiteral("A process of this name already exists.  Overwrite?"))) {
    accept();
    return;
  }
  // Focus goes back to the name box so another name can be typed.
  edtName->setFocus();
}

}  // namespace vlt::admin
