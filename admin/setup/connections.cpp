/*
 * Builds and drives a dialog that works in one of two modes: a first set-up that walks through six
 * pages while nobody is signed on, or an editor for the stored corporate database and mail server
 * settings. The constructor builds every page up front into a stacked widget paired with a tab
 * bar. In wizard mode the tabs are hidden. A SetupWizard object then decides the current page and
 * which of Back, Next and OK are enabled, while next() checks the page being left and may open
 * connections on dm_. accept() then runs the set-up steps in a fixed order and keeps the dialog
 * open at the first failure.
 */
#include "setup/connections.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/required.h"
#include "installscript.h"
#include "process.h"
#include "schema.h"

namespace vlt::admin {
namespace {

// The order here is the order of the list items. The chosen text is what values() returns and what
// installScriptPath receives, and setValues looks entries up by this exact text.
const char* const kVendors[] = {"DB2", "MySQL", "Oracle", "SQL Server"};
// Shown at first on the "Email" page, to be replaced by the company's own address.
constexpr const char* kPlaceholderReplyTo = "workflow@example.com";

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Reads the edit's current text, converted from QString to a UTF-8 std::string.
std::string ss(const QLineEdit* e) { return e->text().toStdString(); }

// A maxLength of zero or less leaves the QLineEdit's default limit in place, as for the host and
// database name.
QLineEdit* field(const char* objectName, const char* accessibleName, int maxLength = 0) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(objectName));
  e->setAccessibleName(QString::fromLatin1(accessibleName));
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

QLineEdit* passwordField(const char* objectName, const char* accessibleName, int maxLength = 0) {
  QLineEdit* e = field(objectName, accessibleName, maxLength);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// The index is set to -1 so that no vendor starts out chosen; checkChosen then refuses the list
// until the user picks one.
QComboBox* vendorList(const char* objectName, const char* accessibleName) {
  auto* c = new QComboBox;
  c->setObjectName(QString::fromLatin1(objectName));
  c->setAccessibleName(QString::fromLatin1(accessibleName));
  for (const char* v : kVendors) c->addItem(QString::fromLatin1(v));
  c->setCurrentIndex(-1);
  return c;
}

void lettersAndDigits(QLineEdit* e) {
  // The validator is parented to the edit, so it is deleted with it. The pattern accepts the empty
  // text, so emptiness is left to checkRequired; any character outside A-Z, a-z and 0-9 cannot be
  // typed.
  e->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]*")), e));
}

// The required-field check for a list: nothing chosen turns it red and gives it the focus.
bool checkChosen(QComboBox* list) {
  // Clearing the style sheet on success removes the red left behind by an earlier failed check.
  if (list->currentIndex() >= 0) {
    list->setStyleSheet(QString());
    return true;
  }
  list->setStyleSheet(QStringLiteral("QComboBox { background: #ff8080; }"));
  list->setFocus();
  return false;
}

void addRow(QFormLayout* form, const QString& label, QWidget* w) {
  auto* l = new QLabel(label);
  // The buddy ties the label to its field, so focus can pass from the label's mnemonic to the
  // field.
  l->setBuddy(w);
  form->addRow(l, w);
}

// A page: its intro text on top, then its fields; the space left over goes below them
// unless the body takes it.
QWidget* pageWith(const QString& intro, QLayout* body, bool bodyStretches = false) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  if (!intro.isEmpty()) {
    auto* text = new QLabel(intro);
    text->setWordWrap(true);
    v->addWidget(text);
  }
  // A stretching body gets factor 1 and takes the spare height, as the engine page's folder tree
  // does; otherwise the stretch added below keeps the fields at the top.
  v->addLayout(body, bodyStretches ? 1 : 0);
  if (!bodyStretches) v->addStretch();
  return w;
}

