/*
 * Implements CdsEditor's browse and edit cycle over a CachedDataset. setUp builds a CdsModel, a
 * HeadedProxy sorting case-insensitively on the key (the first field) and labelling the chosen
 * columns, and one connection per detail control that copies its text into the dataset. Two flags
 * steer everything: filling_ is raised while the code itself writes controls or moves the grid, so
 * change signals are ignored, and editing_ switches between browse mode (grid enabled) and edit
 * mode (detail panel enabled). add and update open a record, save and cancel close it, and each
 * ends in refresh, which reloads, reselects and redisplays.
 */
#include "setup/cdseditor.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "common/required.h"
#include "data/cdsmodel.h"

namespace vlt::admin {
namespace {

// The grid's rows sorted by key, with the form's own column headings.
class HeadedProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Keyed by source column; the proxy does no filtering, so proxy and source columns coincide.
  QHash<int, QString> headings;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && headings.contains(section))
      return headings.value(section);
    return QSortFilterProxyModel::headerData(section, orientation, role);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsEditable;
  }
};

// A key as the database compares it: letter case and trailing blanks do not count.
QString keyForm(const QString& key) {
  // Only trailing spaces go: "Abc  " becomes "abc", while leading blanks and tabs stay.
  QString k = key;
  while (k.endsWith(QLatin1Char(' '))) k.chop(1);
  return k.toCaseFolded();
}

QPushButton* button(const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text));
  b->setObjectName(QString::fromLatin1(name));
  // Otherwise a focused button would become the default and Enter in a line edit would press it.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Builds only the buttons. The grid and panel exist only after setUp, which every slot relies on.
CdsEditor::CdsEditor(TdmAdmin& dm, CachedDataset& dataset, QWidget* parent)
    : QDialog(parent), dm_(dm), dataset_(dataset) {
  btnAdd_ = button("btnAdd", "&Add");
  btnUpdate_ = button("btnUpdate", "&Update");
  btnDelete_ = button("btnDelete", "&Delete");
  btnSave_ = button("btnSave", "&Save");
  btnCancel_ = button("btnCancel", "&Cancel");
  btnClose_ = button("btnClose", "Close");
  buttons_ = new QVBoxLayout;
  for (QPushButton* b : {btnAdd_, btnUpdate_, btnDelete_, btnSave_, btnCancel_, btnClose_})
    buttons_->addWidget(b);
  connect(btnAdd_, &QPushButton::clicked, this, &CdsEditor::add);
  connect(btnUpdate_, &QPushButton::clicked, this, &CdsEditor::update);
  connect(btnDelete_, &QPushButton::clicked, this, &CdsEditor::remove);
  connect(btnSave_, &QPushButton::clicked, this, &CdsEditor::save);
  connect(btnCancel_, &QPushButton::clicked, this, &CdsEditor::cancel);
  connect(btnClose_, &QPushButton::clicked, this, &CdsEditor::reject);
}

