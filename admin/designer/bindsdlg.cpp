/*
 * Builds the Binds dialog and keeps its buttons in step with the grid and the lists. The three
 * lists act as one selection: clicking in one clears the others, so through clicks selectedList()
 * finds at most one source. Add Bind writes the selected entry's type and reference into the
 * current grid row, Clear Bind empties them, and Add Parm fills a placeholder of the row's
 * reference through addParm. editBinds connects it all: names from the text, opening rows, lists
 * from the repository, and on OK the grid turned back into bind lines.
 */
#include "designer/bindsdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vlt::admin {
namespace {

// The fixed row and header height of the grid, in pixels.
constexpr int kRowHeight = 19;
// Column numbers of the grid, in the same order as its header labels.
enum Column { Bind, Type, Reference };

}  // namespace

TfrmBinds::TfrmBinds(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmBinds"));
  setWindowTitle(QStringLiteral("Binds"));
  auto* title1 = new QLabel(QStringLiteral(
      "Select parameters, functions, or SQL results to substitute into variables..."));
  auto* title2 = new QLabel(QStringLiteral("Variable(s) to bind to..."));
  for (QLabel* l : {title1, title2}) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  pages = new QTabWidget;
  lbParameters = new QListWidget;
  lbFunctions = new QListWidget;
  lbVariables = new QListWidget;
  edtValue = new QLineEdit;
  edtValue->setToolTip(QStringLiteral("Enter a hard-coded function parameter value"));
  auto* valuePage = new QWidget;
  auto* vl = new QVBoxLayout(valuePage);
  vl->addWidget(edtValue);
  vl->addStretch();
  pages->addTab(lbParameters, QStringLiteral("Parameters"));
  pages->addTab(lbFunctions, QStringLiteral("Functions"));
  pages->addTab(lbVariables, QStringLiteral("Variables"));
  pages->addTab(valuePage, QStringLiteral("Value"));

  sgBinds = new QTableWidget(0, 3);
  sgBinds->setHorizontalHeaderLabels(
      {QStringLiteral("Bind"), QStringLiteral("Type"), QStringLiteral("Reference")});
  sgBinds->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgBinds->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells are never typed into; only the buttons change Type and Reference.
  sgBinds->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgBinds->verticalHeader()->hide();
  sgBinds->verticalHeader()->setDefaultSectionSize(kRowHeight);
  sgBinds->verticalHeader()->setMinimumSectionSize(kRowHeight);
  sgBinds->horizontalHeader()->setFixedHeight(kRowHeight);
  sgBinds->horizontalHeader()->setStretchLastSection(true);
  sgBinds->setColumnWidth(Bind, 90);
  sgBinds->setColumnWidth(Type, 80);

  btnAddBind = new QPushButton(QStringLiteral("Add Bind"));
  btnClearBind = new QPushButton(QStringLiteral("Clear Bind"));
  btnAddParm = new QPushButton(QStringLiteral("Add Parm"));
  btnOK = new QPushButton(QStringLiteral("OK"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  // All three start disabled; updateButtons enables them once a row and a source are chosen.
  for (QPushButton* b : {btnAddBind, btnClearBind, btnAddParm}) b->setEnabled(false);
  btnOK->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAddBind);
  buttons->addWidget(btnClearBind);
  buttons->addWidget(btnAddParm);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title1);
  layout->addWidget(pages);
  layout->addWidget(title2);
  layout->addWidget(sgBinds);
  layout->addLayout(buttons);
  setFixedSize(600, 440);

  for (QListWidget* list : {lbParameters, lbFunctions, lbVariables})
    connect(list, &QListWidget::itemClicked, this, [this, list] { listClicked(list); });
  // A click or a keyboard move in the grid checks the buttons again.
  connect(sgBinds, &QTableWidget::cellClicked, this, &TfrmBinds::updateButtons);
  connect(sgBinds, &QTableWidget::currentCellChanged, this, &TfrmBinds::updateButtons);
  // Typing a value can enable Add Parm.
  connect(edtValue, &QLineEdit::textChanged, this, &TfrmBinds::updateButtons);
  connect(btnAddBind, &QPushButton::clicked, this, &TfrmBinds::addBind);
  connect(btnClearBind, &QPushButton::clicked, this, &TfrmBinds::clearBind);
  connect(btnAddParm, &QPushButton::clicked, this, &TfrmBinds::addParmToRow);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmBinds::setLists(const QStringList& parameters, const QStringList& functions,
                         const QStringList& variables) {
  lbParameters->clear();
  lbParameters->addItems(parameters);
  lbFunctions->clear();
  lbFunctions->addItems(functions);
  lbVariables->clear();
  lbVariables->addItems(variables);
}

void TfrmBinds::setRows(const QList<BindRow>& rows) {
  sgBinds->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    setCell(r, Bind, rows[r].bind);
    setCell(r, Type, rows[r].type);
    setCell(r, Reference, rows[r].reference);
  }
  // Row 0 becomes current so Add Bind has a target at once; an empty grid leaves no current row.
  if (!rows.isEmpty()) sgBinds->setCurrentCell(0, 0);
  updateButtons();
}