// The hourglass from here to the end of the scope.
struct WaitCursor {
  // Override cursors stack, so each constructor must be paired with this destructor's restore.
  // Running it on scope exit keeps the pairing on every early return in accept() and sendTest().
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TfrmConnections::TfrmConnections(TdmAdmin& dm, bool signedOn, QWidget* parent,
                                 const QString& programDirectory)
    : QDialog(parent),
      dm_(dm),
      signedOn_(signedOn),
      programDirectory_(programDirectory.isEmpty() ? qs(platform::ownDirectory())
                                                   : programDirectory) {
  // programDirectory_ has already been resolved in the initializer list, before enginePage() reads
  // it to select a folder in the tree.
  setObjectName(QStringLiteral("frmConnections"));
  setWindowTitle(QStringLiteral("Connections"));
  heading_ = new QLabel;
  heading_->setObjectName(QStringLiteral("lblPage"));
  QFont big = heading_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.25);
  heading_->setFont(big);
  tabs_ = new QTabBar;
  tabs_->setObjectName(QStringLiteral("PageControl1"));
  tabs_->setAccessibleName(QStringLiteral("Pages"));
  pages_ = new QStackedWidget;
  const QString captions[] = {QStringLiteral("Workflow"), QStringLiteral("Corporate"),
                              QStringLiteral("Security"), QStringLiteral("Email"),
                              QStringLiteral("Engine"),   QStringLiteral("Done")};
  // The order must match both captions and the SetupPage values, because showPage uses the page's
  // integer value as the index into the stack and the tab bar alike.
  QWidget* const made[] = {workflowPage(), corporatePage(), securityPage(),
                           emailPage(),    enginePage(),    donePage()};
  for (int i = 0; i < 6; ++i) {
    tabs_->addTab(captions[i]);
    pages_->addWidget(made[i]);
  }

  okButton_ = new QPushButton(QStringLiteral("OK"));
  okButton_->setObjectName(QStringLiteral("btnOK"));
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
  cancelButton_->setObjectName(QStringLiteral("btnCancel"));
  nextButton_ = new QPushButton(QStringLiteral("Next >"));
  nextButton_->setObjectName(QStringLiteral("btnNext"));
  backButton_ = new QPushButton(QStringLiteral("< Back"));
  backButton_->setObjectName(QStringLiteral("btnBack"));
  for (QPushButton* b : {okButton_, cancelButton_, nextButton_, backButton_}) {
    // With auto-default off, Enter does not press whichever button has focus; showPage sets the
    // one default button instead.
    b->setAutoDefault(false);
  }
  connect(okButton_, &QPushButton::clicked, this, &TfrmConnections::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &TfrmConnections::reject);
  connect(nextButton_, &QPushButton::clicked, this, &TfrmConnections::next);
  connect(backButton_, &QPushButton::clicked, this, &TfrmConnections::back);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(backButton_);
  buttons->addWidget(nextButton_);
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(tabs_);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);
  resize(600, 460);

  // This is done here because engineFolder_ exists only once enginePage() has run above.
  engineFolder_->setText(programDirectory_);
  if (signedOn_) {
    // The settings editor: the corporate database and the mail server only.
    for (int i : {0, 2, 4, 5}) tabs_->setTabVisible(i, false);
    tabs_->setCurrentIndex(1);
    backButton_->hide();
    nextButton_->hide();
    heading_->hide();
    same_->hide();  // there is no workflow page to copy from
    // Only in editor mode does a tab click switch the page. In wizard mode the stack follows
    // wizard_ through showPage.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    pages_->setCurrentIndex(1);
    // Without an open corporate connection, OK stays disabled and the fields stay empty, since the
    // stored values are read only in that case.
    okButton_->setEnabled(dm_.CORP.connected());
    if (dm_.CORP.connected()) fillStored();
    return;
  }
  // In wizard mode heading_ stands in for the hidden tabs, and showPage sets both to the wizard's
  // first page.
  tabs_->hide();
  showPage();
  workflow_.type->setFocus();
}

TfrmConnections::~TfrmConnections() = default;

