/*
 * Builds the Roles dialog: a list of roles, a name field, a checkable list of every catalogue
 * function, and a read-only description of the current function. Picking a role fills the name and
 * ticks the functions that role grants. Typing or ticking switches the buttons into editing,
 * turning Save and Cancel on and Add and Delete off. The filling_ flag is set around every
 * programmatic change so that the change signals neither mark the dialog changed nor reload a
 * role. Save and Delete write to the database at once through the accounts functions.
 */
#include "accounts/roles.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounts/accounts.h"
#include "common/checklist.h"
#include "common/required.h"

namespace vlt::admin {

TfrmRoles::TfrmRoles(TdmAdmin& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmRoles"));
  setWindowTitle(QStringLiteral("Roles"));
  rolesList_ = new QListWidget;
  rolesList_->setObjectName(QStringLiteral("ListBox2"));
  nameEdit_ = new QLineEdit;
  nameEdit_->setObjectName(QStringLiteral("Edit1"));
  nameEdit_->setMaxLength(64);  // WF_ROLE.ROLE
  functionsList_ = new QListWidget;
  functionsList_->setObjectName(QStringLiteral("CheckListBox1"));
  descriptionMemo_ = new QPlainTextEdit;
  descriptionMemo_->setObjectName(QStringLiteral("Memo1"));
  descriptionMemo_->setReadOnly(true);
  // The lists sit in group boxes, whose titles a screen reader does not read as names.
  rolesList_->setAccessibleName(QStringLiteral("Roles"));
  functionsList_->setAccessibleName(QStringLiteral("Functions"));
  descriptionMemo_->setAccessibleName(QStringLiteral("Function description"));
  descriptionMemo_->setPlaceholderText(QStringLiteral("Click a function to see what it grants."));
  // The description box is capped at four text lines, so the function list takes the remaining
  // height.
  descriptionMemo_->setMaximumHeight(fontMetrics().lineSpacing() * 4);
  btnAdd_ = new QPushButton(QStringLiteral("Add"));
  btnDelete_ = new QPushButton(QStringLiteral("Delete"));
  btnSave_ = new QPushButton(QStringLiteral("Save"));
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"));
  btnAdd_->setObjectName(QStringLiteral("btnAdd"));
  btnDelete_->setObjectName(QStringLiteral("btnDelete"));
  btnSave_->setObjectName(QStringLiteral("btnSave"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  // No button becomes the default, so Enter in the name field does not click any of them.
  for (QPushButton* b : {btnAdd_, btnDelete_, btnSave_, btnCancel_}) b->setAutoDefault(false);

  auto* roles = new QGroupBox(QStringLiteral("Roles"));
  (new QVBoxLayout(roles))->addWidget(rolesList_);
  auto* role = new QWidget;
  auto* roleLayout = new QVBoxLayout(role);
  roleLayout->setContentsMargins(0, 0, 0, 0);
  auto* name = new QHBoxLayout;
  // The & makes Alt+N a shortcut that moves focus to the name field, its buddy.
  auto* nameLabel = new QLabel(QStringLiteral("&Name"));
  nameLabel->setBuddy(nameEdit_);
  name->addWidget(nameLabel);
  name->addWidget(nameEdit_);
  roleLayout->addLayout(name);
  auto* functions = new QGroupBox(QStringLiteral("Functions"));
  (new QVBoxLayout(functions))->addWidget(functionsList_);
  roleLayout->addWidget(functions, 1);
  roleLayout->addWidget(descriptionMemo_);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnAdd_, btnDelete_, btnSave_, btnCancel_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(roles, 2);
  layout->addWidget(role, 3);
  layout->addLayout(buttons);
  resize(620, 380);

  // Only what changes a value is a change: typing a name, ticking a function.
  connect(nameEdit_, &QLineEdit::textEdited, this, &TfrmRoles::markChanged);
  // setCheckState also emits itemChanged, and filling_ keeps those programmatic calls from marking
  // a change.
  connect(functionsList_, &QListWidget::itemChanged, this, [this] {
    if (!filling_) markChanged();
  });
  connect(functionsList_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item == nullptr) return;
    // A function without a catalogue row leaves the previous description in place.
    if (const auto text = functionDescription(dm_, item->text()))
      descriptionMemo_->setPlainText(*text);
  });
  connect(rolesList_, &QListWidget::currentTextChanged, this, [this](const QString& role) {
    // Selections made under filling_ do not load a role, and neither does the empty text of a
    // cleared selection.
    if (!filling_ && !role.isEmpty()) showRole(role);
  });
  connect(btnAdd_, &QPushButton::clicked, this, &TfrmRoles::add);
  connect(btnDelete_, &QPushButton::clicked, this, &TfrmRoles::remove);
  connect(btnSave_, &QPushButton::clicked, this, &TfrmRoles::save);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmRoles::cancel);

