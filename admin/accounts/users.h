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

  QListWidget* ListBox2;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
  DateBox* cxDateEdit1;
  QLabel* Label8;
  QLabel* Label9;
  QListWidget* CheckListBox1;
  QPushButton *btnAdd, *btnDelete, *btnSave, *btnCancel;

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
  bool changed_ = false;
  bool filling_ = false;
};

}  // namespace vlt::admin