// The suffix keeps the two sets of object names apart, for example "edtDatabaseHost2" on the
// workflow page and "edtDatabaseHost" on the corporate page.
QFormLayout* TfrmConnections::databaseForm(DatabaseFields& f, const char* suffix) {
  const auto name = [suffix](const char* base) { return std::string(base) + suffix; };
  f.type = vendorList(name("edtDatabaseType").c_str(), "Database Type");
  f.host = field(name("edtDatabaseHost").c_str(), "Host");
  f.name = field(name("edtDatabaseName").c_str(), "Database Name");
  f.user = field(name("edtDatabaseUserid").c_str(), "Userid", 20);
  // A database password is the server's own and may be long: not cut at 10.
  f.password = passwordField(name("edtDatabasePassword").c_str(), "Password");
  auto* form = new QFormLayout;
  addRow(form, QStringLiteral("Database Type"), f.type);
  addRow(form, QStringLiteral("Host"), f.host);
  addRow(form, QStringLiteral("Database Name"), f.name);
  addRow(form, QStringLiteral("Userid"), f.user);
  addRow(form, QStringLiteral("Password"), f.password);
  return form;
}

ConnectionValues TfrmConnections::DatabaseFields::values() const {
  return {type->currentText().toStdString(), ss(host), ss(name), ss(user), ss(password)};
}

void TfrmConnections::DatabaseFields::setValues(const ConnectionValues& v) {
  // An empty vendor clears the choice to -1. A vendor not found in the list also gives -1 from
  // findText, so the list then shows no choice.
  type->setCurrentIndex(v.vendor.empty() ? -1 : type->findText(qs(v.vendor)));
  host->setText(qs(v.host));
  name->setText(qs(v.database));
  user->setText(qs(v.user));
  password->setText(qs(v.password));
}

void TfrmConnections::DatabaseFields::setEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{type, host, name, user, password})
    w->setEnabled(on);
}

bool TfrmConnections::DatabaseFields::checkFilled() const {
  // Because && short-circuits, the text fields are checked only once a type is chosen.
  return checkChosen(type) && checkRequired({host, name, user, password});
}

QWidget* TfrmConnections::workflowPage() {
  QFormLayout* form = databaseForm(workflow_, "2");
  useDemo_ = new QCheckBox(QStringLiteral("connect to our demo database for now"));
  useDemo_->setObjectName(QStringLiteral("chkUseDemo"));
  // QCheckBox::clicked fires on user clicks only, so filling the fields programmatically never
  // re-enters useDemo.
  connect(useDemo_, &QCheckBox::clicked, this, &TfrmConnections::useDemo);
  form->addRow(QString(), useDemo_);
  return pageWith(QStringLiteral("Enter the connection to the new workflow database. It holds the "
                                 "processes and their instances, and may lie on the server where "
                                 "your corporate database lies."),
                  form);
}

QWidget* TfrmConnections::corporatePage() {
  QFormLayout* form = databaseForm(corporate_, "");
  same_ = new QCheckBox(QStringLiteral("same as workflow database"));
  same_->setObjectName(QStringLiteral("chkSame"));
  // The copy is taken at the moment of the click; later edits on the workflow page are not
  // followed unless the box is clicked again.
  connect(same_, &QCheckBox::clicked, this, &TfrmConnections::sameAsWorkflow);
  form->addRow(QString(), same_);
  return pageWith(QStringLiteral("Enter the connection to your existing corporate database. The "
                                 "engine reads from it the values that drive your processes."),
                  form);
}

QWidget* TfrmConnections::securityPage() {
  adminUser_ = field("edtAdminUserid", "Userid", 10);
  lettersAndDigits(adminUser_);
  adminPassword_ = passwordField("edtAdminPassword", "Password", 10);
  lettersAndDigits(adminPassword_);
  adminName_ = field("edtAdminName", "Name", 30);
  adminEmail_ = field("edtAdminEmail", "Email", 50);
  adminPhone_ = field("edtAdminPhone", "Phone", 20);
  auto* form = new QFormLayout;
  addRow(form, QStringLiteral("Userid"), adminUser_);
  addRow(form, QStringLiteral("Password"), adminPassword_);
  addRow(form, QStringLiteral("Name"), adminName_);
  addRow(form, QStringLiteral("Email"), adminEmail_);
  addRow(form, QStringLiteral("Phone"), adminPhone_);
  return pageWith(QStringLiteral("Choose the administrator's user id and password, which you sign "
                                 "on with after the set-up (letters and digits, at most 10)."),
                  form);
}

