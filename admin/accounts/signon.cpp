/*
 * Carries out the sign-on in a fixed order. It opens the repository, checks the stored password of
 * an unexpired account and reads the system status. It then opens the corporate connection and the
 * datasets, records the sign-on, upgrades an old-form password and finally reads the function
 * rights. The helpers share the data module's single query sqlVLT and close it after each use so
 * that the next step can reuse it. A database error while reading is reported and treated as no
 * row.
 */
#include "accounts/signon.h"

#include "accounts/passwords.h"
#include "accounts/rights.h"
#include "procs.h"
#include "schema.h"

namespace vlt::admin {
namespace {

std::string str(const QString& s) { return s.toStdString(); }

// Step 4: the user's stored password when the account exists and has not expired, else
// nullopt. The password itself is checked by the caller, since hashes are salted.
std::optional<std::string> storedPassword(TdmAdmin& dm, const QString& userId) {
  dbx::Query& q = dm.sqlVLT;
  std::optional<std::string> stored;
  try {
    q.setSql(
        "select USERID, PASSWORD from WF_USER where USERID = :1 and "
        "(date(EXPIRY_DTTM) = '0000-00-00' or EXPIRY_DTTM > :2)");
    q.bindString(1, str(userId));
    q.bindDateTime(2, dbx::DateTime::now());
    runSql(dm, q, kOpen);
    // A NULL password counts like a missing row, so such an account is refused.
    if (q.active() && !q.eof() && !q.isNull(1)) stored = q.asString(1);
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return stored;
}

// A non-null first is bound as :1 and the texts follow from :2, matching the parameter order of
// the sign-on update.
void execute(TdmAdmin& dm, const char* sql, std::initializer_list<std::string> texts,
             const dbx::DateTime* first = nullptr) {
  dbx::Query& q = dm.sqlVLT;
  q.setSql(sql);
  int n = 1;
  if (first) q.bindDateTime(n++, *first);
  for (const auto& t : texts) q.bindString(n++, t);
  runSql(dm, q, kExecSQL);
  q.close();
}

QStringList readRights(TdmAdmin& dm, const QString& userId) {
  QStringList rights;
  dbx::Query& q = dm.sqlVLT;
  try {
    q.setSql(
        "select FUNCTION from WF_USER_ROLE A, WF_ROLE B where A.ROLE = B.ROLE and A.USERID = "
        ":1");
    q.bindString(1, str(userId));
    runSql(dm, q, kOpen);
    // A function granted by two of the user's roles appears twice; CheckFunctionRight only tests
    // membership.
    for (; q.active() && !q.eof(); q.next()) rights << QString::fromStdString(q.asString(0));
  } catch (const std::exception& e) {
    dm.reportSink()->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return rights;
}

}  // namespace

SignOnResult signOn(TdmAdmin& dm, SignOnTarget& target, const QString& profile,
                    const QString& userId, const QString& password, QWidget* parent) {
  using namespace schema;
  const Status opened = openConnection(dm.VLT, readProfile(str(profile)));
  if (!opened.ok()) {
    dm.messenger().show(parent, QString::fromStdString(opened.message()), MsgKind::Error);
    return SignOnResult::ConnectFailed;
  }

  const std::optional<std::string> stored = storedPassword(dm, userId);
  // An unknown user, an expired account and a read error all arrive here as nullopt and give
  // Invalid, with no message of their own.
  const PasswordCheck check = stored ? checkPassword(str(password), *stored) : PasswordCheck::Wrong;
  if (check == PasswordCheck::Wrong) return SignOnResult::Invalid;

  const QString status = QString::fromStdString(readSetting(dm, kSystem, kStatus));
  // The status is passed on before the empty check, so the target shows it even when the sign-on
  // stops here.
  target.setSystemStatus(status);
  if (status.isEmpty()) {
    dm.messenger().show(parent, QString::fromUtf8(kNotSetUpText), MsgKind::Error);
    return SignOnResult::NotSetUp;
  }

  // Without the corporate connection, the sign-on continues after a warning.
  if (!openConnection(dm.CORP, corporateValues(dm)).ok())
    dm.messenger().show(parent, QString::fromUtf8(kCorpFailedText), MsgKind::Warning);

  dm.openDatasets();
  target.setConnected(true);
  // boolSetting reads an empty setting as true, so delete confirmation is then on.
  dm.deleteConfirm = boolSetting(QString::fromStdString(readSetting(dm, kOptions, kDeleteConfirm)));
  target.setStatusText(QStringLiteral("Database: ") + profile);

  const dbx::DateTime now = dbx::DateTime::now();
  execute(dm,
          "update WF_USER set SIGNON_DTTM = :1, SIGNON_COUNT = SIGNON_COUNT + 1 where USERID = :2",
          {str(userId)}, &now);
  // An account still holding the old scrambled form gets a hash now that the password
  // is known to be right.
  if (check == PasswordCheck::RightOldForm) {
    const std::string hash = hashPassword(str(password));
    // If hashing fails, the old form stays stored and is accepted again at the next sign-on.
    if (!hash.empty())
      execute(dm, "update WF_USER set PASSWORD = :1 where USERID = :2", {hash, str(userId)});
  }

  target.setFunctionRights(readRights(dm, userId));
  return SignOnResult::Ok;
}

}  // namespace vlt::admin
