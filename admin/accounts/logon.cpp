/*
 * Builds the Connect dialog, lists the connection profiles and hands the typed credentials to
 * signOn. The result decides what happens: the dialog is accepted, the refusal label is shown, or
 * the dialog stays open after a message that signOn has already shown. When a New Connection
 * callback is given, it writes a profile, and the list is then reloaded with that profile
 * selected. fillProfiles is public and runs once from the constructor.
 */
#include "accounts/logon.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "inifile.h"
#include "procs.h"

namespace vlt::admin {

TfrmLogon::TfrmLogon(TdmAdmin& dm, SignOnTarget& target, NewConnection newConnection,
                     QWidget* parent)
    : QDialog(parent), dm_(dm), target_(target), newConnection_(std::move(newConnection)) {
  setObjectName(QStringLiteral("frmLogon"));
  setWindowTitle(QStringLiteral("Veltara - Connect"));
  edtUserid = new QLineEdit;
  edtUserid->setObjectName(QStringLiteral("edtUserid"));
  // Both fields allow ten characters, the same limit the users dialog sets on userid and password.
  edtUserid->setMaxLength(10);
  edtPassword = new QLineEdit;
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setMaxLength(10);
  edtPassword->setEchoMode(QLineEdit::Password);
  databaseList_ = new QComboBox;
  databaseList_->setObjectName(QStringLiteral("ComboBox1"));
  databaseList_->setMinimumContentsLength(20);
  lblInvalid = new QLabel(QStringLiteral("Invalid userid/password combination."));
  lblInvalid->setObjectName(QStringLiteral("lblInvalid"));
  lblInvalid->setStyleSheet(QStringLiteral("color: #b00000;"));
  lblInvalid->hide();
  lblIntro = new QLabel(QStringLiteral("Click New Connection to create a demo user account."));
  lblIntro->setObjectName(QStringLiteral("lblIntro"));
  lblIntro->setWordWrap(true);
  btnLogon = new QPushButton(QStringLiteral("Connect"));
  btnLogon->setObjectName(QStringLiteral("btnLogon"));
  btnLogon->setDefault(true);
  // Connect starts disabled; the textChanged handler below enables it only while the userid is not
  // empty.
  btnLogon->setEnabled(false);
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnNew = new QPushButton(QStringLiteral("New Connection"));
  btnNew->setObjectName(QStringLiteral("btnNew"));
  btnNew->setAutoDefault(false);
  // An empty std::function converts to false, so the button stays disabled when no handler is
  // given.
  btnNew->setEnabled(static_cast<bool>(newConnection_));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Userid"), edtUserid);
  form->addRow(QStringLiteral("Password"), edtPassword);
  form->addRow(QStringLiteral("Database"), databaseList_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnNew);
  buttons->addStretch();
  buttons->addWidget(btnLogon);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(lblInvalid);
  layout->addWidget(lblIntro);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(edtUserid, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnLogon->setEnabled(!text.isEmpty()); });
  connect(btnLogon, &QPushButton::clicked, this, &TfrmLogon::logon);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnNew, &QPushButton::clicked, this, &TfrmLogon::newConnection);
  fillProfiles();
}

void TfrmLogon::fillProfiles() {
  databaseList_->clear();
  // The intro label shows only when the profile file is missing. The list then stays empty and
  // currentText() gives an empty profile name.
  const bool haveFile = QFile::exists(QString::fromStdString(profileFilePath()));
  lblIntro->setVisible(!haveFile);
  if (!haveFile) return;
  for (const std::string& name : listProfiles())
    databaseList_->addItem(QString::fromStdString(name));
  // Selects the first profile, or none (-1) when the file holds no profiles.
  databaseList_->setCurrentIndex(databaseList_->count() > 0 ? 0 : -1);
}

void TfrmLogon::logon() {
  // Hidden first so that a refusal label from an earlier attempt does not stay up through a later
  // outcome.
  lblInvalid->hide();
  switch (signOn(dm_, target_, databaseList_->currentText(), edtUserid->text(), edtPassword->text(),
                 this)) {
    case SignOnResult::Ok:
      accept();
      break;
    case SignOnResult::Invalid:
      lblInvalid->show();
      break;
    // signOn has already shown its message in these two cases, so the dialog simply stays open.
    case SignOnResult::ConnectFailed:
    case SignOnResult::NotSetUp:
      break;
  }
}

void TfrmLogon::newConnection() {
  if (!newConnection_) return;
  const std::optional<QString> written = newConnection_(this);
  // The handler answers nullopt while someone is signed on: the list then stays.
  if (!written) return;
  fillProfiles();
  // findText returns -1 when the written name is not in the reloaded list, which leaves no profile
  // selected.
  databaseList_->setCurrentIndex(databaseList_->findText(*written));
}

}  // namespace vlt::admin
