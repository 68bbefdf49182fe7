/*
 * Builds the Users dialog: a list of user ids, the account fields, a checkable list of every role,
 * and Add, Delete, Save and Cancel buttons. Selecting an id loads the account and ticks its roles.
 * Typing, ticking or picking a date switches into editing, and Save writes the account and its
 * roles at once through saveUser. The enabled state of the userid field serves as the adding flag:
 * only add enables it, while the constructor, save and cancel disable it. The filling_ flag guards
 * programmatic changes, and closing with unsaved changes asks whether to save.
 */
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
#include "common/checklist.h"
#include "common/datebox.h"
#include "common/required.h"

namespace vlt::admin {
namespace {

// Makes a named line edit. With lettersAndDigits set, a validator refuses any other character, so
// typing "ab_1" stops at "ab".
QLineEdit* field(const char* name, int maxLength, bool lettersAndDigits = false) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  if (lettersAndDigits)
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]*")), e));
  return e;
}

}  // namespace

TfrmUsers::TfrmUsers(TdmAdmin& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmUsers"));
  setWindowTitle(QStringLiteral("Users"));
  usersList_ = new QListWidget;
  usersList_->setObjectName(QStringLiteral("ListBox2"));
  userIdEdit_ = field("Edit1", 10, true);
  // Uses the same limit and character set as the userid. The field is always empty on display, and
  // an empty field on save keeps the stored password.
  passwordEdit_ = field("Edit2", 10, true);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setPlaceholderText(QStringLiteral("(unchanged)"));
  nameEdit_ = field("Edit3", 30);
  phoneEdit_ = field("Edit4", 20);
  emailEdit_ = field("Edit5", 50);
  expiresBox_ = new DateBox;
  expiresBox_->setObjectName(QStringLiteral("cxDateEdit1"));
  expiresBox_->setToolTip(QStringLiteral("Empty: the account never expires"));
  // Although hidden, this label carries SIGNON_DTTM: save writes its text back, so it must always
  // hold the value to store.
  signOnLabel_ = new QLabel;
  signOnLabel_->setObjectName(QStringLiteral("Label8"));
  signOnLabel_->hide();
  // Likewise, the count shown here is what save writes to SIGNON_COUNT.
  signOnCountLabel_ = new QLabel(QStringLiteral("0"));
  signOnCountLabel_->setObjectName(QStringLiteral("Label9"));
  rolesList_ = new QListWidget;
  rolesList_->setObjectName(QStringLiteral("CheckListBox1"));
  btnAdd_ = new QPushButton(QStringLiteral("Add"));
  btnDelete_ = new QPushButton(QStringLiteral("Delete"));
  btnSave_ = new QPushButton(QStringLiteral("Save"));
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"));
  btnAdd_->setObjectName(QStringLiteral("btnAdd"));
  btnDelete_->setObjectName(QStringLiteral("btnDelete"));
  btnSave_->setObjectName(QStringLiteral("btnSave"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  for (QPushButton* b : {btnAdd_, btnDelete_, btnSave_, btnCancel_}) b->setAutoDefault(false);

  // The lists sit in group boxes, whose titles a screen reader does not read as names.
  usersList_->setAccessibleName(QStringLiteral("Users"));
  rolesList_->setAccessibleName(QStringLiteral("Roles"));
  auto* users = new QGroupBox(QStringLiteral("Users"));
  (new QVBoxLayout(users))->addWidget(usersList_);
  auto* account = new QGroupBox(QStringLiteral("Account"));
  auto* form = new QFormLayout(account);
  form->addRow(QStringLiteral("Userid"), userIdEdit_);
  form->addRow(QStringLiteral("Password"), passwordEdit_);
  form->addRow(QStringLiteral("Name"), nameEdit_);
  form->addRow(QStringLiteral("Phone"), phoneEdit_);
  form->addRow(QStringLiteral("Email"), emailEdit_);
  form->addRow(QStringLiteral("Expires"), expiresBox_);
  form->addRow(QStringLiteral("Signon Count:"), signOnCountLabel_);
  form->addRow(signOnLabel_);
  auto* roles = new QGroupBox(QStringLiteral("Roles"));
  (new QVBoxLayout(roles))->addWidget(rolesList_);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnAdd_, btnDelete_, btnSave_, btnCancel_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(users, 2);
  layout->addWidget(account, 4);
  layout->addWidget(roles, 3);
  layout->addLayout(buttons);
  // Wide enough for about sixteen 'm' characters, so typical addresses are not cut off.
  emailEdit_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('m')) * 16);
  resize(860, 320);

  // A change is what changes a value: typing, ticking, a new date. Tab, Escape and the
  // arrows only move around. A click on the date box counts too (it opens the calendar).
  for (QLineEdit* e : {userIdEdit_, passwordEdit_, nameEdit_, phoneEdit_, emailEdit_})
    connect(e, &QLineEdit::textEdited, this, &TfrmUsers::markChanged);
  // setValue also emits dateChanged, and filling_ keeps programmatic calls from counting as edits.
  connect(expiresBox_, &QDateEdit::dateChanged, this, [this] {
    if (!filling_) markChanged();
  });
  // Mouse presses on the date box are handled in eventFilter below.
  expiresBox_->installEventFilter(this);
  connect(rolesList_, &QListWidget::itemChanged, this, [this] {
    if (!filling_) markChanged();
  });
  connect(usersList_, &QListWidget::currentTextChanged, this, [this](const QString& id) {
    // Selections made under filling_ are ignored, as is the empty text of a cleared current row.
    if (!filling_ && !id.isEmpty()) showUser(id);
  });
  connect(btnAdd_, &QPushButton::clicked, this, &TfrmUsers::add);
  connect(btnDelete_, &QPushButton::clicked, this, &TfrmUsers::remove);
  connect(btnSave_, &QPushButton::clicked, this, &TfrmUsers::save);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmUsers::cancel);

  filling_ = true;
  usersList_->addItems(userIds(dm_));
  for (const QString& role : roleNames(dm_)) {
    auto* item = new QListWidgetItem(role, rolesList_);
    item->setCheckState(Qt::Unchecked);
  }
  filling_ = false;
  // Runs after filling_ is cleared; the handler above ignores the empty text this may emit.
  usersList_->setCurrentRow(-1);
  setEditing(false);
  setFieldsEnabled(false);
  // Kept disabled outside an add, because save reads an enabled userid field as adding a new
  // account.
  userIdEdit_->setEnabled(false);
}