QWidget* TfrmConnections::emailPage() {
  mailServer_ = field("edtEmailServer", "SMTP Server");
  mailPort_ = field("edtEmailPort", "Port", 5);
  // Digits only, at most 5 of them, with 25 as the starting port.
  mailPort_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), mailPort_));
  mailPort_->setText(QStringLiteral("25"));
  defaultEmail_ = field("edtDefaultEmail", "Default Reply To Email Address");
  defaultEmail_->setText(QString::fromLatin1(kPlaceholderReplyTo));
  mailUser_ = field("edtEmailUserid", "Log-in Name");
  // A mail password is the server's own: not cut at 10.
  mailPassword_ = passwordField("edtEmailPassword", "Log-in Password");
  mailTls_ = new QComboBox;
  mailTls_->setObjectName(QStringLiteral("edtEmailTls"));
  mailTls_->setAccessibleName(QStringLiteral("TLS"));
  // The item data (OFF, TRY, ON) is what mailSettings() stores and parseTlsMode reads; the shown
  // text is only a label.
  mailTls_->addItem(QStringLiteral("Never"), QStringLiteral("OFF"));
  mailTls_->addItem(QStringLiteral("When the server offers it"), QStringLiteral("TRY"));
  mailTls_->addItem(QStringLiteral("Required"), QStringLiteral("ON"));
  mailCaFile_ = field("edtEmailCaFile", "Certificate Authority File");
  // The placeholder is shown only while the field is empty, which is the case in which no CA file
  // is passed on.
  mailCaFile_->setPlaceholderText(QStringLiteral("(the system's certificates)"));
  testAddress_ = field("edtTestEmailAddress", "Test Email Address");
  testButton_ = new QPushButton(QStringLiteral("Test Connection"));
  testButton_->setObjectName(QStringLiteral("btnTest3"));
  testButton_->setAutoDefault(false);
  connect(testButton_, &QPushButton::clicked, this, &TfrmConnections::sendTest);
  auto* form = new QFormLayout;
  addRow(form, QStringLiteral("SMTP Server"), mailServer_);
  addRow(form, QStringLiteral("Port"), mailPort_);
  addRow(form, QStringLiteral("Default Reply To Email Address"), defaultEmail_);
  addRow(form, QStringLiteral("Log-in Name"), mailUser_);
  addRow(form, QStringLiteral("Log-in Password"), mailPassword_);
  addRow(form, QStringLiteral("TLS"), mailTls_);
  addRow(form, QStringLiteral("Certificate Authority File"), mailCaFile_);
  auto* test = new QHBoxLayout;
  test->addWidget(testAddress_, 1);
  test->addWidget(testButton_);
  auto* testLabel = new QLabel(QStringLiteral("Test Email Address"));
  testLabel->setBuddy(testAddress_);
  form->addRow(testLabel, test);
  return pageWith(
      QStringLiteral("Enter the SMTP server through which the engine sends its e-mails. "
                     "Log-in and TLS are needed only where the server asks for them."),
      form);
}

