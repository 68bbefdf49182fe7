#include "accounts/users.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "accounts/accounts.h"
#include "accounts/passwords.h"
#include "common/datebox.h"
#include "common/required.h"

namespace vlt::admin {
namespace {

QLineEdit* field(const char* name, int maxLength, bool lettersAndDigits = false) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  if (lettersAndDigits)
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]*")), e));
  return e;
}

QStringList ticked(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
  return out;
}

void tickOnly(QListWidget* list, const QStringList& names) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked
                                                                       : Qt::Unchecked);
}

}  // namespace

TfrmUsers::TfrmUsers(TdmAdmin& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmUsers"));
  setWindowTitle(QStringLiteral("Users"));
  ListBox2 = new QListWidget;
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  Edit1 = field("Edit1", 10, true);
  Edit2 = field("Edit2", 10, true);
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setPlaceholderText(QStringLiteral("(unchanged)"));
  Edit3 = field("Edit3", 30);
  Edit4 = field("Edit4", 20);
  Edit5 = field("Edit5", 50);
  cxDateEdit1 = new DateBox;
  cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
  cxDateEdit1->setToolTip(QStringLiteral("Empty: the account never expires"));
  Label8 = new QLabel;
  Label8->setObjectName(QStringLiteral("Label8"));
  Label8->hide();
  Label9 = new QLabel(QStringLiteral("0"));
  Label9->setObjectName(QStringLiteral("Label9"));
  CheckListBox1 = new QListWidget;
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  btnAdd = new QPushButton(QStringLiteral("Add"));
  btnDelete = new QPushButton(QStringLiteral("Delete"));
  btnSave = new QPushButton(QStringLiteral("Save"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  for (QPushButton* b : {btnAdd, btnDelete, btnSave, btnCancel}) b->setAutoDefault(false);

  auto* users = new QGroupBox(QStringLiteral("Users"));
  (new QVBoxLayout(users))->addWidget(ListBox2);
  auto* account = new QGroupBox(QStringLiteral("Account"));
  auto* form = new QFormLayout(account);
  form->addRow(QStringLiteral("Userid"), Edit1);
  form->addRow(QStringLiteral("Password"), Edit2);
  form->addRow(QStringLiteral("Name"), Edit3);
  form->addRow(QStringLiteral("Phone"), Edit4);
  form->addRow(QStringLiteral("Email"), Edit5);
  form->addRow(QStringLiteral("Expires"), cxDateEdit1);
  form->addRow(QStringLiteral("Signon Count:"), Label9);
  form->addRow(Label8);
  auto* roles = new QGroupBox(QStringLiteral("Roles"));
  (new QVBoxLayout(roles))->addWidget(CheckListBox1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnAdd, btnDelete, btnSave, btnCancel}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(users, 2);
  layout->addWidget(account, 4);
  layout->addWidget(roles, 3);
  layout->addLayout(buttons);
  Edit5->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('m')) * 16);
  resize(860, 320);

  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Edit2, Edit3, Edit4, Edit5, cxDateEdit1,
                                                    CheckListBox1})
    w->installEventFilter(this);
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this] {
    if (!filling_) markChanged();
  });
  connect(ListBox2, &QListWidget::currentTextChanged, this, [this](const QString& id) {
    if (!filling_ && !id.isEmpty()) showUser(id);
  });
  connect(btnAdd, &QPushButton::clicked, this, &TfrmUsers::add);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmUsers::remove);
  connect(btnSave, &QPushButton::clicked, this, &TfrmUsers::save);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmUsers::cancel);

  filling_ = true;
  ListBox2->addItems(userIds(dm_));
  for (const QString& role : roleNames(dm_)) {
    auto* item = new QListWidgetItem(role, CheckListBox1);
    item->setCheckState(Qt::Unchecked);
  }
  filling_ = false;
  ListBox2->setCurrentRow(-1);
  setEditing(false);
  setFieldsEnabled(false);
  Edit1->setEnabled(false);
}

bool TfrmUsers::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress ||
      (watched == cxDateEdit1 && event->type() == QEvent::MouseButtonPress))
    markChanged();
  return QDialog::eventFilter(watched, event);
}

void TfrmUsers::markChanged() {
  changed_ = true;
  setEditing(true);
}

void TfrmUsers::setEditing(bool on) {
  btnAdd->setEnabled(!on);
  btnDelete->setEnabled(!on);
  btnSave->setEnabled(on);
  btnCancel->setEnabled(on);
}