void CdsEditor::setUp(QWidget* detail, Setup setup) {
  setup_ = std::move(setup);
  model_ = new CdsModel(dataset_, this);
  auto* sorted = new HeadedProxy(this);
  sorted->setSourceModel(model_);
  sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
  sorted_ = sorted;
  grid_ = new QTableView;
  grid_->setObjectName(QStringLiteral("grid"));
  grid_->setAccessibleName(setup_.gridName);
  grid_->setModel(sorted_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  grid_->setWordWrap(false);
  grid_->horizontalHeader()->setStretchLastSection(false);
  grid_->setTabKeyNavigation(false);

  // Every column starts hidden. Only those in setup_.grid that the dataset has are shown; fixed
  // ones are nine 'M' widths wide.
  for (int c = 0; c < dataset_.fieldCount(); ++c) grid_->setColumnHidden(c, true);
  for (const GridColumn& g : setup_.grid) {
    const int c = dataset_.fieldIndex(g.column);
    if (c < 0) continue;
    sorted->headings.insert(c, QString::fromLatin1(g.heading));
    grid_->setColumnHidden(c, false);
    if (g.stretch)
      grid_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    else
      grid_->setColumnWidth(c, fontMetrics().horizontalAdvance(QLatin1Char('M')) * 9);
  }
  // The first field is the key: it sets the sort and is what keyTaken compares. A column the
  // dataset lacks gives -1 here, which keeps usable_ false.
  keyColumn_ = setup_.fields.empty() ? -1 : dataset_.fieldIndex(setup_.fields.front().column);
  for (const Field& f : setup_.fields) columns_.push_back(dataset_.fieldIndex(f.column));
  if (keyColumn_ >= 0) sorted_->sort(keyColumn_);

  for (size_t i = 0; i < setup_.fields.size(); ++i) {
    const Field f = setup_.fields[i];
    // Each control kind reports changes through its own signal. f is copied into the lambda, so it
    // does not depend on this loop's variable.
    if (auto* e = qobject_cast<QLineEdit*>(f.control))
      connect(e, &QLineEdit::textChanged, this, [this, f] { fieldEdited(f); });
    else if (auto* m = qobject_cast<QPlainTextEdit*>(f.control))
      connect(m, &QPlainTextEdit::textChanged, this, [this, f] { fieldEdited(f); });
    else if (auto* c = qobject_cast<QComboBox*>(f.control))
      connect(c, &QComboBox::currentTextChanged, this, [this, f] { fieldEdited(f); });
  }
  // Ignored while the code moves the selection itself. While editing, cancel runs first; if it
  // returns false the panel keeps the record being edited.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    if (filling_) return;
    if (editing_ && !cancel()) return;
    showRow(currentRow());
  });

  auto* left = new QVBoxLayout;
  left->addWidget(grid_, 1);
  left->addWidget(detail);
  buttons_->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons_);

  detailPanel_ = detail;
  usable_ = keyColumn_ >= 0 &&
            std::none_of(columns_.begin(), columns_.end(), [](int c) { return c < 0; });
  setEditing(false);
  // Selects dataset row 0 if there is one, otherwise the top sorted row, and fills the panel.
  refresh(0);
}

int CdsEditor::currentRow() const {
  // In edit mode the record being appended or edited is the dataset's current one, whatever the
  // grid shows.
  if (editing_) return dataset_.current();
  const QModelIndex i = grid_->currentIndex();
  return i.isValid() ? sorted_->mapToSource(i).row() : -1;
}

QString CdsEditor::deleteRefusal(int) { return {}; }
void CdsEditor::newRecord() {}
void CdsEditor::shown(int) {}
void CdsEditor::saved(int) {}

void CdsEditor::setEditing(bool on) {
  editing_ = on;
  detailPanel_->setEnabled(on);
  grid_->setEnabled(!on);
  btnAdd_->setEnabled(!on && usable_);
  // Update and Delete need at least one row; Add also needs a usable dataset.
  btnUpdate_->setEnabled(!on && dataset_.rowCount() > 0);
  btnDelete_->setEnabled(!on && dataset_.rowCount() > 0);
  btnSave_->setEnabled(on);
  btnCancel_->setEnabled(on);
}

QString CdsEditor::text(const Field& f) const {
  if (auto* e = qobject_cast<QLineEdit*>(f.control)) return e->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(f.control)) return m->toPlainText();
  if (auto* c = qobject_cast<QComboBox*>(f.control)) return c->currentText();
  return {};
}

void CdsEditor::setText(const Field& f, const QString& value) {
  if (auto* e = qobject_cast<QLineEdit*>(f.control)) {
    e->setText(value);
    // Shows the start of a long value.
    e->setCursorPosition(0);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(f.control)) {
    m->setPlainText(value);
  } else if (auto* c = qobject_cast<QComboBox*>(f.control)) {
    if (c->isEditable())
      c->setEditText(value);
    else
      c->setCurrentIndex(c->findText(value));
  }
}

// Each change goes straight into the dataset's current record. The field is found by control
// pointer because its position indexes columns_.
void CdsEditor::fieldEdited(const Field& f) {
  if (filling_ || !editing_) return;
  const auto it = std::find_if(setup_.fields.begin(), setup_.fields.end(),
                               [&](const Field& x) { return x.control == f.control; });
  const int column = columns_[static_cast<size_t>(it - setup_.fields.begin())];
  dataset_.setField(column, text(f).toStdString());
}

void CdsEditor::showRow(int row) {
  // Raised so the change signals from setText do not write back into the dataset.
  filling_ = true;
  for (size_t i = 0; i < setup_.fields.size(); ++i) {
    const int c = columns_[i];
    // A row out of range or a missing column shows blank, as does a null value. Row -1 blanks
    // every field.
    const bool has = row >= 0 && row < dataset_.rowCount() && c >= 0;
    setText(setup_.fields[i],
            has ? QString::fromStdString(dataset_.value(row, c).value_or("")) : QString());
  }
  filling_ = false;
  shown(row);
}

