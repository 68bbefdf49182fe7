/*
 * Builds the Process Log dialog: a paged grid of instances above a node navigator and a stack of
 * three detail pages. Selecting a grid row calls instanceChanged, which reads that instance's log
 * rows into log_ and sets position_ to the first. The navigation buttons move position_ through
 * moveTo, and showRow redraws every field, the page and the buttons from log_[position_]. Send
 * mails a copy of the shown row's e-mail. HTML bodies go to a NoFetchBrowser, which answers every
 * resource request with nothing.
 */
#include "logs/processlog.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vlt::admin {
namespace {

QLineEdit* readOnlyLine(const char* objectName, const QString& accessibleName) {
  auto* e = new QLineEdit;
  e->setObjectName(QLatin1String(objectName));
  e->setReadOnly(true);
  e->setAccessibleName(accessibleName);
  return e;
}

QPlainTextEdit* readOnlyText(const char* objectName, const QString& accessibleName) {
  auto* e = new QPlainTextEdit;
  e->setObjectName(QLatin1String(objectName));
  e->setReadOnly(true);
  e->setAccessibleName(accessibleName);
  return e;
}

// The hint serves as both the tooltip and the accessible description.
QToolButton* navButton(const char* objectName, QStyle::StandardPixmap icon, const QString& hint,
                       const QString& name) {
  auto* b = new QToolButton;
  b->setObjectName(QLatin1String(objectName));
  b->setIcon(b->style()->standardIcon(icon));
  b->setToolTip(hint);
  b->setAccessibleName(name);
  b->setAccessibleDescription(hint);
  return b;
}

// A row: the label tied to its field, so that a screen reader names the field.
void addRow(QFormLayout* form, const QString& text, QWidget* field) {
  auto* label = new QLabel(text);
  label->setBuddy(field);
  form->addRow(label, field);
}

}  // namespace

