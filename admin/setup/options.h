// TfrmOptions, "Options": the administrator e-mail template (SYSTEM/EMAIL_ID) and the
// delete confirmations (OPTIONS/DELETECONFIRM). "OK" stores both and sets the data
// module's delete-confirmation flag at once; "Cancel" stores nothing. GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vlt::admin {

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog. Shows the stored settings.
  explicit TfrmOptions(TdmAdmin& dm, QWidget* parent = nullptr);

  QComboBox* cboxAdminEmail;  // shows EMAIL_NAME, keeps EMAIL_ID
  QCheckBox* cboxDeleteConfirm;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // The chosen template's EMAIL_ID; "" when none is chosen.
  QString chosenEmailId() const;

 public slots:
  void accept() override;

 private:
  TdmAdmin& dm_;
};

}  // namespace vlt::admin
