// vltadmin_screenshots <dir>: saves PNGs of the administrator's windows against a fresh
// repository in the private MariaDB, so that their look can be judged: the main window
// disconnected and connected with a catalog, the logon dialog, Users, Roles, Options and
// About. Run under Xvfb (`./run screenshots`).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "about.h"
#include "catalogtree.h"
#include "child.h"
#include "fixture.h"
#include "logon.h"
#include "main.h"
#include "passwords.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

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
      "insert into WF_EMAIL_HDR (EMAIL_ID, EMAIL_NAME) values ('1', 'Routing problem'), "
      "('2', 'Approval request')");
  db.exec("update WF_SETTINGS set VAL = '1' where IDENTIFIER = 'EMAIL_ID'");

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

  TfrmAbout about(&main);
  ok &= save(&about, dir, "about");

  for (const char* function : {"Users", "Roles", "Options"}) {
    whenModal([&, function](QWidget* modal) {
      ok &= save(modal, dir, QString::fromLatin1(function).toLower());
      qobject_cast<QDialog*>(modal)->reject();
    });
    main.runGuarded(QString::fromLatin1(function));
  }
  for (const QString& text : messenger.texts()) std::printf("message: %s\n", qPrintable(text));
  main.setLogonOnShow(false);
  return ok ? 0 : 1;
}