QWidget* TfrmConnections::enginePage() {
  engineFolder_ = field("Edit1", "Engine Folder");
  // Read-only, so the text changes only through a click in the folder tree or the default set by
  // the constructor.
  engineFolder_->setReadOnly(true);
  folderModel_ = new QFileSystemModel(this);
  // Lists only directories, without the "." and ".." entries.
  folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folderModel_->setRootPath(QStringLiteral("/"));
  folders_ = new QTreeView;
  folders_->setObjectName(QStringLiteral("DirectoryListBox1"));
  folders_->setAccessibleName(QStringLiteral("Folders"));
  folders_->setModel(folderModel_);
  // Keeps only column 0, the name, so the tree reads as a folder list.
  for (int c = 1; c < folderModel_->columnCount(); ++c) folders_->hideColumn(c);
  folders_->header()->hide();
  folders_->setRootIndex(folderModel_->index(QStringLiteral("/")));
  // If programDirectory_ is not found in the model, the index is invalid and nothing is selected.
  const QModelIndex here = folderModel_->index(programDirectory_);
  folders_->setCurrentIndex(here);
  folders_->scrollTo(here);
  connect(folders_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    // An invalid index falls back to programDirectory_, which leaves the engine where it is, and
    // accept() then copies nothing.
    engineFolder_->setText(index.isValid() ? folderModel_->filePath(index) : programDirectory_);
  });
  installService_ = new QCheckBox(QStringLiteral("Start engine service on this machine"));
  installService_->setObjectName(QStringLiteral("chkInstallService"));
  auto* v = new QVBoxLayout;
  auto* form = new QFormLayout;
  addRow(form, QStringLiteral("Folder"), engineFolder_);
  v->addLayout(form);
  v->addWidget(folders_, 1);
  v->addWidget(installService_);
  return pageWith(
      QStringLiteral("Choose the folder to which the engine and its files are copied, "
                     "and whether the agent service is installed on this machine. Leave "
                     "it at this program's folder to copy nothing."),
      v, true);
}

QWidget* TfrmConnections::donePage() {
  doneLabel_ = new QLabel(QStringLiteral("Click OK..."));
  doneLabel_->setObjectName(QStringLiteral("lblDone"));
  doneLabel_->setWordWrap(true);
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setAccessibleName(QStringLiteral("Progress"));
  progress_->setValue(0);
  auto* v = new QVBoxLayout;
  v->addWidget(doneLabel_);
  v->addWidget(progress_);
  // The empty intro adds no label, so the done text comes first.
  return pageWith(QString(), v);
}

void TfrmConnections::showPage() {
  // Relies on the SetupPage values matching the page order used in the constructor. For example,
  // Email maps to index 3 in both the stack and the tabs.
  const int index = static_cast<int>(wizard_.page());
  pages_->setCurrentIndex(index);
  tabs_->setCurrentIndex(index);
  heading_->setText(tabs_->tabText(index));
  backButton_->setEnabled(wizard_.backEnabled());
  nextButton_->setEnabled(wizard_.nextEnabled());
  okButton_->setEnabled(wizard_.okEnabled());
  // Exactly one of OK and Next is the default, so Enter finishes on pages where OK is enabled and
  // moves on elsewhere.
  okButton_->setDefault(wizard_.okEnabled());
  nextButton_->setDefault(!wizard_.okEnabled());
}

void TfrmConnections::useDemo(bool on) {
  // setDemo also changes the path: in demo mode, Security leads straight to Done.
  workflow_.setEnabled(!on);
  wizard_.setDemo(on);
  ConnectionValues demo;
  if (on) {
    // When the box is off, the default ConnectionValues has an empty vendor and empty texts, so
    // setValues clears the list choice and every field.
    demo = demoConnection();
    demo.vendor = "MySQL";
  }
  workflow_.setValues(demo);
}

void TfrmConnections::sameAsWorkflow(bool on) {
  corporate_.setEnabled(!on);
  // Unticking clears the corporate fields rather than restoring what was typed before.
  corporate_.setValues(on ? workflow_.values() : ConnectionValues{});
}

MailServerSettings TfrmConnections::mailSettings() const {
  // TLS is taken from the current item's data (OFF, TRY or ON), not from its label.
  return {ss(mailServer_), ss(mailPort_),     ss(defaultEmail_),
          ss(mailUser_),   ss(mailPassword_), mailTls_->currentData().toString().toStdString(),
          ss(mailCaFile_)};
}