QList<BindRow> TfrmBinds::rows() const {
  QList<BindRow> out;
  // A cell that was never set reads as an empty text.
  const auto text = [this](int r, int c) {
    const QTableWidgetItem* item = sgBinds->item(r, c);
    return item ? item->text() : QString();
  };
  for (int r = 0; r < sgBinds->rowCount(); ++r)
    out << BindRow{text(r, Bind), text(r, Type), text(r, Reference)};
  return out;
}

void TfrmBinds::setCell(int row, int column, const QString& text) {
  // An existing item is reused so its flags stay; an item is created only for an empty cell.
  if (QTableWidgetItem* item = sgBinds->item(row, column))
    item->setText(text);
  else
    sgBinds->setItem(row, column, new QTableWidgetItem(text));
}

QListWidget* TfrmBinds::selectedList() const {
  for (QListWidget* list : {lbParameters, lbFunctions, lbVariables})
    if (!list->selectedItems().isEmpty()) return list;
  return nullptr;
}

int TfrmBinds::dataRow() const {
  const int r = sgBinds->currentRow();
  // currentRow() is -1 when there is no current cell, and the range check also rejects a row
  // beyond the grid's end.
  return r >= 0 && r < sgBinds->rowCount() ? r : -1;
}

void TfrmBinds::listClicked(QListWidget* list) {
  for (QListWidget* other : {lbParameters, lbFunctions, lbVariables})
    if (other != list) other->clearSelection();
  updateButtons();
}

void TfrmBinds::updateButtons() {
  const int r = dataRow();
  // rows() copies the whole grid; an empty BindRow stands for no current row.
  const BindRow row = r >= 0 ? rows()[r] : BindRow{};
  btnAddBind->setEnabled(selectedList() != nullptr && r >= 0);
  // Clear Bind is offered only when the row already points at one of the three types, whatever is
  // selected in the lists.
  btnClearBind->setEnabled(row.type == QLatin1String("parameter") ||
                           row.type == QLatin1String("function") ||
                           row.type == QLatin1String("variable"));
  // Add Parm needs a reference that still holds a ":" and a value to put there: a selected
  // parameter or typed text.
  btnAddParm->setEnabled(
      r >= 0 && (!lbParameters->selectedItems().isEmpty() || !edtValue->text().isEmpty()) &&
      row.reference.contains(QLatin1Char(':')));
}

void TfrmBinds::addBind() {
  const int r = dataRow();
  if (r < 0) return;
  QListWidget* list = selectedList();
  // With no list selected, the button acts as Clear Bind.
  if (list == nullptr) {
    clearBind();
  } else {
    const QString entry = list->selectedItems().first()->text().trimmed();
    if (list == lbParameters) {
      setCell(r, Type, QStringLiteral("parameter"));
      setCell(r, Reference, entry);
    } else if (list == lbFunctions) {
      setCell(r, Type, QStringLiteral("function"));
      setCell(r, Reference, entry);
    } else {
      setCell(r, Type, QStringLiteral("variable"));
      // Variable entries read "NODE-description", and only the node name before the first "-" is
      // stored.
      setCell(r, Reference, entry.section(QLatin1Char('-'), 0, 0));
    }
  }
  // After a bind, the selections and buttons are reset, so the next bind needs a fresh choice.
  for (QListWidget* l : {lbParameters, lbFunctions, lbVariables}) l->clearSelection();
  for (QPushButton* b : {btnAddBind, btnClearBind, btnAddParm}) b->setEnabled(false);
}

void TfrmBinds::clearBind() {
  const int r = dataRow();
  if (r < 0) return;
  setCell(r, Type, QString());
  setCell(r, Reference, QString());
  btnClearBind->setEnabled(false);
}

void TfrmBinds::addParmToRow() {
  const int r = dataRow();
  if (r < 0) return;
  // A selected parameter wins over typed text, and its number is its first word: " 4 (EmpId)" is
  // trimmed to "4 (EmpId)", and "4" is used.
  const QString value =
      lbParameters->selectedItems().isEmpty()
          ? edtValue->text()
          : lbParameters->selectedItems().first()->text().trimmed().section(QLatin1Char(' '), 0, 0);
  // rows()[r] reads the grid as it stands, so a second Add Parm builds on the first.
  setCell(r, Reference, addParm(rows()[r], value));
  btnAddParm->setEnabled(false);
}

QStringList editBinds(TdmAdmin& dm, QWidget* parent, const QString& process, const QString& text,
                      const QStringList& current, const QStringList& parameterRows) {
  const QStringList found = findBindNames(text);
  // With no names the dialog is not shown, and the node's lines come back untouched.
  if (found.isEmpty()) {
    dm.messenger().show(parent, QStringLiteral("No bind variables were found."));
    return current;
  }
  TfrmBinds dialog(parent);
  dialog.setRows(openingRows(current, found));
  // functionEntries and variableEntries query the repository each time the dialog opens.
  dialog.setLists(parameterEntries(parameterRows), functionEntries(dm),
                  variableEntries(dm, process));
  // Cancel or closing the dialog returns current unchanged. OK passes the grid through
  // bindLinesOf, so rows left without a type disappear.
  if (dialog.exec() != QDialog::Accepted) return current;
  return bindLinesOf(dialog.rows());
}

}  // namespace vlt::admin
