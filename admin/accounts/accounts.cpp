/*
 * Reads and writes user accounts, their role grants, the roles and the function catalogue through
 * the statement helpers. Each call runs one or a few statements with values bound by position (:1,
 * :2, ...). Saves delete and then insert, so a save rewrites every row it touches. A zero expiry
 * date and an empty sign-on time become nullopt and "" when read, and are turned back into those
 * stored values when written, so a load followed by a save keeps them.
 */
#include "accounts/accounts.h"

#include "data/statements.h"

namespace vlt::admin {
namespace {

// EXPIRY_DTTM of an account that never expires.
constexpr const char* kZeroDate = "0000-00-00";

// Only the first ten characters are parsed, which is the YYYY-MM-DD part of a date-time text. The
// zero date has month and day 0, so it parses to an invalid date and yields nullopt.
std::optional<QDate> expiryOf(const QString& text) {
  const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
  // The zero date (and NULL) read as no date at all.
  if (text.isNull() || !date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

QStringList userIds(TdmAdmin& dm) { return queryColumn(dm, "select USERID, NAME from WF_USER"); }

std::optional<UserAccount> loadUser(TdmAdmin& dm, const QString& userId) {
  const QList<QStringList> rows = queryRows(
      dm,
      "select USERID, PASSWORD, NAME, EMAIL, PHONE, EXPIRY_DTTM, SIGNON_DTTM, SIGNON_COUNT from "
      "WF_USER where USERID = :1",
      {userId});
  if (rows.isEmpty()) return std::nullopt;
  const QStringList& r = rows.first();
  // A NULL or zero-date SIGNON_DTTM becomes an empty signOn, which saveUser writes back as NULL.
  const bool neverSignedOn = r[6].isNull() || r[6].startsWith(QLatin1String("0000"));
  // The fields follow the select order, and a NULL SIGNON_COUNT converts to 0.
  return UserAccount{
      r[0], r[1], r[2], r[3], r[4], expiryOf(r[5]), neverSignedOn ? QString() : r[6], r[7].toInt()};
}

QStringList userRoles(TdmAdmin& dm, const QString& userId) {
  return queryColumn(dm, "select ROLE from WF_USER_ROLE where USERID = :1", {userId});
}

void saveUser(TdmAdmin& dm, const UserAccount& a, const QStringList& roles) {
  // The row is deleted and inserted again rather than updated, so the same call serves both a new
  // and an existing account.
  execStatement(dm, "delete from WF_USER where USERID = :1", {a.userId});
  // A nullopt expiry is written as the zero date, and expiryOf reads that back as nullopt.
  execStatement(dm,
                "insert into WF_USER (USERID, PASSWORD, NAME, EMAIL, PHONE, EXPIRY_DTTM, "
                "SIGNON_DTTM, SIGNON_COUNT) values (:1,:2,:3,:4,:5,:6,:7,:8)",
                {a.userId, a.password, a.name, a.email, a.phone,
                 a.expiry ? a.expiry->toString(Qt::ISODate) : QString(kZeroDate),
                 a.signOn.isEmpty() ? QVariant() : QVariant(a.signOn), a.signOnCount});
  // Grants are rewritten the same way: every old row goes, then one row is inserted per entry of
  // roles, duplicates included.
  execStatement(dm, "delete from WF_USER_ROLE where USERID = :1", {a.userId});
  for (const QString& role : roles)
    execStatement(dm, "insert into WF_USER_ROLE (USERID, ROLE) values (:1,:2)", {a.userId, role});
}

void deleteUser(TdmAdmin& dm, const QString& userId) {
  execStatement(dm, "delete from WF_USER where USERID = :1", {userId});
  execStatement(dm, "delete from WF_USER_ROLE where USERID = :1", {userId});
}

QStringList roleNames(TdmAdmin& dm) { return queryColumn(dm, "select distinct ROLE from WF_ROLE"); }

QStringList functionNames(TdmAdmin& dm) {
  return queryColumn(dm, "select FUNCTION from WF_FUNCTION");
}

std::optional<QString> functionDescription(TdmAdmin& dm, const QString& function) {
  const QStringList d =
      queryColumn(dm, "select FUNCTION_DESC from WF_FUNCTION where FUNCTION = :1", {function});
  if (d.isEmpty()) return std::nullopt;
  return d.first();
}

QStringList roleFunctions(TdmAdmin& dm, const QString& role) {
  return queryColumn(dm, "select FUNCTION from WF_ROLE where ROLE = :1", {role});
}

void saveRole(TdmAdmin& dm, const QString& oldName, const QString& newName,
              const QStringList& functions) {
  // A role exists only as its WF_ROLE rows. An empty functions list therefore leaves no row, and
  // roleNames no longer lists the role, although its WF_USER_ROLE rows are still renamed below.
  execStatement(dm, "delete from WF_ROLE where ROLE = :1", {oldName});
  for (const QString& f : functions)
    execStatement(dm, "insert into WF_ROLE (ROLE, FUNCTION) values (:1,:2)", {newName, f});
  // This runs after the inserts; when oldName equals newName it changes nothing.
  execStatement(dm, "update WF_USER_ROLE set ROLE = :1 where ROLE = :2", {newName, oldName});
}

void deleteRole(TdmAdmin& dm, const QString& role) {
  execStatement(dm, "delete from WF_ROLE where ROLE = :1", {role});
  execStatement(dm, "delete from WF_USER_ROLE where ROLE = :1", {role});
}

}  // namespace vlt::admin