void TfrmConnections::fillStored() {
  const ConnectionSettings s = readConnectionSettings(dm_);
  corporate_.setValues(s.corporate);
  mailServer_->setText(qs(s.mail.server));
  mailPort_->setText(qs(s.mail.port));
  defaultEmail_->setText(qs(s.mail.defaultEmail));
  mailUser_->setText(qs(s.mail.user));
  mailPassword_->setText(qs(s.mail.password));
  // Stored text is upper-cased before the lookup. "try" becomes "TRY" and selects index 1, while a
  // missing or unknown value gives -1, which std::max turns into 0, "Never".
  mailTls_->setCurrentIndex(std::max(0, mailTls_->findData(qs(s.mail.tls).toUpper())));
  mailCaFile_->setText(qs(s.mail.caFile));
}

bool TfrmConnections::nextFromWorkflow() {
  // The default reply-to address is also required at this point; it starts out holding the
  // placeholder.
  if (!workflow_.checkFilled() || !checkRequired(defaultEmail_)) return false;
  // The profile is keyed by the workflow database name, which is the same name accept() later
  // writes it under.
  if (profileDefined(ss(workflow_.name))) {
    dm_.messenger().show(this,
                         QStringLiteral("A connection with this name has already been defined."),
                         MsgKind::Warning);
    return false;
  }
  // On success dm_.VLT stays open for the later pages, where nextFromSecurity and accept() use it.
  if (Status s = openConnection(dm_.VLT, workflow_.values()); !s.ok()) {
    dm_.messenger().show(
        this, QStringLiteral("Could not connect to the Workflow Database. ") + qs(s.message()),
        MsgKind::Error);
    return false;
  }
  return true;
}

bool TfrmConnections::nextFromCorporate() {
  // The connection is tried first, and the required-field check runs only after it succeeds.
  if (Status s = openConnection(dm_.CORP, corporate_.values()); !s.ok()) {
    dm_.messenger().show(
        this, QStringLiteral("Could not connect to the Corporate Database. ") + qs(s.message()),
        MsgKind::Error);
    return false;
  }
  return corporate_.checkFilled();
}

bool TfrmConnections::nextFromSecurity() {
  if (!checkRequired({adminUser_, adminPassword_, adminName_, adminEmail_, adminPhone_}))
    return false;
  // Outside demo mode nothing more is checked here. The duplicate-user lookup runs only against
  // the demo database now open on dm_.VLT.
  if (!wizard_.demo()) return true;
  if (userExists(dm_, ss(adminUser_))) {
    dm_.messenger().show(this,
                         QStringLiteral("This userid already exists in the our demo database.  "
                                        "Please choose a different one."),
                         MsgKind::Warning);
    return false;
  }
  // The done page text is set here because, in demo mode, the wizard jumps from Security straight
  // to Done.
  doneLabel_->setText(
      QStringLiteral("Click OK to setup your demo user.  You will be able to signon with this "
                     "userid immediately."));
  return true;
}

void TfrmConnections::next() {
  bool onward = true;
  // Each case checks the page being left. Engine always passes, and Done never moves on because
  // moveOn has nowhere to go from it.
  switch (wizard_.page()) {
    case SetupPage::Workflow:
      onward = nextFromWorkflow();
      break;
    case SetupPage::Corporate:
      onward = nextFromCorporate();
      break;
    case SetupPage::Security:
      onward = nextFromSecurity();
      break;
    case SetupPage::Email:
      onward = checkRequired({mailServer_, mailPort_});
      break;
    case SetupPage::Engine:
      doneLabel_->setText(
          QStringLiteral("Click OK to complete the setup of your workflow system."));
      break;
    case SetupPage::Done:
      onward = false;
      break;
  }
  if (!onward) return;
  wizard_.moveOn();
  showPage();
}

void TfrmConnections::back() {
  // Going back needs no checks; from Done it returns to Security in demo mode and to Engine
  // otherwise.
  wizard_.moveBack();
  showPage();
}

