/*
 * Builds the Options dialog: the e-mail combo shows each template's name and keeps its EMAIL_ID as
 * item data, and the stored SYSTEM/EMAIL_ID picks the current entry. Templates come from the data
 * module's cached dataset when it is open, so the list follows the editor's copy, and from a query
 * on WF_EMAIL_HDR otherwise. Nothing is written until accept, which stores both settings and
 * copies the checkbox into the data module's deleteConfirm flag before closing.
 */
#include "setup/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounts/rights.h"
#include "data/statements.h"
#include "procs.h"
#include "schema.h"

namespace vlt::admin {
namespace {

// EMAIL_ID and EMAIL_NAME of every template: from the templates' dataset while it is
// open (it is the editor's copy), else from the table.
QList<QStringList> templates(TdmAdmin& dm) {
  CachedDataset& cds = dm.cdsWF_EMAIL_HDR;
  const int id = cds.fieldIndex("EMAIL_ID"), name = cds.fieldIndex("EMAIL_NAME");
  // A closed dataset, or one lacking either column (a negative index), falls back to the table.
  if (!cds.active() || id < 0 || name < 0)
    return queryRows(dm, "select EMAIL_ID, EMAIL_NAME from WF_EMAIL_HDR");
  QList<QStringList> out;
  for (int r = 0; r < cds.rowCount(); ++r)
    out << QStringList{QString::fromStdString(cds.value(r, id).value_or("")),
                       QString::fromStdString(cds.value(r, name).value_or(""))};
  return out;
}

}  // namespace

TfrmOptions::TfrmOptions(TdmAdmin& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  using namespace schema;
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));
  cboxAdminEmail = new QComboBox;
  cboxAdminEmail->setObjectName(QStringLiteral("cboxAdminEmail"));
  cboxAdminEmail->setToolTip(QStringLiteral(
      "In the event of a routing problem, this email will be sent to the system administrator"));
  cboxAdminEmail->setMinimumContentsLength(24);
  cboxDeleteConfirm = new QCheckBox(QStringLiteral("Delete confirmations"));
  cboxDeleteConfirm->setObjectName(QStringLiteral("cboxDeleteConfirm"));
  cboxDeleteConfirm->setChecked(true);
  btnOK = new QPushButton(QStringLiteral("OK"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Cancel is the default button, so Enter closes without storing anything.
  btnCancel->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::accept);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmOptions::reject);

  auto* general = new QGroupBox(QStringLiteral("General "));
  auto* form = new QFormLayout(general);
  form->addRow(QStringLiteral("Administrator Email"), cboxAdminEmail);
  form->addRow(QString(), cboxDeleteConfirm);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(general);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The first, empty entry stands for "no template".
  cboxAdminEmail->addItem(QString(), QString());
  for (const QStringList& t : templates(dm_)) cboxAdminEmail->addItem(t.value(1), t.value(0));
  const QString stored = QString::fromStdString(readSetting(dm_, kSystem, kEmailId));
  // findData gives -1 when the stored id matches no template, including the "0" that accept writes
  // for none, and max turns that into the blank first entry. Example: stored "1" with templates 1
  // and 2 selects index 1.
  cboxAdminEmail->setCurrentIndex(std::max(0, cboxAdminEmail->findData(stored)));
  cboxDeleteConfirm->setChecked(
      boolSetting(QString::fromStdString(readSetting(dm_, kOptions, kDeleteConfirm))));
}

QString TfrmOptions::chosenEmailId() const { return cboxAdminEmail->currentData().toString(); }

void TfrmOptions::accept() {
  using namespace schema;
  const QString id = chosenEmailId();
  // An empty choice is stored as "0"; the checkbox below is stored as "-1" when on and "0" when
  // off.
  writeSetting(dm_, kSystem, kEmailId, id.isEmpty() ? "0" : id.toStdString());
  const bool confirm = cboxDeleteConfirm->isChecked();
  writeSetting(dm_, kOptions, kDeleteConfirm, confirm ? "-1" : "0");
  // Set here so the running session follows the new choice without reading the setting again.
  dm_.deleteConfirm = confirm;
  QDialog::accept();
}

}  // namespace vlt::admin
