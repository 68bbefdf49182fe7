// The statements behind the users and roles dialogs: accounts of WF_USER with their roles
// (WF_USER_ROLE), roles (WF_ROLE) and the function catalogue (WF_FUNCTION). Every
// statement goes through the SQL runner, which reports a failure and goes on.
// GUI thread only.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "data/admindm.h"

namespace vlt::admin {

// One account as the users dialog shows and stores it.
struct UserAccount {
  QString userId;
  QString password;  // the stored value (a hash, or the old scrambled form)
  QString name, email, phone;
  std::optional<QDate> expiry;  // nullopt: never expires (the zero date)
  QString signOn;               // SIGNON_DTTM as "YYYY-MM-DD HH:MM:SS", "" when none
  int signOnCount = 0;
};

// USERID of every account, in the order the database returns them.
QStringList userIds(TdmAdmin& dm);
// The account; nullopt when there is no such row.
std::optional<UserAccount> loadUser(TdmAdmin& dm, const QString& userId);
// The roles the user holds.
QStringList userRoles(TdmAdmin& dm, const QString& userId);
// Rewrites the account (delete, insert) and its roles (delete, one insert per role in
// order). `account.password` is stored as it is: the caller hashes a new one.
void saveUser(TdmAdmin& dm, const UserAccount& account, const QStringList& roles);
// Deletes the account and its role rows.
void deleteUser(TdmAdmin& dm, const QString& userId);

// The distinct roles of WF_ROLE.
QStringList roleNames(TdmAdmin& dm);
// FUNCTION of every row of WF_FUNCTION.
QStringList functionNames(TdmAdmin& dm);
// FUNCTION_DESC of the function; nullopt when there is no row.
std::optional<QString> functionDescription(TdmAdmin& dm, const QString& function);
// The functions the role grants.
QStringList roleFunctions(TdmAdmin& dm, const QString& role);
// Replaces the role `oldName` by `newName` granting `functions`, and moves its users to
// the new name.
void saveRole(TdmAdmin& dm, const QString& oldName, const QString& newName,
              const QStringList& functions);
// Deletes the role and every user's hold of it.
void deleteRole(TdmAdmin& dm, const QString& role);

}  // namespace vlt::admin
