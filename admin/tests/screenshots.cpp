// vltadmin_screenshots <dir>: saves PNGs of the administrator's windows against a fresh
// repository in the private MariaDB, so that their look can be judged: the main window
// disconnected and connected with a catalog, the logon dialog, a designer window with a
// small process, its Properties panel for every kind of node, the bind editor, Users,
// Roles, Options, Emails, SQL Functions, Connections, Integrations, the set-up wizard's
// pages, About, the Process Log (e-mail, SQL, nothing logged), the System Log and
// Metrics after a run. Run under Xvfb (`./run screenshots`).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "accounts/logon.h"
#include "accounts/passwords.h"
#include "designer/child.h"
#include "designer/properties.h"
#include "fixture.h"
#include "frame/about.h"
#include "frame/catalogtree.h"
#include "frame/main.h"
#include "logs/metrics.h"
#include "logs/processlog.h"
#include "scene.h"
#include "setup/connections.h"
#include "testenv.h"

using namespace vlt::admin;
using namespace vlt::admin::test;
using diagram::BlockKind;

namespace {

bool save(QWidget* w, const QString& dir, const QString& name) {
  w->show();
  if (!QTest::qWaitForWindowExposed(w)) return false;
  QTest::qWait(200);
  const QString path = dir + "/" + name + ".png";
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
  return ok;
}

// The set-up wizard's six pages, walked for real up to "Done" against an empty database.
bool wizardPages(TdmAdmin& dm, const QString& dir) {
  vlt::test::RepoTestDb empty("admin_shots_wizard", false);
  const auto& s = vlt::test::mysqlServer();
  const auto& mail = vlt::test::mailServer();
  TfrmConnections w(dm, false);
  auto set = [&w](const char* name, const QString& text) {
    w.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
  };
  auto next = [&w] { w.findChild<QPushButton*>(QStringLiteral("btnNext"))->click(); };
  bool ok = true;
  auto* type = w.findChild<QComboBox*>(QStringLiteral("edtDatabaseType2"));
  type->setCurrentIndex(type->findText(QStringLiteral("MySQL")));
  set("edtDatabaseHost2", QString::fromStdString(s.host + ":" + std::to_string(s.port)));
  set("edtDatabaseName2", QString::fromStdString(empty.name()));
  set("edtDatabaseUserid2", QString::fromStdString(s.user));
  set("edtDatabasePassword2", QString::fromStdString(s.password));
  ok &= save(&w, dir, "connections-1-workflow");
  next();
  w.findChild<QCheckBox*>(QStringLiteral("chkSame"))->click();
  ok &= save(&w, dir, "connections-2-corporate");
  next();
  set("edtAdminUserid", "admin");
  set("edtAdminPassword", "secret");
  set("edtAdminName", "Ann Admin");
  set("edtAdminEmail", "ann@example.com");
  set("edtAdminPhone", "555 0100");
  ok &= save(&w, dir, "connections-3-security");
  next();
  set("edtEmailServer", QString::fromStdString(mail.host));
  set("edtEmailPort", QString::number(mail.smtpPort));
  set("edtTestEmailAddress", QString::fromStdString(mail.address("approver")));
  ok &= save(&w, dir, "connections-4-email");
  next();
  ok &= save(&w, dir, "connections-5-engine");
  next();
  ok &= save(&w, dir, "connections-6-done");
  w.reject();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltara Administrator"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: vltadmin_screenshots <directory>\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  AdminDb db("admin_shots");
  if (!db.ok()) {
    std::fprintf(stderr, "repository: %s\n", qPrintable(db.error()));
    return 1;
  }
  db.setCorporate(true);
  db.addUser("admin", QString::fromStdString(hashPassword("admin", 1000)), "0000-00-00",
             {"Administrator"});
  db.addUser("clerk", QString::fromStdString(hashPassword("clerk", 1000)), "2031-12-31",
             {"Demo User"});
  for (const char* p : {"ExpenseApproval", "Onboarding", "PurchaseOrder", "Travel"})
    db.exec(QStringLiteral("insert into WF_PROCESS (PROCESS) values ('%1')").arg(p));
  db.exec(
      "insert into WF_EMAIL_HDR values ('1', 'Routing problem', 'Routing problem in %PROCESS%', "
      "'The process %PROCESS% could not route instance %INSTANCE%.', 'text/plain'), "
      "('2', 'Approval request', 'Please approve expense claim %1', "
      "'<p>Please approve the claim of <b>%2</b> for %3.</p>\\n<p>Reply YES or NO.</p>', "
      "'text/html')");
  db.exec(
      "insert into WF_SQL_HDR values ('MANAGER', 'Manager of an employee', 'HR', "
      "'select MANAGER_EMAIL\\nfrom EMPLOYEE\\nwhere EMPLOYEE_ID = :1'), "
      "('AMOUNT', 'Amount of a claim', 'Finance', 'select AMOUNT from EXPENSE where ID = :1')");
  db.exec("update WF_SETTINGS set VAL = '1' where IDENTIFIER = 'EMAIL_ID'");
  // Runs for the log windows: an approval with an HTML request and an SQL step, one
  // without log rows, two system-log rows and a missed two-hour target.
  db.exec(
      "insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE) values "
      "('ExpenseApproval', 'AskManager', 'Ask the manager', 'Email'), "
      "('ExpenseApproval', 'Register', 'Record the claim', 'SQL')");
  db.exec(
      "insert into WF_INSTANCE (PROCESS, INSTANCE, PARMETC, STATUS, STATUS_DTTM) values "
      "('ExpenseApproval', 1, '1001 ', 'HLD', '2026-12-01 09:15:00'), "
      "('ExpenseApproval', 2, '1002 ', 'CMP', '2026-12-02 10:30:00'), "
      "('Travel', 3, 'Lisbon ', 'PND', '2026-12-03 11:45:00')");
  db.exec(
      "insert into WF_INSTANCE_LOG (PROCESS, INSTANCE, NODE, COMPLETED, `SQL`, SQL_RESULT) values "
      "('ExpenseApproval', 1, 'Register', '2026-12-01 09:14:58', "
      "'insert into EXPENSE_AUDIT values (1, 1001, ''Ann'', 120.50)', '1 row(s) affected')");
  db.exec(
      "insert into WF_INSTANCE_LOG (PROCESS, INSTANCE, NODE, COMPLETED, EMAIL_ID, EMAIL_FROM, "
      "EMAIL_TO, EMAIL_CC, EMAIL_SUBJECT, EMAIL_BODY, EMAIL_CONTENT) values "
      "('ExpenseApproval', 1, 'AskManager', '2026-12-01 09:15:00', '2', "
      "'Veltara <workflow@example.org>', 'Mia Manager <mia@example.org>', '', "
      "'Expense claim 1001 waits for you', "
      "'<h3>Expense claim 1001</h3><p>Ann asks for <b>120.50 EUR</b> for a train ticket.</p>"
      "<p>Reply <i>Yes</i> or <i>No</i> on the first line.</p>"
      "<img src=\"http://203.0.113.9/logo.png\" alt=\"logo\">', 'text/html')");
  db.exec(
      "insert into WF_SYSTEM_LOG values ('2026-12-01 09:16:00', ' ExpenseApproval 1 Yes', "
      "'Process ExpenseApproval only requires 0 user defined parameter(s).  Extra "
      "parameter(s) ignored.'), ('2026-12-01 08:00:00', ' Travel 0', "
      "'An error occurred running SQL statement: select * from TRIPS\n\nMessage: Table "
      "''corp.TRIPS'' doesn''t exist')");
  db.exec(
      "insert into WF_PROCESS_METRIC values ('ExpenseApproval', 'AskManager', 'Decide', "
      "'answer', 2, 'Remind')");
  db.exec(
      "insert into WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE, NODE_STATUS, NEXT_NODE, VAL) "
      "values ('ExpenseApproval', 1, 'AskManager', 'CMP', 'Decide', '')");
  db.exec(
      "update WF_INSTANCE_NODE set COMPLETED = now() - interval 3 hour where NODE = "
      "'AskManager'");

  RecordingMessenger messenger;
  bool ok = true;
  TfrmMain main(messenger);
  main.setLogonOnShow(false);
  main.setCatalogFile(dir + "/wf_catalog");
  ok &= save(&main, dir, "main-disconnected");

  TfrmLogon logon(main.dm(), main);
  QTest::keyClicks(logon.edtUserid, "admin");
  QTest::keyClicks(logon.edtPassword, "admin");
  ok &= save(&logon, dir, "logon");
  logon.hide();

  ok &= signOnThroughDialog(&main, "admin", "admin");
  main.tvCategories->setEntries(
      {{kCategory,
        "Finance",
        {{kProcessEntry, "ExpenseApproval", {}},
         {kCategory, "Sales: West", {{kProcessEntry, "PurchaseOrder", {}}}}}},
       {kCategory, "People", {{kProcessEntry, "Onboarding", {}}}},
       {kEditableEntry, "Notes", {}}});
  main.tvCategories->expandAll();
  main.openProcess("Travel");
  main.newProcess();
  ok &= save(&main, dir, "main-connected");

  // A designer window with a small approval process, and its Properties panel for each
  // kind of node.
  for (QMdiSubWindow* sub : main.mdiArea->subWindowList()) sub->close();
  TfrmChild* child = main.newDesignerWindow("ExpenseApproval");
  main.mdiArea->activeSubWindow()->setGeometry(0, 0, 760, 560);
  diagram::DiagramScene* scene = child->scene();
  struct Step {
    BlockKind kind;
    QPointF at;
    const char* text;
  };
  const Step steps[] = {{BlockKind::Comment, {300, 50}, "Request received"},
                        {BlockKind::Action, {300, 150}, "Ask the manager"},
                        {BlockKind::Decision, {300, 270}, "Approved?"},
                        {BlockKind::Data, {140, 400}, "Record the approval"},
                        {BlockKind::Action, {460, 400}, "Tell the requester"},
                        {BlockKind::Terminal, {300, 500}, "Archive"},
                        {BlockKind::Input, {560, 150}, "Write a note"},
                        {BlockKind::List, {560, 500}, "Pay out"},
                        {BlockKind::Document, {80, 150}, "Web service"}};
  QStringList names;
  for (const Step& st : steps) {
    scene->insertBlock(st.kind, st.at);
    names << child->nodes().last().NODE;
    scene->setBlockText(names.last(), st.text);
  }
  const int links[][2] = {{0, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 5}};
  for (const auto& l : links) scene->insertLine(names[l[0]], 2, names[l[1]], 0);
  scene->clearSelection();
  ok &= save(&main, dir, "designer");
  const char* pages[] = {"message", "email", "decision",   "sql",       "email2",
                         "script",  "file",  "subprocess", "webservice"};
  for (int i = 0; i < names.size(); ++i) {
    if (QString(pages[i]) == "email2") continue;
    child->clickBlock(names[i]);
    ok &= save(child->properties(), dir, QStringLiteral("properties-") + pages[i]);
  }
  child->clickCanvas();
  for (int sub = 0; sub < 4; ++sub) {
    child->properties()->tabProcess->setCurrentIndex(sub);
    ok &= save(child->properties(), dir, QStringLiteral("properties-process-%1").arg(sub + 1));
  }
  child->properties()->tabProcess->setCurrentIndex(0);
  child->clickBlock(names[3]);
  child->properties()->memSQL->setPlainText("update EXPENSE set STATUS = 'A' where ID = :1");
  whenModal([&](QWidget* modal) {
    ok &= save(modal, dir, "binds");
    qobject_cast<QDialog*>(modal)->reject();
  });
  child->properties()->btnBinds[pgSQL]->click();
  child->setModified(false);

  TfrmAbout about(&main);
  ok &= save(&about, dir, "about");

  // The agent service is queried from a service folder of our own (nothing installed).
  QTemporaryDir services;
  qputenv("VLT_SERVICE_DIR", services.path().toUtf8());
  for (const char* function : {"Users", "Roles", "Options", "Emails", "SQL Functions", "Connections",
                               "Integrations"}) {
    whenModal([&, function](QWidget* modal) {
      ok &= save(modal, dir, QString::fromLatin1(function).toLower().replace(' ', '-'));
      qobject_cast<QDialog*>(modal)->reject();
    });
    main.runGuarded(QString::fromLatin1(function));
  }
  whenModal([&](QWidget* modal) {
    auto* log = qobject_cast<TfrmProcessLog*>(modal);
    log->selectInstance(2);  // ExpenseApproval 1: the SQL step, then the e-mail
    ok &= save(log, dir, "processlog-sql");
    log->moveTo(1);
    ok &= save(log, dir, "processlog-email");
    log->selectInstance(0);  // Travel 3: nothing logged
    ok &= save(log, dir, "processlog-none");
    log->reject();
  });
  main.runGuarded(QStringLiteral("Process Log"));
  whenModal([&](QWidget* modal) {
    ok &= save(modal, dir, "systemlog");
    qobject_cast<QDialog*>(modal)->reject();
  });
  main.runGuarded(QStringLiteral("System Log"));
  whenModal([&](QWidget* modal) {
    auto* metrics = qobject_cast<TfrmMetrics*>(modal);
    metrics->run();
    ok &= save(metrics, dir, "metrics");
    metrics->reject();
  });
  main.runGuarded(QStringLiteral("Run Metrics"));
  ok &= wizardPages(main.dm(), dir);
  for (const QString& text : messenger.texts()) std::printf("message: %s\n", qPrintable(text));
  main.setLogonOnShow(false);
  return ok ? 0 : 1;
}