void CdsEditor::refresh(int row) {
  filling_ = true;
  model_->reload();
  // A dataset row is mapped into sorted order. Row -1 or a row past the end falls back to the top
  // sorted row.
  if (row >= 0 && row < dataset_.rowCount() && keyColumn_ >= 0)
    grid_->setCurrentIndex(sorted_->mapFromSource(model_->index(row, keyColumn_)));
  else if (sorted_->rowCount() > 0)
    grid_->setCurrentIndex(sorted_->index(0, keyColumn_));
  filling_ = false;
  // Re-evaluates the Update and Delete buttons for the new row count.
  setEditing(editing_);
  showRow(currentRow());
}

bool CdsEditor::keyTaken(const QString& key, int except) const {
  const QString k = keyForm(key);
  // except skips the record being saved, so keeping its own key passes. With rows "Abc" and "xyz",
  // saving row 1 as "ABC " finds row 0 and reports taken.
  for (int r = 0; r < dataset_.rowCount(); ++r)
    if (r != except &&
        keyForm(QString::fromStdString(dataset_.value(r, keyColumn_).value_or(""))) == k)
      return true;
  return false;
}

void CdsEditor::add() {
  if (editing_ || !usable_) return;
  filling_ = true;
  // Reloaded under filling_ so the selection change is not handled as a user move.
  const int row = dataset_.append();
  model_->reload();
  filling_ = false;
  setEditing(true);
  // The first showRow blanks the panel, newRecord sets defaults in the dataset, and the second
  // showRow displays them.
  showRow(row);
  newRecord();
  showRow(row);
  if (setup_.addFocus) setup_.addFocus->setFocus();
}

void CdsEditor::update() {
  const int row = currentRow();
  if (editing_ || row < 0) return;
  dataset_.edit(row);
  setEditing(true);
  if (setup_.updateFocus) setup_.updateFocus->setFocus();
}

bool CdsEditor::save() {
  if (!editing_) return false;
  // Checked in order, stopping at the first that fails.
  for (QWidget* w : setup_.required)
    if (!checkRequired(w)) return false;
  const int row = dataset_.current();
  // The key is read from the control, not from the dataset.
  if (keyTaken(text(setup_.fields.front()), row)) {
    dm_.messenger().show(this, setup_.keyViolation, MsgKind::Error);
    setup_.fields.front().control->setFocus();
    return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = dataset_.post().ok();
  QApplication::restoreOverrideCursor();
  if (!ok) {
    // The database refused the record (the runner has said why): it stays in edit mode
    // so that it can be corrected or cancelled, and is not left pending.
    failedRow_ = row;
    dataset_.edit(row);
    return false;
  }
  failedRow_ = -1;
  // Cleared before refresh so its setEditing call re-enables the grid and browse buttons.
  editing_ = false;
  refresh(row);
  // Runs after refresh, so the panel already shows the saved row.
  saved(row);
  return true;
}

bool CdsEditor::cancel() {
  // Marks are cleared even when nothing is being edited.
  for (QWidget* w : setup_.required) clearRequiredMark(w);
  if (!editing_) return true;
  const int row = dataset_.current();
  // False leaves edit mode and the record untouched.
  if (!dataset_.cancel()) return false;
  if (failedRow_ >= 0) dataset_.revertRecord(failedRow_);
  failedRow_ = -1;
  editing_ = false;
  // Clamped to the last row; an empty dataset gives -1, and refresh then selects nothing.
  refresh(std::min(row, dataset_.rowCount() - 1));
  return true;
}

void CdsEditor::remove() {
  const int row = currentRow();
  if (editing_ || row < 0) return;
  // A non-empty message is shown as a warning and nothing is deleted.
  const QString refusal = deleteRefusal(row);
  if (!refusal.isEmpty()) {
    dm_.messenger().show(this, refusal, MsgKind::Warning);
    return;
  }
  if (!dataset_.remove(row)) return;
  // The row that took the deleted one's place, or the new last row, becomes current.
  refresh(std::min(row, dataset_.rowCount() - 1));
}

void CdsEditor::reject() {
  // The dialog closes only when cancel succeeds, so choosing to keep editing keeps it open.
  if (cancel()) QDialog::reject();
}

}  // namespace vlt::admin
