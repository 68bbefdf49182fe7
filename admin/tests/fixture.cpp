/*
 * Implements the test helpers: a messenger that records every box and answers from queued replies,
 * and a repository wrapper that points $VLT_CONFIG_DIR at a temporary directory holding one
 * profile for its database. The wrapper seeds users, roles and corporate settings through SQL and
 * checks each statement with QVERIFY, so a failed insert fails the current test and returns from
 * the helper. Two functions drive modal dialogs from a polling timer; the timer must be armed
 * before the call that opens the dialog, because that call only returns once the dialog has
 * closed.
 */
#include "fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "accounts/logon.h"
#include "frame/main.h"
#include "procs.h"
#include "testenv.h"
#include "uEncrypt.h"

namespace vlt::admin::test {

MsgAnswer RecordingMessenger::ask(QWidget*, const QString& text, MsgKind kind, MsgButtons buttons) {
  boxes.append({text, kind, buttons});
  // Queued answers are used in order; once they run out, an Ok box gets Ok and any other box gets
  // Yes.
  if (!answers.isEmpty()) return answers.takeFirst();
  return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
}

std::optional<QString> RecordingMessenger::askText(QWidget*, const QString& title, const QString&,
                                                   const QString& initial) {
  // A text prompt is recorded by its title, so texts() lists it together with the message boxes.
  boxes.append({title, MsgKind::Information, MsgButtons::Ok});
  if (!textAnswers.isEmpty()) return textAnswers.takeFirst();
  // Without a queued answer, the prompt is accepted with its initial text.
  return initial;
}

QStringList RecordingMessenger::texts() const {
  QStringList out;
  for (const Box& b : boxes) out << b.text;
  return out;
}

QString sqlText(const QString& text) {
  QString t = text;
  // Backslashes are doubled because MySQL reads them as escapes inside string literals, and quotes
  // are doubled. Example: it's becomes 'it''s'.
  t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + t + QLatin1Char('\'');
}

AdminDb::AdminDb(const char* tag) : db_(tag) {
  if (!db_.ok()) return;
  if (!config_.isValid()) {
    error_ = QStringLiteral("no temporary directory");
    return;
  }
  // Set before writeProfile so that the profile lands in the temporary directory, and it stays set
  // for the rest of the process.
  qputenv("VLT_CONFIG_DIR", config_.path().toUtf8());
  const auto& s = vlt::test::mysqlServer();
  const Status written = writeProfile(
      db_.name(), {"MySQL", s.host + ":" + std::to_string(s.port), db_.name(), s.user, s.password});
  if (!written.ok()) error_ = QString::fromStdString(written.message());
}

QString AdminDb::value(const QString& sql) {
  const auto rows = db_.query(sql.toStdString());
  if (rows.empty()) return QStringLiteral("<none>");
  return rows[0][0] ? QString::fromStdString(*rows[0][0]) : QStringLiteral("<NULL>");
}

QStringList AdminDb::rows(const QString& sql) {
  QStringList out;
  for (const auto& row : db_.query(sql.toStdString())) {
    QStringList cells;
    for (const auto& v : row) cells << (v ? QString::fromStdString(*v) : QStringLiteral("<NULL>"));
    // Example: the row (1, NULL, 'x') becomes "1|<NULL>|x".
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

void AdminDb::addUser(const QString& id, const QString& storedPassword, const QString& expiry,
                      const QStringList& roles) {
  // exec returns the error text, which is empty on success. A failing QVERIFY returns from this
  // void function, so the roles are then not inserted.
  QVERIFY(exec(QStringLiteral("insert into WF_USER (USERID, PASSWORD, NAME, EMAIL, PHONE, "
                              "EXPIRY_DTTM, SIGNON_COUNT) values (%1, %2, 'N', 'e@x', '1', %3, 0)")
                   .arg(sqlText(id), sqlText(storedPassword), sqlText(expiry)))
              .empty());
  for (const QString& role : roles)
    QVERIFY(exec(QStringLiteral("insert into WF_USER_ROLE values (%1, %2)")
                     .arg(sqlText(id), sqlText(role)))
                .empty());
}

void AdminDb::addRole(const QString& role, const QStringList& functions) {
  for (const QString& f : functions)
    QVERIFY(
        exec(QStringLiteral("insert into WF_ROLE values (%1, %2)").arg(sqlText(role), sqlText(f)))
            .empty());
}

void AdminDb::setCorporate(bool reachable) {
  const auto& s = vlt::test::mysqlServer();
  // Port 1 on the loopback address serves as the unreachable server.
  const QString host = reachable ? QString::fromStdString(s.host + ":" + std::to_string(s.port))
                                 : QStringLiteral("127.0.0.1:1");
  const QString values[][2] = {{"CORPTYPE", "MySQL"},
                               {"CORPHOST", host},
                               {"CORPNAME", profile()},
                               {"CORPUSERID", QString::fromStdString(s.user)},
                               {"CORPPASSWORD", QString::fromStdString(scramble(s.password))}};
  for (const auto& v : values)
    QVERIFY(exec(QStringLiteral("update WF_SETTINGS set VAL = %1 where SECTION = 'CONNECTIONS' "
                                "and IDENTIFIER = %2")
                     .arg(sqlText(v[1]), sqlText(v[0])))
                .empty());
}

void whenModal(std::function<void(QWidget*)> step) {
  // Polls until a modal dialog is up; the code under test is then blocked in exec().
  auto* timer = new QTimer(QCoreApplication::instance());
  // Parented to the application so it outlives the caller's frame; it deletes itself once it has
  // fired.
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // Stopped before step runs, so step runs only once even if it waits in a nested event loop, as
    // a step that calls qWait does.
    timer->stop();
    timer->deleteLater();
    step(modal);
  });
  timer->start();
}

bool signOnThroughDialog(QWidget* mainWindow, const QString& user, const QString& password) {
  auto* main = qobject_cast<TfrmMain*>(mainWindow);
  if (main == nullptr) return false;
  bool accepted = false;
  whenModal([&](QWidget* modal) {
    auto* logon = qobject_cast<TfrmLogon*>(modal);
    // If the first modal dialog is of another kind, it is left alone; the timer has already
    // stopped, so accepted stays false.
    if (logon == nullptr) return;
    QTest::keyClicks(logon->edtUserid, user);
    QTest::keyClicks(logon->edtPassword, password);
    QTest::mouseClick(logon->btnLogon, Qt::LeftButton);
    // The step runs while this function is still inside connectDatabase, so capturing accepted by
    // reference stays valid.
    accepted = logon->result() == QDialog::Accepted;
    // A refused logon leaves the dialog open; rejecting it lets the call below return.
    if (!accepted) logon->reject();
  });
  main->connectDatabase();
  return accepted;
}

}  // namespace vlt::admin::test