bool TfrmUsers::eventFilter(QObject* watched, QEvent* event) {
  // A press on a disabled box is not an edit, so only a press on an enabled box marks a change.
  if (watched == expiresBox_ && event->type() == QEvent::MouseButtonPress &&
      expiresBox_->isEnabled())
    markChanged();
  // The event is passed on, so the press still reaches the date box and opens its calendar.
  return QDialog::eventFilter(watched, event);
}

void TfrmUsers::markChanged() {
  changed_ = true;
  setEditing(true);
}

void TfrmUsers::setEditing(bool on) {
  btnAdd_->setEnabled(!on);
  btnDelete_->setEnabled(!on);
  btnSave_->setEnabled(on);
  btnCancel_->setEnabled(on);
}

void TfrmUsers::setFieldsEnabled(bool on) {
  // The userid field is left out because its enabled state is the adding flag and is set
  // separately.
  for (QWidget* w : std::initializer_list<QWidget*>{passwordEdit_, nameEdit_, phoneEdit_,
                                                    emailEdit_, expiresBox_, rolesList_})
    w->setEnabled(on);
}

void TfrmUsers::clearFields() {
  filling_ = true;
  // The date box and the sign-on labels are left unchanged; callers set them where needed.
  for (QLineEdit* e : {userIdEdit_, passwordEdit_, nameEdit_, phoneEdit_, emailEdit_}) e->clear();
  tickOnly(rolesList_, {});
  filling_ = false;
}

void TfrmUsers::showUser(const QString& userId) {
  setFieldsEnabled(true);
  const std::optional<UserAccount> a = loadUser(dm_, userId);
  filling_ = true;
  // If the account row is gone, the id from the list is shown with empty fields and a count of 0.
  userIdEdit_->setText(a ? a->userId : userId);
  passwordEdit_->clear();  // a stored password is never shown
  nameEdit_->setText(a ? a->name : QString());
  phoneEdit_->setText(a ? a->phone : QString());
  emailEdit_->setText(a ? a->email : QString());
  // nullopt leaves the date box empty, which means the account never expires.
  expiresBox_->setValue(a ? a->expiry : std::nullopt);
  signOnLabel_->setText(a ? a->signOn : QString());
  signOnCountLabel_->setText(QString::number(a ? a->signOnCount : 0));
  tickOnly(rolesList_, userRoles(dm_, userId));
  filling_ = false;
}

