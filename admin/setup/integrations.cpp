/*
 * Builds the Integrations dialog. The constructor creates the fields, fills them from
 * readIntegrationSettings and wires the buttons and a five-second timer; if the read fails it
 * stops early and keeps the message in loadError_, which exec() shows instead of the dialog. On
 * show, refreshStatus runs once and the timer repeats it, querying the owned service control for
 * profile_. accept() gathers the fields through settings(), runs the test statement on the
 * corporate database and writes only when that succeeds. Start and stop report failures in a
 * message box.
 */
#include "setup/integrations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vlt::admin {
namespace {

// Sets the accessible name a screen reader speaks; the visible label is made separately with
// buddyLabel.
QLineEdit* textField(const char* objectName, const char* accessibleName) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(objectName));
  e->setAccessibleName(QString::fromLatin1(accessibleName));
  return e;
}

// Used for the service state and the "minute(s)." suffix, both of which change at run time.
QLabel* boldLabel(const QString& text, const char* objectName) {
  auto* l = new QLabel(text);
  l->setObjectName(QString::fromLatin1(objectName));
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// A label tied to its field, so a screen reader names the field by it.
QLabel* buddyLabel(const QString& text, QWidget* field) {
  auto* l = new QLabel(text);
  l->setBuddy(field);
  return l;
}

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfrmIntegrations::TfrmIntegrations(TdmAdmin& dm, std::unique_ptr<platform::ServiceControl> control,
                                   const QString& profile, QWidget* parent)
    : QDialog(parent), dm_(dm), control_(std::move(control)), profile_(profile.toStdString()) {
  setObjectName(QStringLiteral("frmIntegrations"));
  setWindowTitle(QStringLiteral("Integrations"));

  // Stays "Unavailable" until the first successful query; a failed query leaves whatever text it
  // last held.
  statusLabel_ = boldLabel(QStringLiteral("Unavailable"), "lblServiceStatus");
  statusLabel_->setAccessibleName(QStringLiteral("Status of Veltara Agent service"));
  statusMessage_ = new QLabel;
  statusMessage_->setObjectName(QStringLiteral("lblServiceMessage"));
  statusMessage_->setAccessibleName(QStringLiteral("Service message"));
  // Dark red and hidden until a query fails; refreshStatus hides it again after the next success.
  statusMessage_->setStyleSheet(QStringLiteral("color: #b00000;"));
  statusMessage_->setWordWrap(true);
  statusMessage_->hide();

  pollMinutes_ = new QSpinBox;
  pollMinutes_->setObjectName(QStringLiteral("edtPoleMins"));
  // The constructor clamps the stored interval into this range, so a stored 0 shows as 1 and 1500
  // as 999.
  pollMinutes_->setRange(1, 999);
  pollMinutes_->setValue(1);
  pollMinutes_->setAccessibleName(QStringLiteral("Run the polling logic every, minutes"));
  minutesLabel_ = boldLabel(QStringLiteral("minute(s)."), "Label3");
  maxEngines_ = new QSpinBox;
  maxEngines_->setObjectName(QStringLiteral("edtMaxEngines"));
  // The read already caps the stored value at 1000 and replaces a missing or non-positive one with
  // 4.
  maxEngines_->setRange(1, 1000);
  maxEngines_->setAccessibleName(QStringLiteral("Engines running at once, at most"));

  tableName_ = textField("edtTableName", "Table Name");
  processItem_ = textField("edtProcess", "Engine Parameter #1 (Process)");
  instanceItem_ = textField("edtInstance", "Engine Parameter #2 (Instance)");
  customItem_ = textField("edtCustom", "Engine Parameter #3 (Custom)");
  popHost_ = textField("edtHostName", "Host Name");
  popAccount_ = textField("edtAccountName", "Account Name");
  popPassword_ = textField("edtPassword", "Password");
  // Hides the typed characters; the field holds the password unscrambled by the read.
  popPassword_->setEchoMode(QLineEdit::Password);
  popTls_ = new QComboBox;
  popTls_->setObjectName(QStringLiteral("edtPopTls"));
  popTls_->setAccessibleName(QStringLiteral("TLS"));
  // Item text is what the user sees, item data the stored value; the constructor finds the stored
  // value by its data and settings() writes the data back.
  popTls_->addItem(QStringLiteral("Never"), QStringLiteral("OFF"));
  popTls_->addItem(QStringLiteral("When the server offers it"), QStringLiteral("TRY"));
  popTls_->addItem(QStringLiteral("Required"), QStringLiteral("ON"));
  popCaFile_ = textField("edtPopCaFile", "Certificate Authority File");
  popCaFile_->setPlaceholderText(QStringLiteral("(the system's certificates)"));
  replySenderCheck_ =
      new QCheckBox(QStringLiteral("Accept replies only from addresses the e-mails went to"));
  replySenderCheck_->setObjectName(QStringLiteral("chkReplySenderCheck"));

  okButton_ = new QPushButton(QStringLiteral("OK"));
  okButton_->setObjectName(QStringLiteral("btnOK"));
  // With Cancel as default and OK never auto-default, Enter in a field cancels rather than running
  // the test and saving.
  okButton_->setAutoDefault(false);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
  cancelButton_->setObjectName(QStringLiteral("btnCancel"));
  cancelButton_->setDefault(true);
  startButton_ = new QPushButton(QStringLiteral("Start Service"));
  startButton_->setObjectName(QStringLiteral("Button1"));
  stopButton_ = new QPushButton(QStringLiteral("Stop Service"));
  stopButton_->setObjectName(QStringLiteral("Button2"));
  for (QPushButton* b : {startButton_, stopButton_}) {
    // Without auto-default, focusing these buttons cannot make them the default and take Enter
    // away from Cancel.
    b->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    b->setAutoDefault(false);
  }
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  // The timer starts in showEvent, not here, so no query runs before the dialog appears, and none
  // at all when exec() returns early after a failed read.
  timer_->setInterval(5000);

  // Status and interval.
  auto* status = new QHBoxLayout;
  status->addWidget(new QLabel(QStringLiteral("Status of Veltara Agent service:")));
  status->addWidget(statusLabel_);
  status->addStretch();
  status->addWidget(startButton_);
  status->addWidget(stopButton_);
  auto* poll = new QHBoxLayout;
  poll->addWidget(buddyLabel(QStringLiteral("Run the polling logic (below) every"), pollMinutes_));
  poll->addWidget(pollMinutes_);
  poll->addWidget(minutesLabel_);
  poll->addStretch();
  auto* engines = new QHBoxLayout;
  engines->addWidget(buddyLabel(QStringLiteral("Run at most"), maxEngines_));
  engines->addWidget(maxEngines_);
  engines->addWidget(new QLabel(QStringLiteral("engines at once.")));
  engines->addStretch();

  // A grid, so that the three items line up with the table name and their notes.
  auto* tablePage = new QWidget;
  auto* tableGrid = new QGridLayout(tablePage);
  tableGrid->addWidget(buddyLabel(QStringLiteral("Table Name"), tableName_), 0, 0);
  tableGrid->addWidget(tableName_, 0, 1);
  // One row per engine parameter: label in column 0, field in column 1, note in column 2, rows 1
  // to 3 below the table name in row 0.
  const struct {
    const char* label;
    QLineEdit* field;
    const char* note;
  } items[] = {{"Engine Parameter #1", processItem_, "(Process)"},
               {"Engine Parameter #2", instanceItem_, "(Instance)"},
               {"Engine Parameter #3", customItem_, "(Custom)"}};
  for (int row = 1; row <= 3; ++row) {
    const auto& item = items[row - 1];
    tableGrid->addWidget(buddyLabel(QString::fromLatin1(item.label), item.field), row, 0);
    tableGrid->addWidget(item.field, row, 1);
    tableGrid->addWidget(new QLabel(QString::fromLatin1(item.note)), row, 2);
  }
  // Row 4 takes the spare height, keeping the four rows at the top of the tab.
  tableGrid->setRowStretch(4, 1);
  auto* mailPage = new QWidget;
  auto* mailForm = new QFormLayout(mailPage);
  mailForm->addRow(buddyLabel(QStringLiteral("Host Name"), popHost_), popHost_);
  mailForm->addRow(buddyLabel(QStringLiteral("Account Name"), popAccount_), popAccount_);
  mailForm->addRow(buddyLabel(QStringLiteral("Password"), popPassword_), popPassword_);
  mailForm->addRow(buddyLabel(QStringLiteral("TLS"), popTls_), popTls_);
  mailForm->addRow(buddyLabel(QStringLiteral("Certificate Authority File"), popCaFile_),
                   popCaFile_);
  // An empty label puts the check box in the field column, lined up with the fields above it.
  mailForm->addRow(QString(), replySenderCheck_);
  auto* tabs = new QTabWidget;
  tabs->setObjectName(QStringLiteral("PageControl1"));
  tabs->setAccessibleName(QStringLiteral("Integrations"));
  tabs->addTab(tablePage, QStringLiteral("Table Integration"));
  tabs->addTab(mailPage, QStringLiteral("Email Integration"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(status);
  layout->addWidget(statusMessage_);
  layout->addLayout(poll);
  layout->addLayout(engines);
  layout->addWidget(tabs);
  layout->addLayout(buttons);
  // The table name field is at least 24 'm' widths wide; with SetFixedSize the dialog takes its
  // layout's size and cannot be resized.
  tableName_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('m')) * 24);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Keeps the suffix in step with the spin box: 1 gives "minute.", any other value "minutes.".
  connect(pollMinutes_, &QSpinBox::valueChanged, this,
          [this](int v) { minutesLabel_->setText(QString::fromLatin1(minutesText(v))); });
  connect(okButton_, &QPushButton::clicked, this, &TfrmIntegrations::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &TfrmIntegrations::reject);
  connect(startButton_, &QPushButton::clicked, this, &TfrmIntegrations::startService);
  connect(stopButton_, &QPushButton::clicked, this, &TfrmIntegrations::stopService);
  connect(timer_, &QTimer::timeout, this, &TfrmIntegrations::refreshStatus);

  // The read fails only on a non-integer interval; the fields then keep their initial values, but
  // exec() returns Rejected without showing them.
  IntegrationSettings s;
  if (Status read = readIntegrationSettings(dm_, &s); !read.ok()) {
    loadError_ = qs(read.message());
    return;
  }
  // Clamped here as well, so even a stored interval outside 1 to 999 shows in range.
  pollMinutes_->setValue(std::clamp(s.pollMinutes, 1, 999));
  minutesLabel_->setText(QString::fromLatin1(minutesText(pollMinutes_->value())));
  maxEngines_->setValue(s.maxEngines);
  tableName_->setText(qs(s.table));
  processItem_->setText(qs(s.process));
  instanceItem_->setText(qs(s.instance));
  customItem_->setText(qs(s.custom));
  popHost_->setText(qs(s.popHost));
  popAccount_->setText(qs(s.popAccount));
  popPassword_->setText(qs(s.popPassword));
  // findData gives -1 for a stored value that is not OFF, TRY or ON, for example "SSL"; the max
  // then shows "Never". The read has already upper-cased it, so "try" finds "TRY".
  popTls_->setCurrentIndex(std::max(0, popTls_->findData(qs(s.popTls))));
  popCaFile_->setText(qs(s.popCaFile));
  replySenderCheck_->setChecked(s.replySenderCheck);
}

TfrmIntegrations::~TfrmIntegrations() = default;

// The error goes to the parent, since this dialog is never shown.
int TfrmIntegrations::exec() {
  if (!loadError_.isEmpty()) {
    dm_.messenger().show(parentWidget(), loadError_, MsgKind::Error);
    return Rejected;
  }
  return QDialog::exec();
}

// popTls comes from the item data, so it is always OFF, TRY or ON, whatever was stored before.
IntegrationSettings TfrmIntegrations::settings() const {
  IntegrationSettings s;
  s.pollMinutes = pollMinutes_->value();
  s.table = tableName_->text().toStdString();
  s.process = processItem_->text().toStdString();
  s.instance = instanceItem_->text().toStdString();
  s.custom = customItem_->text().toStdString();
  s.popHost = popHost_->text().toStdString();
  s.popAccount = popAccount_->text().toStdString();
  s.popPassword = popPassword_->text().toStdString();
  s.maxEngines = maxEngines_->value();
  s.replySenderCheck = replySenderCheck_->isChecked();
  s.popTls = popTls_->currentData().toString().toStdString();
  s.popCaFile = popCaFile_->text().toStdString();
  return s;
}

// When the test fails the error box appears and the dialog stays open with its values; nothing is
// written until the test passes.
void TfrmIntegrations::accept() {
  const IntegrationSettings s = settings();
  if (Status tested = testIntegrationTable(dm_, s); !tested.ok()) {
    dm_.messenger().show(this, qs(tested.message()), MsgKind::Error);
    return;
  }
  writeIntegrationSettings(dm_, s);
  QDialog::accept();
}

// Queries at once, so the state is not five seconds late, then starts the periodic refresh.
void TfrmIntegrations::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  refreshStatus();
  timer_->start();
}

// The state is zero-initialised and read only when the query reports success.
void TfrmIntegrations::refreshStatus() {
  platform::ServiceState state{};
  const Status s = control_->query(profile_, &state);
  if (!s.ok()) {
    // Shown beside the state rather than in a box: a box every five seconds would pile
    // up while the first is still open.
    statusMessage_->setText(qs(s.message()));
    statusMessage_->show();
    return;
  }
  statusMessage_->hide();
  statusLabel_->setText(
      QString::fromUtf8(platform::serviceStateText(state).data(),
                        static_cast<int>(platform::serviceStateText(state).size())));
}

// Only a failure is reported here; the status label changes at the next refresh, within five
// seconds while the timer runs.
void TfrmIntegrations::startService() {
  if (Status s = control_->start(profile_); !s.ok())
    dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
}

// As with start, the new state shows at the next refresh, not at once.
void TfrmIntegrations::stopService() {
  if (Status s = control_->stop(profile_); !s.ok())
    dm_.messenger().show(this, qs(s.message()), MsgKind::Error);
}

}  // namespace vlt::admin