void TfrmUsers::setFieldsEnabled(bool on) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{Edit2, Edit3, Edit4, Edit5, cxDateEdit1, CheckListBox1})
    w->setEnabled(on);
}

void TfrmUsers::clearFields() {
  filling_ = true;
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5}) e->clear();
  tickOnly(CheckListBox1, {});
  filling_ = false;
}

void TfrmUsers::showUser(const QString& userId) {
  setFieldsEnabled(true);
  const std::optional<UserAccount> a = loadUser(dm_, userId);
  filling_ = true;
  Edit1->setText(a ? a->userId : userId);
  Edit2->clear();  // a stored password is never shown
  Edit3->setText(a ? a->name : QString());
  Edit4->setText(a ? a->phone : QString());
  Edit5->setText(a ? a->email : QString());
  cxDateEdit1->setValue(a ? a->expiry : std::nullopt);
  Label8->setText(a ? a->signOn : QString());
  Label9->setText(QString::number(a ? a->signOnCount : 0));
  tickOnly(CheckListBox1, userRoles(dm_, userId));
  filling_ = false;
}

void TfrmUsers::add() {
  filling_ = true;
  ListBox2->setEnabled(false);
  ListBox2->setCurrentRow(-1);
  ListBox2->clearSelection();
  filling_ = false;
  setEditing(true);
  clearFields();
  Edit1->setEnabled(true);
  setFieldsEnabled(true);
  cxDateEdit1->setValue(std::nullopt);
  Label8->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  Label9->setText(QStringLiteral("0"));
  Edit1->setFocus();
}

bool TfrmUsers::save() {
  // Adding: the list has no current entry and the user id may be typed.
  const bool adding = Edit1->isEnabled();
  const std::optional<UserAccount> stored = adding ? std::nullopt : loadUser(dm_, Edit1->text());
  // A password is required only where none is stored to keep.
  const bool needPassword = adding || !stored || stored->password.isEmpty();
  if (!checkRequired(Edit1) || (needPassword && !checkRequired(Edit2)) ||
      !checkRequired({Edit3, Edit4, Edit5}))
    return false;
  UserAccount a{Edit1->text(),  stored ? stored->password : QString(),
                Edit3->text(),  Edit5->text(),
                Edit4->text(),  cxDateEdit1->value(),
                Label8->text(), Label9->text().toInt()};
  if (!Edit2->text().isEmpty())
    a.password = QString::fromStdString(hashPassword(Edit2->text().toStdString()));
  saveUser(dm_, a, ticked(CheckListBox1));

  filling_ = true;
  const QList<QListWidgetItem*> found = ListBox2->findItems(a.userId, Qt::MatchExactly);
  if (found.isEmpty()) {
    ListBox2->addItem(a.userId);
    ListBox2->setCurrentRow(ListBox2->count() - 1);
  } else if (ListBox2->currentItem()) {
    ListBox2->currentItem()->setText(a.userId);
  } else {
    ListBox2->setCurrentItem(found.first());
  }
  filling_ = false;
  Edit2->clear();
  ListBox2->setEnabled(true);
  setEditing(false);
  Edit1->setEnabled(false);
  changed_ = false;
  return true;
}

void TfrmUsers::remove() {
  QListWidgetItem* item = ListBox2->currentItem();
  if (item == nullptr) return;
  deleteUser(dm_, Edit1->text());
  filling_ = true;
  delete item;
  ListBox2->setCurrentRow(-1);
  filling_ = false;
  clearFields();
  setFieldsEnabled(false);
}

void TfrmUsers::cancel() {
  ListBox2->setEnabled(true);
  setEditing(false);
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5}) clearRequiredMark(e);
  Edit1->setEnabled(false);
  changed_ = false;
  if (QListWidgetItem* item = ListBox2->currentItem()) {
    showUser(item->text());
  } else {
    clearFields();
    setFieldsEnabled(false);
  }
}

bool TfrmUsers::mayClose() {
  if (!changed_) return true;
  switch (dm_.messenger().ask(this, QStringLiteral("Do you want to save the changes?"),
                              MsgKind::Information, MsgButtons::YesNoCancel)) {
    case MsgAnswer::Yes:
      return save();
    case MsgAnswer::No:
      return true;
    default:
      return false;
  }
}

// The close box and Escape both come here (QDialog's close event calls reject()).
void TfrmUsers::reject() {
  if (mayClose()) QDialog::reject();
}

}  // namespace vlt::admin