void TfrmUsers::add() {
  filling_ = true;
  // The list is disabled and its current row cleared, so a later save of a new id finds no current
  // item.
  usersList_->setEnabled(false);
  usersList_->setCurrentRow(-1);
  usersList_->clearSelection();
  filling_ = false;
  setEditing(true);
  clearFields();
  userIdEdit_->setEnabled(true);
  setFieldsEnabled(true);
  filling_ = true;
  expiresBox_->setValue(std::nullopt);
  filling_ = false;
  // A new account's SIGNON_DTTM is the time Add was pressed, because save stores this label's
  // text.
  signOnLabel_->setText(
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  signOnCountLabel_->setText(QStringLiteral("0"));
  userIdEdit_->setFocus();
}

bool TfrmUsers::save() {
  // Adding: the list has no current entry and the user id may be typed.
  const bool adding = userIdEdit_->isEnabled();
  const std::optional<UserAccount> stored =
      adding ? std::nullopt : loadUser(dm_, userIdEdit_->text());
  // A password is required only where none is stored to keep.
  const bool needPassword = adding || !stored || stored->password.isEmpty();
  // Checks stop at the first missing value: userid first, then the password when needed, then
  // name, phone and e-mail together.
  if (!checkRequired(userIdEdit_) || (needPassword && !checkRequired(passwordEdit_)) ||
      !checkRequired({nameEdit_, phoneEdit_, emailEdit_}))
    return false;
  UserAccount a{userIdEdit_->text(),  stored ? stored->password : QString(),
                nameEdit_->text(),    emailEdit_->text(),
                phoneEdit_->text(),   expiresBox_->value(),
                signOnLabel_->text(), signOnCountLabel_->text().toInt()};
  // Only a typed password is hashed; otherwise the stored value is written unchanged.
  if (!passwordEdit_->text().isEmpty())
    a.password = QString::fromStdString(hashPassword(passwordEdit_->text().toStdString()));
  saveUser(dm_, a, ticked(rolesList_));

  filling_ = true;
  const QList<QListWidgetItem*> found = usersList_->findItems(a.userId, Qt::MatchExactly);
  // There are three cases. A new id gets a list entry, and an edited account keeps its current
  // entry. Adding an id that is already listed selects that entry, whose row saveUser has just
  // replaced.
  if (found.isEmpty()) {
    usersList_->addItem(a.userId);
    usersList_->setCurrentRow(usersList_->count() - 1);
  } else if (usersList_->currentItem()) {
    usersList_->currentItem()->setText(a.userId);
  } else {
    usersList_->setCurrentItem(found.first());
  }
  filling_ = false;
  passwordEdit_->clear();
  usersList_->setEnabled(true);
  setEditing(false);
  userIdEdit_->setEnabled(false);
  changed_ = false;
  return true;
}

void TfrmUsers::remove() {
  QListWidgetItem* item = usersList_->currentItem();
  if (item == nullptr) return;
  // The id is taken from the field, which showUser filled from this current item.
  deleteUser(dm_, userIdEdit_->text());
  filling_ = true;
  // Deleting the item under filling_ keeps the resulting current-row change from loading a
  // neighbouring account.
  delete item;
  usersList_->setCurrentRow(-1);
  filling_ = false;
  clearFields();
  setFieldsEnabled(false);
}

void TfrmUsers::cancel() {
  usersList_->setEnabled(true);
  setEditing(false);
  for (QLineEdit* e : {userIdEdit_, passwordEdit_, nameEdit_, phoneEdit_, emailEdit_})
    clearRequiredMark(e);
  userIdEdit_->setEnabled(false);
  changed_ = false;
  // Cancelling an edit reloads the stored account. Cancelling an add finds no current item, so it
  // empties and disables the fields.
  if (QListWidgetItem* item = usersList_->currentItem()) {
    showUser(item->text());
  } else {
    clearFields();
    setFieldsEnabled(false);
  }
}

bool TfrmUsers::mayClose() {
  // With nothing typed, ticked or dated since the last save or cancel, the dialog closes without
  // asking; pressing Add alone does not set changed_.
  if (!changed_) return true;
  switch (dm_.messenger().ask(this, QStringLiteral("Do you want to save the changes?"),
                              MsgKind::Information, MsgButtons::YesNoCancel)) {
    case MsgAnswer::Yes:
      // save returns false when a required field is empty, and the dialog then stays open.
      return save();
    case MsgAnswer::No:
      return true;
    default:
      // Cancel, or any other answer, keeps the dialog open.
      return false;
  }
}

// The close box and Escape both come here (QDialog's close event calls reject()).
void TfrmUsers::reject() {
  if (mayClose()) QDialog::reject();
}

}  // namespace vlt::admin
