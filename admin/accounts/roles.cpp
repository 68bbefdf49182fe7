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
#include "common/required.h"

namespace vlt::admin {
namespace {

void tickOnly(QListWidget* list, const QStringList& names) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked
                                                                       : Qt::Unchecked);
}

}  // namespace

TfrmRoles::TfrmRoles(TdmAdmin& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmRoles"));
  setWindowTitle(QStringLiteral("Roles"));
  ListBox2 = new QListWidget;
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  Edit1 = new QLineEdit;
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(64);  // WF_ROLE.ROLE
  CheckListBox1 = new QListWidget;
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setPlaceholderText(QStringLiteral("Click a function to see what it grants."));
  Memo1->setMaximumHeight(fontMetrics().lineSpacing() * 4);
  btnAdd = new QPushButton(QStringLiteral("Add"));
  btnDelete = new QPushButton(QStringLiteral("Delete"));
  btnSave = new QPushButton(QStringLiteral("Save"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  for (QPushButton* b : {btnAdd, btnDelete, btnSave, btnCancel}) b->setAutoDefault(false);

  auto* roles = new QGroupBox(QStringLiteral("Roles"));
  (new QVBoxLayout(roles))->addWidget(ListBox2);
  auto* role = new QWidget;
  auto* roleLayout = new QVBoxLayout(role);
  roleLayout->setContentsMargins(0, 0, 0, 0);
  auto* name = new QHBoxLayout;
  name->addWidget(new QLabel(QStringLiteral("Name")));
  name->addWidget(Edit1);
  roleLayout->addLayout(name);
  auto* functions = new QGroupBox(QStringLiteral("Functions"));
  (new QVBoxLayout(functions))->addWidget(CheckListBox1);
  roleLayout->addWidget(functions, 1);
  roleLayout->addWidget(Memo1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnAdd, btnDelete, btnSave, btnCancel}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(roles, 2);
  layout->addWidget(role, 3);
  layout->addLayout(buttons);
  resize(620, 380);

  Edit1->installEventFilter(this);
  CheckListBox1->installEventFilter(this);
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this] {
    if (!filling_) markChanged();
  });
  connect(CheckListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item == nullptr) return;
    if (const auto text = functionDescription(dm_, item->text())) Memo1->setPlainText(*text);
  });
  connect(ListBox2, &QListWidget::currentTextChanged, this, [this](const QString& role) {
    if (!filling_ && !role.isEmpty()) showRole(role);
  });
  connect(btnAdd, &QPushButton::clicked, this, &TfrmRoles::add);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmRoles::remove);
  connect(btnSave, &QPushButton::clicked, this, &TfrmRoles::save);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmRoles::cancel);

  filling_ = true;
  ListBox2->addItems(roleNames(dm_));
  for (const QString& f : functionNames(dm_)) {
    auto* item = new QListWidgetItem(f, CheckListBox1);
    item->setCheckState(Qt::Unchecked);
  }
  ListBox2->setCurrentRow(-1);
  filling_ = false;
  setEditing(false);
  setRoleFieldsEnabled(false);
}

bool TfrmRoles::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) markChanged();
  return QDialog::eventFilter(watched, event);
}

void TfrmRoles::markChanged() {
  changed_ = true;
  setEditing(true);
}

void TfrmRoles::setEditing(bool on) {
  btnAdd->setEnabled(!on);
  btnDelete->setEnabled(!on);
  btnSave->setEnabled(on);
  btnCancel->setEnabled(on);
}

void TfrmRoles::setRoleFieldsEnabled(bool on) {
  Edit1->setEnabled(on);
  CheckListBox1->setEnabled(on);
}

void TfrmRoles::showRole(const QString& role) {
  setRoleFieldsEnabled(true);
  filling_ = true;
  Edit1->setText(role);
  tickOnly(CheckListBox1, roleFunctions(dm_, role));
  filling_ = false;
}

void TfrmRoles::add() {
  filling_ = true;
  ListBox2->setEnabled(false);
  ListBox2->setCurrentRow(-1);
  ListBox2->clearSelection();
  setEditing(true);
  Edit1->clear();
  setRoleFieldsEnabled(true);
  tickOnly(CheckListBox1, {});
  filling_ = false;
  Edit1->setFocus();
}

bool TfrmRoles::save() {
  if (!checkRequired(Edit1)) return false;
  const QString name = Edit1->text();
  filling_ = true;
  if (ListBox2->currentItem() == nullptr) {
    if (!ListBox2->findItems(name, Qt::MatchExactly).isEmpty()) {
      filling_ = false;
      dm_.messenger().show(this, QStringLiteral("A role of this name already exists."));
      return false;
    }
    ListBox2->addItem(name);
    ListBox2->setCurrentRow(ListBox2->count() - 1);
  }
  const QString oldName = ListBox2->currentItem()->text();
  QStringList functions;
  for (int i = 0; i < CheckListBox1->count(); ++i)
    if (CheckListBox1->item(i)->checkState() == Qt::Checked)
      functions << CheckListBox1->item(i)->text();
  saveRole(dm_, oldName, name, functions);
  ListBox2->currentItem()->setText(name);
  ListBox2->setCurrentItem(ListBox2->findItems(name, Qt::MatchExactly).first());
  filling_ = false;
  ListBox2->setEnabled(true);
  setEditing(false);
  changed_ = false;
  return true;
}

void TfrmRoles::remove() {
  QListWidgetItem* item = ListBox2->currentItem();
  if (item == nullptr) return;
  deleteRole(dm_, item->text());
  filling_ = true;
  delete item;
  ListBox2->setCurrentRow(-1);
  Edit1->clear();
  tickOnly(CheckListBox1, {});
  filling_ = false;
  setRoleFieldsEnabled(false);
}

void TfrmRoles::cancel() {
  ListBox2->setEnabled(true);
  setEditing(false);
  filling_ = true;
  Edit1->clear();
  clearRequiredMark(Edit1);
  tickOnly(CheckListBox1, {});
  filling_ = false;
  setRoleFieldsEnabled(false);
  changed_ = false;
  if (QListWidgetItem* item = ListBox2->currentItem()) showRole(item->text());
}

}  // namespace vlt::admin
