// vltadmin_screenshots <dir>: saves PNGs of the administrator's windows against a fresh
// repository in the private MariaDB, so that their look can be judged: the main window
// disconnected and connected with a catalog, the logon dialog, a designer window with a
// small process, its Properties panel for every kind of node, the bind editor, Users,
// Roles, Options and About. Run under Xvfb (`./run screenshots`).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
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
#include "scene.h"

using namespace vlt::admin;
using namespace vlt::admin::test;
using diagram::BlockKind;

namespace {

// Shows the widget, then waits until it is exposed plus 200 ms for painting to settle. It grabs
// the widget to <dir>/<name>.png and prints saved or FAILED. It returns false if the window never
// appears or the file cannot be written.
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
  // Exit code 2 marks a usage error; 1 marks a repository failure or any failed screenshot.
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
  // Points the corporate settings at this same database, so the corporate connection reaches a
  // live server.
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
  // With template '1' stored, the Options screenshot shows "Routing problem" selected instead of
  // the blank entry.
  db.exec("update WF_SETTINGS set VAL = '1' where IDENTIFIER = 'EMAIL_ID'");

  RecordingMessenger messenger;
  // Each result is ANDed in, so one failure still lets the remaining screenshots be taken but
  // makes the exit code 1.
  bool ok = true;
  TfrmMain main(messenger);
  main.setLogonOnShow(false);
  main.setCatalogFile(dir + "/wf_catalog");
  ok &= save(&main, dir, "main-disconnected");

  TfrmLogon logon(main.dm(), main);
  QTest::keyClicks(logon.edtUserid, "admin");
  QTest::keyClicks(logon.edtPassword, "admin");
  ok &= save(&logon, dir, "logon");
  // This logon dialog was shown without exec. It is hidden before signOnThroughDialog opens its
  // own dialog.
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
  // The windows opened above have been closed, so this designer window is the only MDI child in
  // the screenshot.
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
    // The last entry of nodes() is the block just inserted. Its NODE name is kept so the block can
    // be addressed later.
    names << child->nodes().last().NODE;
    scene->setBlockText(names.last(), st.text);
  }
  // Pairs of indexes into steps. For example, {2, 3} joins "Approved?" to "Record the approval",
  // and {2, 4} joins it to "Tell the requester".
  const int links[][2] = {{0, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 5}};
  for (const auto& l : links) scene->insertLine(names[l[0]], 2, names[l[1]], 0);
  scene->clearSelection();
  ok &= save(&main, dir, "designer");
  // One page name per step, in the same order. The fifth block is a second Action, so its "email2"
  // entry is skipped and the page saved as "email" is not saved twice.
  const char* pages[] = {"message", "email", "decision",   "sql",       "email2",
                         "script",  "file",  "subprocess", "webservice"};
  for (int i = 0; i < names.size(); ++i) {
    if (QString(pages[i]) == "email2") continue;
    child->clickBlock(names[i]);
    ok &= save(child->properties(), dir, QStringLiteral("properties-") + pages[i]);
  }
  child->clickCanvas();
  // The four process tabs, shown after the canvas is clicked, are saved as properties-process-1 to
  // properties-process-4.
  for (int sub = 0; sub < 4; ++sub) {
    child->properties()->tabProcess->setCurrentIndex(sub);
    ok &= save(child->properties(), dir, QStringLiteral("properties-process-%1").arg(sub + 1));
  }
  child->properties()->tabProcess->setCurrentIndex(0);
  // Block 3 is the Data block, whose page was saved as "sql". Its statement gets one bind so the
  // bind editor opens with a row.
  child->clickBlock(names[3]);
  child->properties()->memSQL->setPlainText("update EXPENSE set STATUS = 'A' where ID = :1");
  // Armed before the click because the click runs the bind dialog modally. The step saves the
  // dialog and rejects it.
  whenModal([&](QWidget* modal) {
    ok &= save(modal, dir, "binds");
    qobject_cast<QDialog*>(modal)->reject();
  });
  child->properties()->btnBinds[pgSQL]->click();
  child->setModified(false);

  TfrmAbout about(&main);
  ok &= save(&about, dir, "about");

  for (const char* function : {"Users", "Roles", "Options"}) {
    whenModal([&, function](QWidget* modal) {
      ok &= save(modal, dir, QString::fromLatin1(function).toLower());
      qobject_cast<QDialog*>(modal)->reject();
    });
    // The step saves the dialog that this call opens under the lowercased name, e.g. users.png,
    // and rejects it so the call returns.
    main.runGuarded(QString::fromLatin1(function));
  }
  // The recording messenger answers every box silently, so any message raised during the run is
  // printed here.
  for (const QString& text : messenger.texts()) std::printf("message: %s\n", qPrintable(text));
  main.setLogonOnShow(false);
  return ok ? 0 : 1;
}