void TfrmConnections::sendTest() {
  WaitCursor wait;
  const QString to = testAddress_->text();
  // Uses whatever the Email fields hold now, not the stored settings; an empty error string means
  // the message was sent.
  const std::string error = sendTestMessage(mailSettings(), to.toStdString());
  if (error.empty())
    dm_.messenger().show(
        this, QStringLiteral("An email was successfully sent to ") + to + QStringLiteral("."));
  else
    dm_.messenger().show(this, qs(error), MsgKind::Error);
}

bool TfrmConnections::installAgent() {
  const std::string folder = ss(engineFolder_);
  const auto control = platform::makeServiceControl();
  // The agent is run from the target folder the engine files were copied to, and the profile is
  // the workflow database name.
  if (Status s = installAndStartAgent(folder + "/vltagent", ss(workflow_.name), *control);
      !s.ok()) {
    dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
    return false;
  }
  return true;
}

void TfrmConnections::accept() {
  WaitCursor wait;
  // Demo mode and copying are possible only in the wizard; in editor mode both flags are false.
  const bool demo = !signedOn_ && wizard_.demo();
  // Both paths are cleaned before comparing, so "/opt/vlt/" and "/opt/vlt" count as the same
  // folder and nothing is copied.
  const bool elsewhere =
      QDir::cleanPath(engineFolder_->text()) != QDir::cleanPath(programDirectory_);
  const bool copyEngine = !signedOn_ && !demo && elsewhere;
  if (copyEngine) {
    if (Status s = copyEngineFiles(programDirectory_.toStdString(), ss(engineFolder_)); !s.ok()) {
      dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
      return;
    }
  }
  // Both modes need dm_.VLT connected here, since every later step writes through dm_.
  if (!dm_.VLT.connected()) {
    dm_.messenger().show(
        this, QStringLiteral("There was a problem trying to connect to the demo database."),
        MsgKind::Error);
    return;
  }
  const FirstUser user{ss(adminUser_), ss(adminPassword_), ss(adminName_), ss(adminEmail_),
                       ss(adminPhone_)};
  if (demo) {
    // The demo path only adds the user with the demo role: no script is run, no settings are
    // written, and no engine files are copied.
    if (Status s = createFirstUser(dm_, user, std::string(schema::kRoleDemoUser)); !s.ok()) {
      dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
      return;
    }
  } else {
    if (!signedOn_) {
      // The script is chosen by the workflow vendor's list text.
      const std::string script = installScriptPath(workflow_.type->currentText().toStdString());
      const Status ran = runInstallScript(dm_, script, [this](int line, int maximum) {
        // For an empty script the maximum would be -1, so it is raised to 0. Events are processed
        // without user input, so the bar repaints while no button can be pressed mid-script.
        progress_->setMaximum(std::max(0, maximum));
        progress_->setValue(line);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      });
      if (!ran.ok()) {
        dm_.messenger().show(this, qs(ran.message()), MsgKind::Error);
        return;
      }
      // Reopens the workflow connection on the updated database before the settings and the first
      // user are written through dm_.
      if (Status s = openConnection(dm_.VLT, workflow_.values()); !s.ok()) {
        dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
        return;
      }
    }
    // Reached both in editor mode and in the non-demo wizard; the corporate fields and mail fields
    // are stored together.
    writeConnectionSettings(dm_, {corporate_.values(), mailSettings()});
    if (!signedOn_) {
      if (Status s = createFirstUser(dm_, user, std::string(schema::kRoleAdministrator)); !s.ok()) {
        dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
        return;
      }
    }
  }
  if (!signedOn_) {
    // written_ is set only after the profile is written, so profileName() stays empty if this step
    // fails.
    const std::string profile = ss(workflow_.name);
    if (Status s = writeProfile(profile, workflow_.values()); !s.ok()) {
      dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
      return;
    }
    written_ = qs(profile);
    // The agent reads its profile when it starts: it is installed once the profile exists.
    if (copyEngine && installService_->isChecked() && !installAgent()) return;
  }
  // Closes the dialog only when every step above has succeeded, because each failure returns
  // early.
  QDialog::accept();
}

}  // namespace vlt::admin
