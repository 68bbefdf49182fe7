// Test vocabulary for the administrator: a messenger that answers and records message
// boxes, and a fresh repository in the private MariaDB with a profile file naming it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "accounts/signon.h"
#include "common/messages.h"
#include "repotestdb.h"

namespace vlt::admin::test {

// Stands in for the message boxes: records each and answers from `answers` in order,
// then Yes (Ok for an Ok box) once they run out.
class RecordingMessenger : public Messenger {
 public:
  struct Box {
    QString text;
    MsgKind kind;
    MsgButtons buttons;
  };
  MsgAnswer ask(QWidget* parent, const QString& text, MsgKind kind, MsgButtons buttons) override;
  std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                 const QString& initial) override;

  QStringList texts() const;
  void clear() { boxes.clear(); }

  QList<Box> boxes;
  QList<MsgAnswer> answers;
  QList<std::optional<QString>> textAnswers;  // for askText; nullopt cancels
};

// Records what a sign-on switches in the main window.
class RecordingTarget : public SignOnTarget {
 public:
  void setConnected(bool on) override { connected = on; }
  void setSystemStatus(const QString& value) override { systemStatus = value; }
  void setStatusText(const QString& text) override { statusText = text; }
  void setFunctionRights(const QStringList& r) override { rights = r; }
  bool connected = false;
  QString systemStatus, statusText;
  std::optional<QStringList> rights;
};

// A fresh repository plus a configuration directory ($VLT_CONFIG_DIR) whose vlt.ini
// holds one profile, named after the database, pointing at it.
class AdminDb {
 public:
  explicit AdminDb(const char* tag);
  bool ok() const { return db_.ok() && error_.isEmpty(); }
  QString error() const { return error_.isEmpty() ? QString::fromStdString(db_.error()) : error_; }
  QString profile() const { return QString::fromStdString(db_.name()); }
  QString configDir() const { return config_.path(); }

  // Runs a statement as root; fails the test's QVERIFY through the returned text.
  std::string exec(const QString& sql) { return db_.exec(sql.toStdString()); }
  // The first column of the first row ("<none>" without one, "<NULL>" for NULL).
  QString value(const QString& sql);
  // All rows, columns joined by "|", NULL as "<NULL>".
  QStringList rows(const QString& sql);

  // A user with the given stored PASSWORD text and EXPIRY_DTTM, holding `roles`.
  void addUser(const QString& id, const QString& storedPassword,
               const QString& expiry = QStringLiteral("0000-00-00"), const QStringList& roles = {});
  // A role granting `functions`.
  void addRole(const QString& role, const QStringList& functions);
  // CONNECTIONS settings for a corporate database: this one, or a dead port.
  void setCorporate(bool reachable);

 private:
  vlt::test::RepoTestDb db_;
  QTemporaryDir config_;
  QString error_;
};

// Quotes a text for SQL as a string literal (test data only).
QString sqlText(const QString& text);

// Calls `step` once the next modal dialog of type T is up (polling the event loop), so
// that a test can drive a dialog that its code under test runs with exec().
void whenModal(std::function<void(QWidget*)> step);

// Signs `window` on through its Connect command, driving the logon dialog with keys.
// True when the dialog was accepted.
bool signOnThroughDialog(QWidget* mainWindow, const QString& user, const QString& password);

}  // namespace vlt::admin::test
