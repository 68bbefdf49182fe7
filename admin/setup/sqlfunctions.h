// TfrmSqlFunctions, "SQL Functions": the named statements of WF_SQL_HDR that function
// binds run, on the data module's cached dataset, in the browse and edit cycle of
// CdsEditor. "Category" offers the categories in use; "Validate" has the server prepare
// the statement on the corporate connection without running it. GUI thread only.
#pragma once

#include "setup/cdseditor.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vlt::admin {

class TfrmSqlFunctions : public CdsEditor {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog; its functions' dataset is open from the sign-on.
  explicit TfrmSqlFunctions(TdmAdmin& dm, QWidget* parent = nullptr);

 public slots:
  // Shows "SQL is empty.", "SQL is valid." or the server's reason.
  void validate();

 protected:
  void shown(int row) override;
  void saved(int row) override;

 private:
  // Fills "Category" with the distinct non-empty categories stored, sorted.
  void fillCategories();

  QLineEdit *edtSQLId, *edtSQLName;
  QComboBox* cboxFunctionSource;
  QPlainTextEdit* memoSQL;
  QPushButton* btnValidate;
};

}  // namespace vlt::admin
