/*
 * Builds the SQL Functions editor on CdsEditor over the data module's WF_SQL_HDR dataset. Four
 * detail widgets are bound to SQL_ID, SQL_NAME, SQL_SOURCE and SQL, all of them required, and the
 * grid lists function, description and category. The base class drives browsing and editing and
 * calls back shown when a row is displayed and saved after a row is stored. The category combo is
 * refilled from the stored categories at construction and after each save. Validate passes the
 * memo's text to validateStatement and shows the answer through the data module's messenger.
 */
#include "setup/sqlfunctions.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "data/statements.h"
#include "designer/bindedit.h"

namespace vlt::admin {
namespace {

QLineEdit* edit(const char* name, int maxLength, const char* hint) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  e->setToolTip(QString::fromLatin1(hint));
  return e;
}

}  // namespace

TfrmSqlFunctions::TfrmSqlFunctions(TdmAdmin& dm, QWidget* parent)
    : CdsEditor(dm, dm.cdsWF_SQL_HDR, parent) {
  setObjectName(QStringLiteral("frmSqlFunctions"));
  setWindowTitle(QStringLiteral("SQL Functions"));
  edtSQLId = edit("edtSQLId", 18, "A SQL statement identifier is required");
  edtSQLName = edit("edtSQLName", 50, "A descriptive name for the SQL statement");
  cboxFunctionSource = new QComboBox;
  cboxFunctionSource->setObjectName(QStringLiteral("cboxFunctionSource"));
  cboxFunctionSource->setEditable(true);
  // A typed category stays as edit text only; NoInsert keeps Enter from adding it to the list,
  // which fillCategories rebuilds from the table.
  cboxFunctionSource->setInsertPolicy(QComboBox::NoInsert);
  cboxFunctionSource->lineEdit()->setMaxLength(30);
  cboxFunctionSource->setToolTip(
      QStringLiteral("Specify a source or classification for this SQL statement"));
  memoSQL = new QPlainTextEdit;
  memoSQL->setObjectName(QStringLiteral("memoSQL"));
  memoSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoSQL->setTabChangesFocus(true);
  memoSQL->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  btnValidate = new QPushButton(QStringLiteral("Validate"));
  btnValidate->setObjectName(QStringLiteral("btnValidate"));
  // Not auto-default, so pressing Enter in the dialog does not start a validation.
  btnValidate->setAutoDefault(false);
  connect(btnValidate, &QPushButton::clicked, this, &TfrmSqlFunctions::validate);

  auto* detail = new QWidget;
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("&Function"), edtSQLId);
  form->addRow(QStringLiteral("Descri&ption"), edtSQLName);
  form->addRow(QStringLiteral("Cate&gory"), cboxFunctionSource);
  auto* sqlLabel = new QLabel(QStringLiteral("SQL &Statement"));
  sqlLabel->setBuddy(memoSQL);
  auto* column = new QVBoxLayout(detail);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(form);
  column->addWidget(sqlLabel);
  column->addWidget(memoSQL, 1);

  fillCategories();
  Setup s;
  s.fields = {{edtSQLId, "SQL_ID"},
              {edtSQLName, "SQL_NAME"},
              {cboxFunctionSource, "SQL_SOURCE"},
              {memoSQL, "SQL"}};
  s.grid = {{"SQL_ID", "Function"}, {"SQL_NAME", "Description", true}, {"SQL_SOURCE", "Category"}};
  s.required = {edtSQLId, edtSQLName, cboxFunctionSource, memoSQL};
  s.addFocus = edtSQLId;
  s.updateFocus = edtSQLId;
  s.keyViolation = QStringLiteral("A SQL Id with the same name already exists.");
  s.gridName = QStringLiteral("SQL functions");
  setUp(detail, std::move(s));
  // Inserted after setUp, once the base class has built its button column.
  buttonColumn()->insertWidget(5, btnValidate);  // after Cancel, before Close
  resize(680, 560);
}

void TfrmSqlFunctions::fillCategories() {
  // The edit text is saved first because clear() below empties it; it is put back after the list
  // is rebuilt.
  const QString text = cboxFunctionSource->currentText();
  QStringList categories;
  for (const QString& c :
       queryColumn(dm_, "select distinct SQL_SOURCE from WF_SQL_HDR where SQL_SOURCE <> ''"))
    if (!c.trimmed().isEmpty() && !categories.contains(c.trimmed())) categories << c.trimmed();
  categories.sort(Qt::CaseInsensitive);
  // Blocks the combo's change signals while the list is cleared and refilled.
  const QSignalBlocker quiet(cboxFunctionSource);
  cboxFunctionSource->clear();
  cboxFunctionSource->addItems(categories);
  cboxFunctionSource->setEditText(text);
}

void TfrmSqlFunctions::shown(int row) {
  // The stored category is shown without its padding.
  const int c = dataset_.fieldIndex("SQL_SOURCE");
  // A negative row means there is no current row; a missing column is skipped rather than read at
  // index -1.
  if (row < 0 || c < 0) return;
  const QSignalBlocker quiet(cboxFunctionSource);
  cboxFunctionSource->setEditText(
      QString::fromStdString(dataset_.value(row, c).value_or("")).trimmed());
}

// A saved row may carry a new category, so the list is rebuilt after every save.
void TfrmSqlFunctions::saved(int) { fillCategories(); }

void TfrmSqlFunctions::validate() {
  dm_.messenger().show(this, validateStatement(dm_, memoSQL->toPlainText()));
}

}  // namespace vlt::admin
