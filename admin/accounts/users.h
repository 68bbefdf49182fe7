// TfrmUsers, "Users": keeps the accounts of WF_USER and the roles each holds. Every change
// is written at once (accounts.h). A stored password is never shown: the field starts
// empty, and an empty field on Save keeps the stored one (a new user needs one).
// GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vlt::admin {

class DateBox;

class TfrmUsers : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog. Fills the lists from the repository.
  explicit TfrmUsers(TdmAdmin& dm, QWidget* parent = nullptr);

  bool changed() const { return changed_; }

 public slots:
  void add();
  // False when a required field is empty (nothing written).
  bool save();
  void remove();
  void cancel();
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showUser(const QString& userId);
  void clearFields();
  void setFieldsEnabled(bool on);
  void setEditing(bool on);
  void markChanged();
  // Asks before closing with unsaved changes; false keeps the dialog open.
  bool mayClose();

  TdmAdmin& dm_;
  // Controls; each keeps the form's own name ("Edit1", "btnSave", ...) as its objectName.
  QListWidget* usersList_;
  QLineEdit *userIdEdit_, *passwordEdit_, *nameEdit_, *phoneEdit_, *emailEdit_;
  DateBox* expiresBox_;
  QLabel* signOnLabel_;
  QLabel* signOnCountLabel_;
  QListWidget* rolesList_;
  QPushButton *btnAdd_, *btnDelete_, *btnSave_, *btnCancel_;
  bool changed_ = false;
  bool filling_ = false;
};

}  // namespace vlt::admin
