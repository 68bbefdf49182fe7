// TfrmIntegrations, "Integrations": the agent's settings (integrationsettings.h) and the
// agent service of the signed-on profile, its state shown on opening and every five
// seconds, started and stopped through the service control. "OK" saves only after the
// test statement has run on the corporate database; Enter cancels. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "data/admindm.h"
#include "servicecontrol.h"
#include "setup/integrationsettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace vlt::admin {

class TfrmIntegrations : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog; `profile` names the agent service (the profile signed
  // on with). Reads the settings; a stored interval that is no integer makes exec()
  // show the conversion error and return Rejected without showing the dialog.
  TfrmIntegrations(TdmAdmin& dm, std::unique_ptr<platform::ServiceControl> control,
                   const QString& profile, QWidget* parent = nullptr);
  ~TfrmIntegrations() override;

  int exec() override;
  // The values as the fields hold them.
  IntegrationSettings settings() const;

 public slots:
  void accept() override;
  // Queries the service and shows its state, or the failure beside it.
  void refreshStatus();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void startService();
  void stopService();

  TdmAdmin& dm_;
  std::unique_ptr<platform::ServiceControl> control_;
  std::string profile_;
  QString loadError_;

  QLabel* statusLabel_;
  QLabel* statusMessage_;
  QSpinBox* pollMinutes_;
  QLabel* minutesLabel_;
  QSpinBox* maxEngines_;
  QLineEdit *tableName_, *processItem_, *instanceItem_, *customItem_;
  QLineEdit *popHost_, *popAccount_, *popPassword_, *popCaFile_;
  QComboBox* popTls_;
  QCheckBox* replySenderCheck_;
  QPushButton *okButton_, *cancelButton_, *startButton_, *stopButton_;
  QTimer* timer_;
};

}  // namespace vlt::admin