  // filling_ covers the initial population, so the checkboxes created unticked do not count as
  // edits.
  filling_ = true;
  rolesList_->addItems(roleNames(dm_));
  for (const QString& f : functionNames(dm_)) {
    auto* item = new QListWidgetItem(f, functionsList_);
    item->setCheckState(Qt::Unchecked);
  }
  // No role is current at start, so the name and functions stay disabled until a role is picked or
  // Add is pressed.
  rolesList_->setCurrentRow(-1);
  filling_ = false;
  setEditing(false);
  setRoleFieldsEnabled(false);
}

void TfrmRoles::markChanged() {
  changed_ = true;
  setEditing(true);
}

void TfrmRoles::setEditing(bool on) {
  btnAdd_->setEnabled(!on);
  btnDelete_->setEnabled(!on);
  btnSave_->setEnabled(on);
  btnCancel_->setEnabled(on);
}

void TfrmRoles::setRoleFieldsEnabled(bool on) {
  nameEdit_->setEnabled(on);
  functionsList_->setEnabled(on);
}

// Enables the fields first, then fills them under filling_ so that the itemChanged signals from
// tickOnly are not taken as edits.
void TfrmRoles::showRole(const QString& role) {
  setRoleFieldsEnabled(true);
  filling_ = true;
  nameEdit_->setText(role);
  tickOnly(functionsList_, roleFunctions(dm_, role));
  filling_ = false;
}

void TfrmRoles::add() {
  filling_ = true;
  // The roles list is disabled during the add so the selection cannot move. Its current row is
  // cleared because save treats a missing current item as a new role.
  rolesList_->setEnabled(false);
  rolesList_->setCurrentRow(-1);
  rolesList_->clearSelection();
  setEditing(true);
  nameEdit_->clear();
  setRoleFieldsEnabled(true);
  tickOnly(functionsList_, {});
  filling_ = false;
  nameEdit_->setFocus();
}

bool TfrmRoles::save() {
  if (!checkRequired(nameEdit_)) return false;
  const QString name = nameEdit_->text();
  filling_ = true;
  // A missing current item means an add, and the name must not match an existing entry.
  if (rolesList_->currentItem() == nullptr) {
    if (!rolesList_->findItems(name, Qt::MatchExactly).isEmpty()) {
      filling_ = false;
      dm_.messenger().show(this, QStringLiteral("A role of this name already exists."));
      return false;
    }
    rolesList_->addItem(name);
    // The new item becomes current inside filling_, so showRole does not reload the still-unsaved
    // role from the database.
    rolesList_->setCurrentRow(rolesList_->count() - 1);
  }
  // For a new role, oldName is the typed name itself, so saveRole inserts under that name and its
  // rename of WF_USER_ROLE rows changes nothing.
  const QString oldName = rolesList_->currentItem()->text();
  saveRole(dm_, oldName, name, ticked(functionsList_));
  rolesList_->currentItem()->setText(name);
  rolesList_->setCurrentItem(rolesList_->findItems(name, Qt::MatchExactly).first());
  filling_ = false;
  // Re-enables the list that an add disabled, then leaves editing mode.
  rolesList_->setEnabled(true);
  setEditing(false);
  changed_ = false;
  return true;
}

void TfrmRoles::remove() {
  QListWidgetItem* item = rolesList_->currentItem();
  // Delete stays enabled with nothing selected; in that case nothing happens.
  if (item == nullptr) return;
  // The database rows go first. The item is then deleted under filling_, so the current-item
  // change this causes does not load a neighbouring role.
  deleteRole(dm_, item->text());
  filling_ = true;
  delete item;
  rolesList_->setCurrentRow(-1);
  nameEdit_->clear();
  tickOnly(functionsList_, {});
  filling_ = false;
  setRoleFieldsEnabled(false);
}

void TfrmRoles::cancel() {
  rolesList_->setEnabled(true);
  setEditing(false);
  filling_ = true;
  nameEdit_->clear();
  clearRequiredMark(nameEdit_);
  tickOnly(functionsList_, {});
  filling_ = false;
  setRoleFieldsEnabled(false);
  changed_ = false;
  // Cancelling an edit reloads the stored role. Cancelling an add leaves no item current, so the
  // fields stay cleared and disabled.
  if (QListWidgetItem* item = rolesList_->currentItem()) showRole(item->text());
}

}  // namespace vlt::admin