NoFetchBrowser::NoFetchBrowser(QWidget* parent) : QTextBrowser(parent) {
  // Clicking a link follows it neither inside the browser nor outside.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

// Every image, style sheet or other resource the HTML asks for gets an empty answer and is counted
// in refused_.
QVariant NoFetchBrowser::loadResource(int, const QUrl&) {
  ++refused_;
  return {};
}

TfrmProcessLog::TfrmProcessLog(TdmAdmin& dm, Messenger& messenger, QWidget* parent)
    : QDialog(parent), dm_(dm), messenger_(messenger) {
  setObjectName(QStringLiteral("frmProcessLog"));
  setWindowTitle(QStringLiteral("Process Log"));
  model_ = new InstancePageModel(dm_, this);
  grid_ = new QTableView;
  grid_->setObjectName(QStringLiteral("grdInstances"));
  grid_->setAccessibleName(QStringLiteral("Process instances"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each row is six pixels taller than a line of the current font.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setMinimumSize(640, 200);
  // Only the first four columns get widths; the parameters column takes the rest through
  // setStretchLastSection.
  const int columnWidths[] = {150, 70, 60, 150};
  for (int c = 0; c < 4; ++c) grid_->setColumnWidth(c, columnWidths[c]);

  first_ = navButton("btnFirst", QStyle::SP_MediaSkipBackward,
                     QStringLiteral("Go to the First node"), QStringLiteral("First node"));
  prior_ = navButton("btnPrior", QStyle::SP_MediaSeekBackward, QStringLiteral("Prior node"),
                     QStringLiteral("Prior node"));
  next_ = navButton("btnNext", QStyle::SP_MediaSeekForward, QStringLiteral("Next node"),
                    QStringLiteral("Next node"));
  last_ = navButton("btnLast", QStyle::SP_MediaSkipForward, QStringLiteral("Go to the Last node"),
                    QStringLiteral("Last node"));
  // The targets need no bounds check here: moveTo clamps them into the log, and showRow disables
  // the buttons at either end.
  connect(first_, &QToolButton::clicked, this, [this] { moveTo(0); });
  connect(prior_, &QToolButton::clicked, this, [this] { moveTo(position_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { moveTo(position_ + 1); });
  connect(last_, &QToolButton::clicked, this,
          [this] { moveTo(static_cast<int>(log_.size()) - 1); });

  node_ = readOnlyLine("edtNode", QStringLiteral("Node"));
  nodeDesc_ = readOnlyLine("edtNodeDesc", QStringLiteral("Node description"));
  completed_ = readOnlyLine("edtCompleted", QStringLiteral("Completed"));

  template_ = readOnlyLine("edtTemplate", QStringLiteral("Template"));
  to_ = readOnlyLine("edtTo", QStringLiteral("To"));
  from_ = readOnlyLine("edtFrom", QStringLiteral("From"));
  cc_ = readOnlyLine("edtCc", QStringLiteral("Cc"));
  subject_ = readOnlyLine("edtSubject", QStringLiteral("Subject"));
  content_ = readOnlyLine("edtContent", QStringLiteral("Content type"));
  // Hidden, but showRow still fills it with each row's content type.
  content_->hide();
  plainBody_ = readOnlyText("memBody", QStringLiteral("Body"));
  htmlBody_ = new NoFetchBrowser;
  htmlBody_->setObjectName(QStringLiteral("webBody"));
  htmlBody_->setAccessibleName(QStringLiteral("Body"));
  send_ = new QPushButton(QStringLiteral("Send"));
  send_->setObjectName(QStringLiteral("btnSend"));
  send_->setToolTip(QStringLiteral("Click to send a copy of this email"));
  send_->setAccessibleDescription(send_->toolTip());
  // Stays off until showRow shows the Email page.
  send_->setEnabled(false);
  connect(send_, &QPushButton::clicked, this, &TfrmProcessLog::send);

  auto* emailPage = new QWidget;
  emailPage->setObjectName(QStringLiteral("tsEmail"));
  auto* emailForm = new QFormLayout;
  addRow(emailForm, QStringLiteral("Template"), template_);
  addRow(emailForm, QStringLiteral("To"), to_);
  addRow(emailForm, QStringLiteral("From"), from_);
  addRow(emailForm, QStringLiteral("Cc"), cc_);
  addRow(emailForm, QStringLiteral("Subject"), subject_);
  auto* emailLayout = new QVBoxLayout(emailPage);
  emailLayout->setContentsMargins(0, 0, 0, 0);
  emailLayout->addLayout(emailForm);
  emailLayout->addWidget(plainBody_);
  emailLayout->addWidget(htmlBody_);
  emailLayout->addWidget(content_);
  auto* sendRow = new QHBoxLayout;
  sendRow->addStretch();
  sendRow->addWidget(send_);
  emailLayout->addLayout(sendRow);

  statement_ = readOnlyText("memStatement", QStringLiteral("Statement"));
  results_ = readOnlyText("memResults", QStringLiteral("Results"));
  auto* sqlPage = new QWidget;
  sqlPage->setObjectName(QStringLiteral("tsSQL"));
  auto* sqlLayout = new QVBoxLayout(sqlPage);
  sqlLayout->setContentsMargins(0, 0, 0, 0);
  const std::pair<const char*, QPlainTextEdit*> sqlFields[] = {{"Statement", statement_},
                                                               {"Results", results_}};
  for (const auto& [text, field] : sqlFields) {
    auto* label = new QLabel(QLatin1String(text));
    label->setBuddy(field);
    sqlLayout->addWidget(label);
    sqlLayout->addWidget(field);
  }

  auto* naPage = new QWidget;
  naPage->setObjectName(QStringLiteral("tsNotAvailable"));
  auto* naLabel =
      new QLabel(QStringLiteral("No information was logged for this process and instance."));
  naLabel->setObjectName(QStringLiteral("lblNotAvailable"));
  auto* naLayout = new QVBoxLayout(naPage);
  naLayout->addWidget(naLabel);
  naLayout->addStretch();

  // The pages are added in the order Email, SQL, Not Available, matching DetailPage's values.
  // showRow casts the enum straight to a page index, so reordering either breaks the mapping.
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("pgDetail"));
  pages_->addWidget(emailPage);
  pages_->addWidget(sqlPage);
  pages_->addWidget(naPage);
  pages_->setMinimumHeight(320);

  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* nav = new QHBoxLayout;
  for (QToolButton* b : {first_, prior_, next_, last_}) nav->addWidget(b);
  nav->addStretch();
  auto* nodeForm = new QFormLayout;
  auto* nodeRow = new QHBoxLayout;
  nodeRow->addWidget(node_, 1);
  nodeRow->addWidget(nodeDesc_, 2);
  auto* nodeLabel = new QLabel(QStringLiteral("Node"));
  nodeLabel->setBuddy(node_);
  nodeForm->addRow(nodeLabel, nodeRow);
  addRow(nodeForm, QStringLiteral("Completed"), completed_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(nav);
  layout->addLayout(nodeForm);
  layout->addWidget(pages_, 2);
  layout->addLayout(buttons);
  resize(760, 720);

  // The latest runs: read afresh each time the window opens.
  model_->reload();
  // Connected before the first selection, so selecting row 0 runs instanceChanged. An empty grid
  // changes no current row, so instanceChanged is called directly instead: it shows the Not
  // Available page with blank fields and every button off.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TfrmProcessLog::instanceChanged);
  if (model_->rowCount() > 0) {
    selectInstance(0);
  } else {
    instanceChanged();
  }
}

void TfrmProcessLog::selectInstance(int row) {
  grid_->selectRow(row);
  // Makes the row both selected and current; currentRowChanged, which drives instanceChanged,
  // follows the current index.
  grid_->setCurrentIndex(model_->index(row, 0));
}

void TfrmProcessLog::instanceChanged() {
  // No current index gives -1, which clears the process, the instance and the log.
  const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
  process_ = row < 0 ? QString() : model_->process(row);
  instance_ = row < 0 ? QString() : model_->instance(row);
  log_ = row < 0 ? QList<LogRow>() : readInstanceLog(dm_, process_, instance_);
  // position_ is -1 exactly when log_ is empty; showRow and send rely on that.
  position_ = log_.isEmpty() ? -1 : 0;
  showRow();
}

void TfrmProcessLog::moveTo(int position) {
  if (log_.isEmpty()) return;
  // With 5 log rows, 7 becomes 4 and -1 becomes 0.
  position_ = std::clamp(position, 0, static_cast<int>(log_.size()) - 1);
  showRow();
}

void TfrmProcessLog::showRow() {
  const LogRow* row = position_ >= 0 ? &log_[position_] : nullptr;
  const bool any = row != nullptr;
  // With 3 rows at position 0, First and Prior are off and Next and Last are on; at position 2 it
  // is the reverse.
  first_->setEnabled(any && position_ > 0);
  prior_->setEnabled(any && position_ > 0);
  next_->setEnabled(any && position_ + 1 < log_.size());
  last_->setEnabled(any && position_ + 1 < log_.size());
  node_->setText(any ? row->node : QString());
  completed_->setText(any ? row->completed : QString());
  // The node table is read only for a row that names a node; otherwise NodeInfo stays empty.
  const NodeInfo info =
      any && !row->node.isEmpty() ? readNodeInfo(dm_, process_, row->node) : NodeInfo{};
  nodeDesc_->setText(info.description);
  const DetailPage page = detailPageFor(row, info);
  pages_->setCurrentIndex(static_cast<int>(page));
  // Send is enabled only while the Email page shows.
  send_->setEnabled(page == DetailPage::Email);
  // A default LogRow clears every field when there is no row, so no earlier row's values remain.
  const LogRow empty;
  const LogRow& r = any ? *row : empty;
  template_->setText(r.emailId);
  to_->setText(r.to);
  from_->setText(r.from);
  cc_->setText(r.cc);
  subject_->setText(r.subject);
  content_->setText(r.content);
  statement_->setPlainText(r.sql);
  results_->setPlainText(r.sqlResult);
  // Only one body view is filled and shown; the other is emptied and hidden.
  const bool html = isHtmlContent(r.content);
  htmlBody_->setHtml(html ? r.body : QString());
  plainBody_->setPlainText(html ? QString() : r.body);
  htmlBody_->setVisible(html);
  plainBody_->setVisible(!html);
}

void TfrmProcessLog::send() {
  // An empty log has position_ -1, and log_ must not be indexed then.
  if (position_ < 0) return;
  // The logged values themselves: a line edit would drop what it cannot show.
  const LogRow& r = log_[position_];
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The GUI thread waits through the whole SMTP exchange under a wait cursor.
  const QString error = sendLogCopy(dm_, r.to, r.cc, r.subject, r.body, r.content);
  QApplication::restoreOverrideCursor();
  // An empty result means the copy was sent, and the message names the To address. Any other text
  // is shown as an error.
  if (error.isEmpty()) {
    messenger_.show(this, QStringLiteral("A copy of the selected email was sent to ") + r.to +
                              QStringLiteral("."));
  } else {
    messenger_.show(this, error, MsgKind::Error);
  }
}

}  // namespace vlt::admin
