// TfrmRoles, "Roles": keeps per role the functions it grants (WF_ROLE), chosen from the
// function catalogue (WF_FUNCTION). Every change is written at once (accounts.h); a
// renamed role carries its users along. GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vlt::admin {

class TfrmRoles : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog. Fills the lists from the repository.
  explicit TfrmRoles(TdmAdmin& dm, QWidget* parent = nullptr);

  bool changed() const { return changed_; }

 public slots:
  void add();
  // False when nothing was written (empty name, or a new role's name is taken).
  bool save();
  void remove();
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showRole(const QString& role);
  void setEditing(bool on);
  void setRoleFieldsEnabled(bool on);
  void markChanged();

  TdmAdmin& dm_;
  // Controls; each keeps the form's own name ("Edit1", "btnSave", ...) as its objectName.
  QListWidget* rolesList_;
  QLineEdit* nameEdit_;
  QListWidget* functionsList_;
  QPlainTextEdit* descriptionMemo_;
  QPushButton *btnAdd_, *btnDelete_, *btnSave_, *btnCancel_;
  bool changed_ = false;
  bool filling_ = false;
};

}  // namespace vlt::admin
