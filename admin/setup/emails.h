// TfrmEmails, "Emails": the e-mail templates (WF_EMAIL_HDR) on the data module's cached
// dataset, in the browse and edit cycle of CdsEditor. A new template is "text/plain"; the
// template named as the administrator e-mail (SYSTEM/EMAIL_ID) cannot be deleted.
// GUI thread only.
#pragma once

#include "setup/cdseditor.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace vlt::admin {

class TfrmEmails : public CdsEditor {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog; its templates' dataset is open from the sign-on.
  explicit TfrmEmails(TdmAdmin& dm, QWidget* parent = nullptr);

 protected:
  QString deleteRefusal(int row) override;
  void newRecord() override;

 private:
  QLineEdit *edtEmailId, *edtEmailName, *edtEmailSubject;
  QPlainTextEdit* memoEmailBody;
  QComboBox* cboxEmailType;
};

}  // namespace vlt::admin
