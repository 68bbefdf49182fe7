// TfrmSaveAs, "Save": asks for the name of a process to save. Letters and digits only;
// "Save" is the default button and enabled while the name is not empty; a name in use
// asks before it is taken. GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"

class QLineEdit;
class QPushButton;

namespace vlt::admin {

class TfrmSaveAs : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog.
  TfrmSaveAs(TdmAdmin& dm, const QString& name, QWidget* parent = nullptr);
  QString name() const;

  QLineEdit* edtName;
  QPushButton *btnSave, *btnCancel;

 private:
  void trySave();
  TdmAdmin& dm_;
};

}  // namespace vlt::admin
