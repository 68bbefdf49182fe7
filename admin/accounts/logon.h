// TfrmLogon, "Veltara - Connect": picks a connection profile and signs the user on
// (signon.h). Accepted once signed on; stays open on every refusal. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "accounts/signon.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vlt::admin {

class TfrmLogon : public QDialog {
  Q_OBJECT
 public:
  // Runs the connection set-up and returns the profile it wrote; nullopt when cancelled.
  using NewConnection = std::function<std::optional<QString>(QWidget* parent)>;

  // `dm` and `target` must outlive the dialog. Without `newConnection` the "New
  // Connection" button is disabled.
  TfrmLogon(TdmAdmin& dm, SignOnTarget& target, NewConnection newConnection = {},
            QWidget* parent = nullptr);

  QLineEdit* edtUserid;
  QLineEdit* edtPassword;
  QLabel* lblInvalid;
  QLabel* lblIntro;
  QPushButton* btnLogon;
  QPushButton* btnCancel;
  QPushButton* btnNew;

  // Fills the profile list from the profile file (or shows the introduction without one).
  void fillProfiles();

 private:
  void logon();
  void newConnection();

  TdmAdmin& dm_;
  QComboBox* databaseList_;  // "ComboBox1": the profiles
  SignOnTarget& target_;
  NewConnection newConnection_;
};

}  // namespace vlt::admin
