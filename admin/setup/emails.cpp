/*
 * Builds the e-mail template editor on CdsEditor's browse and edit cycle. The constructor makes
 * the fields, lays them out and hands CdsEditor a Setup that binds each field to a WF_EMAIL_HDR
 * column and names the grid columns, required fields and focus targets. newRecord seeds a new
 * row's content type. deleteRefusal returns why a row may not be deleted, or an empty string when
 * nothing refers to it.
 */
#include "setup/emails.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "data/statements.h"
#include "schema.h"

namespace vlt::admin {
namespace {

// Each text field gets an object name and a length cap, so a user can type at most 5 characters of
// id, 50 of name and 255 of subject.
QLineEdit* edit(const char* name, int maxLength) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  return e;
}

}  // namespace

TfrmEmails::TfrmEmails(TdmAdmin& dm, QWidget* parent) : CdsEditor(dm, dm.cdsWF_EMAIL_HDR, parent) {
  setObjectName(QStringLiteral("frmEmails"));
  setWindowTitle(QStringLiteral("Emails"));
  edtEmailId = edit("edtEmailId", 5);
  edtEmailName = edit("edtEmailName", 50);
  edtEmailName->setToolTip(QStringLiteral("Descriptive name for the email template is required"));
  edtEmailSubject = edit("edtEmailSubject", 255);
  edtEmailSubject->setAccessibleName(QStringLiteral("Subject"));
  memoEmailBody = new QPlainTextEdit;
  memoEmailBody->setObjectName(QStringLiteral("memoEmailBody"));
  // Tab moves focus out of the body instead of typing a tab character, so keyboard users can leave
  // the memo.
  memoEmailBody->setTabChangesFocus(true);
  cboxEmailType = new QComboBox;
  cboxEmailType->setObjectName(QStringLiteral("cboxEmailType"));
  // Only these two content types are offered; newRecord puts "text/plain" into each new row.
  cboxEmailType->addItems({QStringLiteral("text/plain"), QStringLiteral("text/html")});

  auto* detail = new QWidget;
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("Email &Id"), edtEmailId);
  form->addRow(QStringLiteral("Descri&ption"), edtEmailName);
  form->addRow(QStringLiteral("Email &Type"), cboxEmailType);
  auto* subject = new QGroupBox(QStringLiteral("Subject "));
  (new QVBoxLayout(subject))->addWidget(edtEmailSubject);
  auto* bodyLabel = new QLabel(QStringLiteral("&Body"));
  bodyLabel->setBuddy(memoEmailBody);
  auto* column = new QVBoxLayout(detail);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(form);
  column->addWidget(subject);
  column->addWidget(bodyLabel);
  column->addWidget(memoEmailBody, 1);

  // The combo is the one bound field not listed as required, since it always holds one of its two
  // values.
  Setup s;
  s.fields = {{edtEmailId, "EMAIL_ID"},
              {edtEmailName, "EMAIL_NAME"},
              {edtEmailSubject, "EMAIL_SUBJECT"},
              {memoEmailBody, "EMAIL_BODY"},
              {cboxEmailType, "EMAIL_CONTENT"}};
  s.grid = {{"EMAIL_ID", "Email"}, {"EMAIL_NAME", "Description", true}};
  s.required = {edtEmailId, edtEmailName, edtEmailSubject, memoEmailBody};
  s.addFocus = edtEmailId;
  s.updateFocus = edtEmailName;
  s.keyViolation = QStringLiteral("A template of the same name already exists.");
  s.gridName = QStringLiteral("Email templates");
  setUp(detail, std::move(s));
  resize(640, 560);
}

void TfrmEmails::newRecord() {
  // The default goes in by the column's index in the cached dataset, not by widget.
  dataset_.setDefault(dataset_.fieldIndex("EMAIL_CONTENT"), std::string("text/plain"));
}

// Looks for a SYSTEM row with identifier EMAIL_ID whose value equals this row's id (empty when the
// id is null); each match yields the literal "Settings". For example, if template "ADM" is named
// there, the refusal reads "...following places: Settings".
QString TfrmEmails::deleteRefusal(int row) {
  const int id = dataset_.fieldIndex("EMAIL_ID");
  const QString emailId = QString::fromStdString(dataset_.value(row, id).value_or(""));
  QStringList places = queryColumn(
      dm_, "select 'Settings' from WF_SETTINGS where SECTION = :1 and IDENTIFIER = :2 and VAL = :3",
      {QString::fromUtf8(schema::kSystem.data(), qsizetype(schema::kSystem.size())),
       QString::fromUtf8(schema::kEmailId.data(), qsizetype(schema::kEmailId.size())), emailId});
  for (QString& p : places) p = p.trimmed();
  if (places.isEmpty()) return {};
  return QStringLiteral(
             "Unable to delete this Template because it is used in the following places: ") +
         places.join(QStringLiteral(", "));
}

}  // namespace vlt::admin
