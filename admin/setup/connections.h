// TfrmConnections, "Connections": the set-up wizard while nobody is signed on (six pages:
// the new repository, the corporate database, the first user, the mail server, the
// engine folder, done) and the settings editor of the corporate database and the mail
// server once someone is. The steps themselves live in connectionsetup.h. GUI thread.
#pragma once

#include <QDialog>

#include "data/admindm.h"
#include "setup/connectionsetup.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeView;

namespace vlt::admin {

class TfrmConnections : public QDialog {
  Q_OBJECT
 public:
  // `dm` must outlive the dialog. `signedOn` chooses the settings editor. The engine files
  // are copied from `programDirectory` (empty: the folder of the running program).
  TfrmConnections(TdmAdmin& dm, bool signedOn, QWidget* parent = nullptr,
                  const QString& programDirectory = {});
  ~TfrmConnections() override;

  // The profile the wizard wrote (the workflow database name); "" before OK.
  QString profileName() const { return written_; }
  SetupPage page() const { return wizard_.page(); }

 public slots:
  void accept() override;
  void next();
  void back();
  void sendTest();

 private:
  QWidget* workflowPage();
  QWidget* corporatePage();
  QWidget* securityPage();
  QWidget* emailPage();
  QWidget* enginePage();
  QWidget* donePage();
  void showPage();
  void useDemo(bool on);
  void sameAsWorkflow(bool on);
  bool nextFromWorkflow();
  bool nextFromCorporate();
  bool nextFromSecurity();
  MailServerSettings mailSettings() const;
  void fillStored();
  // The agent's installation and start once the profile names the repository.
  bool installAgent();

  TdmAdmin& dm_;
  const bool signedOn_;
  QString programDirectory_;
  SetupWizard wizard_;
  QString written_;

  QLabel* heading_;  // the page's caption, since the wizard hides the tabs
  QTabBar* tabs_;
  QStackedWidget* pages_;
  // The fields of one database: the workflow and the corporate page have one set each.
  struct DatabaseFields {
    QComboBox* type;
    QLineEdit *host, *name, *user, *password;
    ConnectionValues values() const;
    void setValues(const ConnectionValues& v);
    void setEnabled(bool on);
    // The type is chosen and every text is filled (the first gap turns red).
    bool checkFilled() const;
  };
  // Makes the fields, object names ending in `suffix`, and lays them out in a form.
  static QFormLayout* databaseForm(DatabaseFields& f, const char* suffix);

  DatabaseFields workflow_;
  QCheckBox* useDemo_;
  DatabaseFields corporate_;
  QCheckBox* same_;
  // Security
  QLineEdit *adminUser_, *adminPassword_, *adminName_, *adminEmail_, *adminPhone_;
  // Email
  QLineEdit *mailServer_, *mailPort_, *defaultEmail_, *testAddress_, *mailUser_, *mailPassword_,
      *mailCaFile_;
  QComboBox* mailTls_;
  QPushButton* testButton_;
  // Engine
  QLineEdit* engineFolder_;
  QTreeView* folders_;
  QFileSystemModel* folderModel_;
  QCheckBox* installService_;
  // Done
  QLabel* doneLabel_;
  QProgressBar* progress_;

  QPushButton *okButton_, *cancelButton_, *nextButton_, *backButton_;
};

}  // namespace vlt::admin
