// The main window against a fresh repository: connected and disconnected states, the
// rights guard, the system status, the catalog (file, pop-ups, rename, drag and drop,
// Delete Process), designer windows, help and About.
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

#include "accounts/passwords.h"
#include "actions.h"
#include "designer/child.h"
#include "designer/saveas.h"
#include "fixture.h"
#include "frame/about.h"
#include "frame/catalogtree.h"
#include "frame/main.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {

// Catches the URLs the window hands to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  // Registered by helpAndAbout through QDesktopServices::setUrlHandler under the slot name "open",
  // so each URL the window asks the desktop to open is recorded here in arrival order instead of
  // being launched.
  void open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

// Flattens a tree depth first into one string per item: one '>' per level of nesting, then the
// item's CatalogTree::kind as a number, a colon and its column-0 text. For example, a category
// "Finance" holding the process "Payroll" gives "0:Finance" and ">2:Payroll", going by the kinds
// these tests expect.
QStringList texts(const QTreeWidget* tree) {
  QStringList out;
  // The walker is a std::function rather than a plain lambda because it calls itself for each
  // child, and it captures `out` and itself by reference.
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    out << QString(depth, '>') + QString::number(CatalogTree::kind(item)) + ":" + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return out;
}

}  // namespace

// QtTest runs each private slot as a test function, calling init before it and cleanup after it.
// The same TestMain object serves every test, so its members carry over unless init resets them.
class TestMain : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void disconnectedAtStart();
  void connectAndDisconnect();
  void disconnectStopsWhenAWindowStays();
  void rightsGuard_data();
  void rightsGuard();
  void systemStatus();
  void catalogFileRoundTrip();
  void closeWritesCatalogExitDoesNot();
  void catalogMenus();
  void deleteProcess();
  void failingStatementIsReportedAndTheRestRuns();
  void renameInPlace_data();
  void renameInPlace();
  void dragAndDrop_data();
  void dragAndDrop();
  void newOpenAndSave();
  void closePrompt();
  void helpAndAbout();

 private:
  void signOn(const QString& user = "alice");
  void saveAs(const QString& name);
  // Adds a process row (and one row in each other process table).
  void addProcess(const QString& name);
  QTreeWidgetItem* listed(const QString& name);

  // The repository fixture, rebuilt by init for every test.
  std::unique_ptr<AdminDb> db_;
  // Records each message box the window shows and hands back the scripted answers in `answers`.
  RecordingMessenger messenger_;
  std::unique_ptr<TfrmMain> main_;
  // Holds the catalog file. It lives as long as the test object, which is why cleanup removes the
  // file by hand.
  QTemporaryDir dir_;
};

// Builds a corporate repository with three users: alice in Administrator, erin in Mailer (which
// grants Emails) and nobody with no roles. It adds three processes, then shows a window that is
// not yet connected.
void TestMain::init() {
  db_ = std::make_unique<AdminDb>("admin_main");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  db_->setCorporate(true);
  const QString hash = QString::fromStdString(hashPassword("secret", 1000));
  db_->addUser("alice", hash, "0000-00-00", {"Administrator"});
  db_->addRole("Mailer", {"Emails"});
  db_->addUser("erin", hash, "0000-00-00", {"Mailer"});
  db_->addUser("nobody", hash);
  // Inserted out of alphabetical order, so that the sorted "All Processes" list (Expense, Payroll,
  // Zeta) proves the window sorts it.
  for (const char* p : {"Payroll", "Expense", "Zeta"}) addProcess(p);
  // Clears answers and boxes left over from the previous test, because the member outlives each
  // test.
  messenger_ = {};
  main_ = std::make_unique<TfrmMain>(messenger_);
  // Points the window's catalog at the temporary directory. Tests read that file back or check
  // that it is absent.
  main_->setCatalogFile(dir_.filePath("wf_catalog"));
  // Keeps show() from starting a sign-on, so every test starts disconnected, as
  // disconnectedAtStart checks, and signs on itself.
  main_->setLogonOnShow(false);
  main_->show();
  // Clicks and key presses sent before the window is exposed could miss it.
  QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

// Destroys the window before the repository, the reverse of init's creation order, and deletes the
// catalog file. Without that, a file written by one test would be seen by the next one's existence
// checks.
void TestMain::cleanup() {
  main_.reset();
  db_.reset();
  QFile::remove(dir_.filePath("wf_catalog"));
}

// whenModal only registers the callback, so this must be called before the action that opens the
// dialog. The "-! " typed after the name must be dropped by the dialog's filter, which is what the
// comparison that follows checks.
void TestMain::saveAs(const QString& name) {
  // Types `name` into the next Save dialog (letters and digits only) and saves.
  whenModal([name](QWidget* modal) {
    auto* dialog = qobject_cast<TfrmSaveAs*>(modal);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QString("Save"));
    dialog->edtName->selectAll();
    QTest::keyClicks(dialog->edtName, name + "-! ");
    QCOMPARE(dialog->edtName->text(), name);
    // Save being the default button means Return in the name field would also save.
    QVERIFY(dialog->btnSave->isDefault());
    QTest::mouseClick(dialog->btnSave, Qt::LeftButton);
  });
}

// Uses the password "secret" that init hashed for every user. Any message box raised during
// sign-on fails the test and shows its texts.
void TestMain::signOn(const QString& user) {
  QVERIFY(signOnThroughDialog(main_.get(), user, "secret"));
  QVERIFY2(messenger_.boxes.isEmpty(), qPrintable(messenger_.texts().join("\n")));
}

// Substitutes the name at %1 in each statement and expects no error text back. The WF_INSTANCE row
// is the one deleteProcess expects to survive and renameInPlace expects to keep the old name.
void TestMain::addProcess(const QString& name) {
  const QString n = sqlText(name);
  for (const QString& sql :
       {QString("insert into WF_PROCESS (PROCESS, PARMS) values (%1, '')"),
        QString("insert into WF_PROCESS_SEQ values (%1, 'A', 'B')"),
        QString("insert into WF_PROCESS_NODE (PROCESS, NODE) values (%1, 'A')"),
        QString("insert into WF_PROCESS_BIND values (%1, 'A', ':1', 'x')"),
        QString(
            "insert into WF_PROCESS_METRIC (PROCESS, FROM_NODE, TO_NODE) values (%1, 'A', 'B')"),
        QString("insert into WF_INSTANCE values (%1, 1, '', 'PND', '', 0, now())")})
    QVERIFY(db_->exec(sql.arg(n)).empty());
}

// Returns the first "All Processes" item with that text, or nullptr. newOpenAndSave uses the
// result as a presence check.
QTreeWidgetItem* TestMain::listed(const QString& name) {
  const auto items = main_->tvProcesses->findAll(name);
  return items.isEmpty() ? nullptr : items.first();
}

// Before sign-on only the File and Help menus are enabled, and no rights are loaded.
void TestMain::disconnectedAtStart() {
  QCOMPARE(main_->windowTitle(), QString("Veltara - Administrator"));
  QVERIFY(!main_->pnlCatalog->isVisible());
  QVERIFY(!main_->tbActions->isVisible());
  QVERIFY(main_->actConnect->isEnabled());
  QVERIFY(!main_->actDisconnect->isEnabled());
  QVERIFY(!main_->actNew->isEnabled());
  for (QMenu* m : {main_->mnuEdit, main_->mnuView, main_->mnuFormat, main_->mnuSetup,
                   main_->mnuAdminister, main_->mnuReports, main_->mnuWindow})
    QVERIFY2(!m->menuAction()->isEnabled(), qPrintable(m->title()));
  QVERIFY(main_->mnuFile->menuAction()->isEnabled());
  QVERIFY(main_->mnuHelp->menuAction()->isEnabled());
  QVERIFY(!main_->FunctionRights);
  QCOMPARE(main_->actNew->shortcut(), QKeySequence("Ctrl+N"));
  QCOMPARE(main_->actSave->shortcut(), QKeySequence("Ctrl+S"));
  QVERIFY(!main_->actExport->isEnabled() && !main_->actImport->isEnabled());
  QVERIFY(!main_->actSupport->isEnabled());
  QVERIFY(!main_->tbObjects->isEnabled() && !main_->tbDrawing->isEnabled());
  // Each diagram action must be disabled while no designer window exists, and must carry the
  // listed shortcut. An empty shortcut string compares equal to an empty QKeySequence.
  const diagram::DiagramActions* da = main_->diagramActions;
  struct {
    const QAction* action;
    const char *item, *shortcut;
  } diagram[] = {{da->undo, "Edit/Undo", "Ctrl+Z"},
                 {da->redo, "Edit/Redo", "Ctrl+Y"},
                 {da->cut, "Edit/Cut", "Ctrl+X"},
                 {da->copy, "Edit/Copy", "Ctrl+C"},
                 {da->paste, "Edit/Paste", "Ctrl+V"},
                 {da->del, "Edit/Delete", "Ctrl+Del"},
                 {da->selectAll, "Edit/Select All", "Ctrl+A"},
                 {da->font, "Format/Font...", "Ctrl+F"},
                 {da->editText, "Format/Edit Text", "F2"},
                 {da->zoom.back(), "Zoom/10%", ""},
                 {da->targetArrow.back(), "Target Arrow/Diamond", ""}};
  for (const auto& d : diagram) {
    QVERIFY2(!d.action->isEnabled(), d.item);
    QCOMPARE(d.action->shortcut(), QKeySequence(d.shortcut));
  }
  // The grid starts checked even though its action is disabled.
  QVERIFY(da->grid->isChecked());
}

// Signing on shows the catalog panel and the actions toolbar, swaps the enabled state of Connect
// and Disconnect, and fills the process list from the repository.
void TestMain::connectAndDisconnect() {
  signOn();
  QVERIFY(main_->isConnected());
  QVERIFY(main_->pnlCatalog->isVisible());
  QVERIFY(main_->tbActions->isVisible());
  QVERIFY(!main_->actConnect->isEnabled());
  QVERIFY(main_->actDisconnect->isEnabled() && main_->actNew->isEnabled());
  QVERIFY(main_->mnuSetup->menuAction()->isEnabled());
  QCOMPARE(main_->sbStatus->text(), "Database: " + db_->profile());
  QVERIFY(main_->actWorkflowOn->isChecked() && !main_->actWorkflowOff->isChecked());
  QCOMPARE(texts(main_->tvProcesses), QStringList({"2:Expense", "2:Payroll", "2:Zeta"}));

  main_->newProcess();
  QCOMPARE(main_->designerWindows().size(), 1);
  // Clicks the toolbar's own button for Disconnect, so the toolbar wiring is tested and not just
  // the action.
  QTest::mouseClick(main_->tbActions->widgetForAction(main_->actDisconnect), Qt::LeftButton);
  QVERIFY(!main_->isConnected());
  QVERIFY(!main_->pnlCatalog->isVisible());
  // Polled, because the designer windows may still exist when the click returns.
  QTRY_COMPARE(main_->designerWindows().size(), 0);
  QVERIFY(!main_->FunctionRights);
  // Disconnecting drops both connections and closes the process and system log datasets.
  QVERIFY(!main_->dm().VLT.connected() && !main_->dm().CORP.connected());
  QVERIFY(!main_->dm().cdsWF_PROCESS.active() && !main_->dm().cdsWF_SYSTEM_LOG.active());

  // A second sign-on refills the list from the repository as it is now.
  addProcess("Added");
  signOn();
  QCOMPARE(texts(main_->tvProcesses), QStringList({"2:Added", "2:Expense", "2:Payroll", "2:Zeta"}));
}

// A Cancel answer to the save question on a modified window stops the whole disconnect: the
// connection, the rights and the window all stay. A No answer discards the changes and
// disconnects.
void TestMain::disconnectStopsWhenAWindowStays() {
  signOn();
  main_->newProcess();
  main_->designerWindows().first()->setModified(true);
  messenger_.answers = {MsgAnswer::Cancel};
  main_->disconnectDatabase();
  QCOMPARE(messenger_.texts(), QStringList{"Do you want to save the changes?"});
  QVERIFY(main_->isConnected());
  QVERIFY(main_->FunctionRights);
  QCOMPARE(main_->designerWindows().size(), 1);
  messenger_.answers = {MsgAnswer::No};
  main_->disconnectDatabase();
  QVERIFY(!main_->isConnected());
}

// Each row signs on as one user and triggers one guarded function. erin's Mailer role grants
// Emails only, nobody has no roles at all, and alice is an administrator.
void TestMain::rightsGuard_data() {
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("function");
  QTest::addColumn<bool>("granted");
  QTest::newRow("Emails granted") << "erin"
                                  << "Emails" << true;
  QTest::newRow("SQL Functions denied") << "erin"
                                        << "SQL Functions" << false;
  QTest::newRow("Run Metrics denied") << "erin"
                                      << "Run Metrics" << false;
  QTest::newRow("no roles: Users") << "nobody"
                                   << "Users" << false;
  QTest::newRow("no roles: Connections") << "nobody"
                                         << "Connections" << false;
  QTest::newRow("administrator: System Log") << "alice"
                                             << "System Log" << true;
}

void TestMain::rightsGuard() {
  QFETCH(QString, user);
  QFETCH(QString, function);
  QFETCH(bool, granted);
  signOn(user);
  int made = 0;
  bool shown = false;
  // Replaces the real dialog with an empty QDialog and counts how often it is built.
  main_->setDialogFactory(function, [&](QWidget* parent) {
    ++made;
    return new QDialog(parent);
  });
  // Only a granted function may reach a modal dialog. A denied one must leave just the
  // access-denied message.
  if (granted)
    whenModal([&](QWidget* modal) {
      shown = true;
      qobject_cast<QDialog*>(modal)->reject();
    });
  QVERIFY(main_->guarded.contains(function));
  // `guarded` maps a function name to the action that runs it through the rights check.
  main_->guarded.value(function)->trigger();
  QCOMPARE(made, 1);  // the dialog is made before the check, in both cases
  QCOMPARE(shown, granted);
  QCOMPARE(messenger_.texts(),
           granted ? QStringList{} : QStringList{"Access denied for function " + function + "."});
}

void TestMain::systemStatus() {
  // Set to OFF before sign-on, so the checked state below can only have come from WF_SETTINGS at
  // connect time.
  db_->exec(
      "update WF_SETTINGS set VAL = 'OFF' where SECTION = 'SYSTEM' and IDENTIFIER = 'STATUS'");
  signOn();
  QVERIFY(main_->actWorkflowOff->isChecked() && !main_->actWorkflowOn->isChecked());
  // Triggering the already checked Off writes OFF again and leaves the pair as it was.
  main_->actWorkflowOff->trigger();
  QCOMPARE(
      db_->value("select VAL from WF_SETTINGS where SECTION = 'SYSTEM' and IDENTIFIER = 'STATUS'"),
      QString("OFF"));
  QVERIFY(main_->actWorkflowOff->isChecked() && !main_->actWorkflowOn->isChecked());
  // Turning the status on writes ON, and the two actions swap their checked state.
  main_->actWorkflowOn->trigger();
  QCOMPARE(
      db_->value("select VAL from WF_SETTINGS where SECTION = 'SYSTEM' and IDENTIFIER = 'STATUS'"),
      QString("ON"));
  QVERIFY(main_->actWorkflowOn->isChecked() && !main_->actWorkflowOff->isChecked());
  QCOMPARE(main_->actWorkflowOn->statusTip(),
           QString("Overall system status is on but individual rule statuses take precedence."));
}

// In the catalog file, each line is a number of tabs giving the depth, then a kind digit, a colon
// and the text. Only the first colon splits, as "Sales: West" shows. The same process may sit
// under several parents, and empty categories are kept. Loading and then saving must give the file
// back byte for byte.
void TestMain::catalogFileRoundTrip() {
  const QByteArray file =
      "0:Finance\n\t0:Sales: West\n\t\t2:Payroll\n\t\t0:Deep\n\t\t\t2:Expense\n\t2:Payroll\n"
      "1:Notes\n0:Empty\n";
  QFile out(dir_.filePath("wf_catalog"));
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(file);
  out.close();
  main_->loadCatalog();
  QCOMPARE(texts(main_->tvCategories),
           QStringList({"0:Finance", ">0:Sales: West", ">>2:Payroll", ">>0:Deep", ">>>2:Expense",
                        ">2:Payroll", "1:Notes", "0:Empty"}));
  main_->saveCatalog();
  QFile in(dir_.filePath("wf_catalog"));
  QVERIFY(in.open(QIODevice::ReadOnly));
  QCOMPARE(in.readAll(), file);

  // Lines the program never writes: read, not lost.
  struct {
    const char *line, *entry;
  } odd[] = {{"no colon", "1:no colon"},       {"x:text", "1:x:text"},
             {"7:seven", "1:7:seven"},         {"-1:minus", "1:-1:minus"},
             {":empty kind", "1::empty kind"}, {"\t\t\t0:too deep", "0:too deep"},
             {"2:Windows\r", "2:Windows"},     {"2:converted twice\r\r", "2:converted twice"}};
  // A staircase deeper than any catalog: kept, but no deeper than the limit.
  QString stairs;
  // Line i has i leading tabs, so each line asks to be one level deeper than the one before it.
  for (int i = 0; i < 1000; ++i) stairs += QString(i, '\t') + "0:c\n";
  const QList<CatalogEntry> deep = parseCatalog(stairs);
  int depth = 0, count = 0;
  std::function<void(const QList<CatalogEntry>&, int)> walk = [&](const QList<CatalogEntry>& l,
                                                                  int d) {
    for (const CatalogEntry& e : l) {
      ++count;
      depth = std::max(depth, d);
      walk(e.children, d + 1);
    }
  };
  // The walk starts at depth 1, so `depth` counts levels. A count of 1000 shows no line was
  // dropped, and a depth equal to kMaxCatalogDepth shows the nesting was capped there.
  walk(deep, 1);
  QCOMPARE(count, 1000);
  QCOMPARE(depth, kMaxCatalogDepth);
  // The tree must hand back the capped structure unchanged.
  main_->tvCategories->setEntries(deep);
  QCOMPARE(main_->tvCategories->entries(), deep);
  for (const auto& o : odd) {
    const QList<CatalogEntry> parsed = parseCatalog(QString::fromUtf8(o.line));
    QCOMPARE(parsed.size(), 1);
    QCOMPARE(QString::number(parsed[0].kind) + ":" + parsed[0].text, QString(o.entry));
  }
}

// close() writes the catalog, here holding the one new top-level category. The second half checks
// that Exit hides the window without writing the file and without asking about a modified designer
// window.
void TestMain::closeWritesCatalogExitDoesNot() {
  signOn();
  main_->newCategory();
  QVERIFY(main_->close());
  QFile in(dir_.filePath("wf_catalog"));
  QVERIFY(in.open(QIODevice::ReadOnly));
  QCOMPARE(in.readAll(), QByteArray("0:New Category\n"));
  in.close();
  // The file is removed so the later absence check can only pass if Exit wrote nothing.
  QFile::remove(dir_.filePath("wf_catalog"));

  // Replacing main_ destroys the closed window. The new one is set up the same way init does it.
  main_ = std::make_unique<TfrmMain>(messenger_);
  main_->setCatalogFile(dir_.filePath("wf_catalog"));
  main_->setLogonOnShow(false);
  main_->show();
  signOn();
  main_->newCategory();
  main_->newProcess();
  main_->designerWindows().first()->setModified(true);
  main_->actExit->trigger();
  QVERIFY(!main_->isVisible());
  QVERIFY(!QFile::exists(dir_.filePath("wf_catalog")));
  QVERIFY(messenger_.boxes.isEmpty());  // no save question either
}

// Each case selects an entry, or nothing, and checks which actions updateCatalogMenus enables.
// Nothing selected allows only New Category. A category allows New and Delete Category, a process
// entry allows only Open, and a plain entry allows none of them.
void TestMain::catalogMenus() {
  signOn();
  main_->tvCategories->setEntries(
      {{kCategory, "Finance", {{kProcessEntry, "Payroll", {}}}}, {kEditableEntry, "Notes", {}}});
  struct {
    const char* select;
    bool open, newCategory, deleteCategory;
  } cases[] = {{nullptr, false, true, false},
               {"Finance", false, true, true},
               {"Payroll", true, false, false},
               {"Notes", false, false, false}};
  for (const auto& c : cases) {
    main_->tvCategories->setCurrentItem(c.select ? main_->tvCategories->findAll(c.select).first()
                                                 : nullptr);
    main_->updateCatalogMenus();
    QVERIFY2(main_->actOpenProcess->isEnabled() == c.open, c.select);
    QVERIFY2(main_->actNewCategory->isEnabled() == c.newCategory, c.select);
    QVERIFY2(main_->actDeleteCategory->isEnabled() == c.deleteCategory, c.select);
  }
  // A click on empty space clears the selection.
  main_->tvCategories->setCurrentItem(main_->tvCategories->findAll("Finance").first());
  // The point 5 pixels above the bottom of the viewport lies below both entries, so the click
  // lands on empty space.
  QTest::mouseClick(main_->tvCategories->viewport(), Qt::LeftButton, {},
                    QPoint(5, main_->tvCategories->viewport()->height() - 5));
  QVERIFY(main_->tvCategories->currentItem() == nullptr);
  main_->updateCatalogMenus();
  QVERIFY(main_->actNewCategory->isEnabled() && !main_->actDeleteCategory->isEnabled());
  // With nothing selected, the new category is appended at the top level.
  main_->actNewCategory->trigger();
  QCOMPARE(texts(main_->tvCategories).last(), QString("0:New Category"));
  // The pop-up sets its items as it opens, then the chosen one runs.
  const auto choose = [&](const char* select, QAction* action) {
    main_->tvCategories->setCurrentItem(main_->tvCategories->findAll(select).first());
    main_->updateCatalogMenus();
    action->trigger();
  };
  // Adding under Finance makes a child. Deleting Finance then removes it with all its children,
  // Payroll and the new category, leaving Notes and the top-level new category.
  choose("Finance", main_->actNewCategory);
  QVERIFY(texts(main_->tvCategories).contains(">0:New Category"));
  choose("Finance", main_->actDeleteCategory);
  QCOMPARE(texts(main_->tvCategories), QStringList({"1:Notes", "0:New Category"}));
  // Only categories and plain entries are renamed in place in "My Categories".
  main_->tvCategories->setEntries(
      {{kCategory, "C", {}}, {kEditableEntry, "E", {}}, {kProcessEntry, "Payroll", {}}});
  QVERIFY(main_->tvCategories->findAll("C").first()->flags() & Qt::ItemIsEditable);
  QVERIFY(main_->tvCategories->findAll("E").first()->flags() & Qt::ItemIsEditable);
  QVERIFY(!(main_->tvCategories->findAll("Payroll").first()->flags() & Qt::ItemIsEditable));

  // With nothing selected in "All Processes", both Open and Delete Process are disabled.
  main_->tvProcesses->setCurrentItem(nullptr);
  main_->updateCatalogMenus();
  QVERIFY(!main_->actOpenListed->isEnabled() && !main_->actDeleteProcess->isEnabled());
  // A right-click selects the entry under the mouse.
  QTreeWidgetItem* zeta = listed("Zeta");
  // A press, not a click, is enough to move the current item to Zeta.
  QTest::mousePress(main_->tvProcesses->viewport(), Qt::RightButton, {},
                    main_->tvProcesses->visualItemRect(zeta).center());
  QCOMPARE(main_->tvProcesses->currentItem(), zeta);
  main_->updateCatalogMenus();
  QVERIFY(main_->actOpenListed->isEnabled() && main_->actDeleteProcess->isEnabled());
}

// Payroll appears at three depths in "My Categories", plus a category that is also named Payroll.
// Deleting the process removes its rows from the five process tables and every process entry with
// that name, but keeps the same-named category, its WF_INSTANCE row and its open designer window.
void TestMain::deleteProcess() {
  signOn();
  main_->tvCategories->setEntries(
      {{kCategory,
        "A",
        {{kProcessEntry, "Payroll", {}}, {kCategory, "B", {{kProcessEntry, "Payroll", {}}}}}},
       {kProcessEntry, "Payroll", {}},
       {kProcessEntry, "Zeta", {}},
       {kCategory, "Payroll", {}}});
  TfrmChild* open = main_->openProcess("Payroll");
  QVERIFY(open);
  main_->tvProcesses->setCurrentItem(listed("Payroll"));
  main_->actDeleteProcess->trigger();
  for (const char* table :
       {"WF_PROCESS", "WF_PROCESS_SEQ", "WF_PROCESS_NODE", "WF_PROCESS_BIND", "WF_PROCESS_METRIC"})
    QCOMPARE(db_->rows(QString("select PROCESS from %1 order by 1").arg(table)),
             QStringList({"Expense", "Zeta"}));
  QCOMPARE(db_->value("select count(*) from WF_INSTANCE where PROCESS = 'Payroll'"), QString("1"));
  QCOMPARE(texts(main_->tvCategories), QStringList({"0:A", ">0:B", "2:Zeta", "0:Payroll"}));
  QCOMPARE(texts(main_->tvProcesses), QStringList({"2:Expense", "2:Zeta"}));
  QCOMPARE(main_->designerWindows(), QList<TfrmChild*>{open});  // stays open
  QVERIFY(messenger_.boxes.isEmpty());                          // no question asked
}

void TestMain::failingStatementIsReportedAndTheRestRuns() {
  signOn();
  // Dropping WF_PROCESS_BIND makes exactly one of the delete statements fail.
  QVERIFY(db_->exec("drop table WF_PROCESS_BIND").empty());
  main_->tvProcesses->setCurrentItem(listed("Payroll"));
  main_->actDeleteProcess->trigger();
  // One error box is shown, quoting the failing statement with its :1 placeholder as written, not
  // with the process name.
  QCOMPARE(messenger_.boxes.size(), 1);
  QCOMPARE(messenger_.boxes[0].kind, MsgKind::Error);
  QVERIFY(messenger_.boxes[0].text.startsWith(
      "An error occurred running SQL statement: delete from WF_PROCESS_BIND where PROCESS = :1"
      "\n\nMessage: "));
  // The statements after the failing one ran, and so did the commit.
  QCOMPARE(db_->rows("select PROCESS from WF_PROCESS_METRIC order by 1"),
           QStringList({"Expense", "Zeta"}));
  QCOMPARE(db_->rows("select PROCESS from WF_PROCESS order by 1"),
           QStringList({"Expense", "Zeta"}));
  QCOMPARE(texts(main_->tvProcesses), QStringList({"2:Expense", "2:Zeta"}));
}

// Each row gives the name typed, the messages expected, the process names then found in every
// process table, and the caption the open designer window should have afterwards.
void TestMain::renameInPlace_data() {
  QTest::addColumn<QString>("newName");
  QTest::addColumn<QStringList>("message");
  QTest::addColumn<QStringList>("processes");
  QTest::addColumn<QString>("caption");
  QTest::newRow("new name") << "Bonus" << QStringList{} << QStringList({"Bonus", "Expense", "Zeta"})
                            << "Bonus";
  QTest::newRow("name in use")
      << "Zeta"
      << QStringList{"A process with this name already exists.  Please specify a different name"}
      << QStringList({"Expense", "Payroll", "Zeta"}) << "Payroll";
}

void TestMain::renameInPlace() {
  QFETCH(QString, newName);
  QFETCH(QStringList, message);
  QFETCH(QStringList, processes);
  QFETCH(QString, caption);
  signOn();
  main_->tvCategories->setEntries({{kCategory, "A", {{kProcessEntry, "Payroll", {}}}}});
  TfrmChild* window = main_->openProcess("Payroll");
  // The window must be active and the list focused, so that F2 starts the in-place editor and that
  // editor becomes QApplication's focus widget.
  main_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  main_->tvProcesses->setFocus();
  main_->tvProcesses->setCurrentItem(listed("Payroll"));
  QTest::keyClick(main_->tvProcesses, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  editor->selectAll();
  QTest::keyClicks(editor, newName);
  // The QPointer becomes null when the editor is deleted, which is how the wait below knows the
  // edit ended.
  QPointer<QLineEdit> closing(editor);
  QTest::keyClick(editor, Qt::Key_Return);
  QTRY_VERIFY(closing.isNull());  // the delegate commits and closes after the key
  QCOMPARE(messenger_.texts(), message);
  for (const char* table :
       {"WF_PROCESS", "WF_PROCESS_SEQ", "WF_PROCESS_NODE", "WF_PROCESS_BIND", "WF_PROCESS_METRIC"})
    QCOMPARE(db_->rows(QString("select PROCESS from %1 order by 1").arg(table)), processes);
  const auto names = [&] {
    QStringList out;
    // Strips the two-character kind prefix, such as "2:", leaving only the names.
    for (const QString& t : texts(main_->tvProcesses)) out << t.mid(2);
    return out;
  };
  QStringList listedNames;
  // The list is re-sorted after a successful rename. A refused one keeps the old text, so in both
  // rows it matches the table contents.
  QTRY_COMPARE(listedNames = names(), processes);  // sorted, old text kept when refused
  // The open window's caption follows a successful rename and stays Payroll when the rename is
  // refused.
  QCOMPARE(window->processName(), caption);
  // "My Categories" keeps the old name Payroll even after the process itself is renamed.
  QCOMPARE(texts(main_->tvCategories), QStringList({"0:A", ">2:Payroll"}));  // kept
  // WF_INSTANCE keeps Payroll in both rows, since no rename touches it.
  QCOMPARE(db_->value("select PROCESS from WF_INSTANCE where PROCESS = 'Payroll'"),
           QString("Payroll"));
}

// A point on the label lies 4 pixels right of the item's left edge, one in the indent lies 4
// pixels left of it, and "right" lies 2 pixels inside the item's right edge. From these rows: a
// drop on a category or entry label appends as its last child; a drop in an indent inserts before
// the target; empty space appends at the top level. Process entries never take a child, and a
// category cannot move into itself or below its own child.
void TestMain::dragAndDrop_data() {
  // The category tree starts as: Finance (category) > Payroll (process), Sub (category);
  // Notes (entry); Payroll (process at top). The dragged entry and where it is dropped:
  QTest::addColumn<bool>("fromList");    // dragged from "All Processes" (Expense)
  QTest::addColumn<QString>("dragged");  // in "My Categories" otherwise
  QTest::addColumn<QString>("target");   // "" for empty space
  QTest::addColumn<QString>("where");    // label, indent, right
  QTest::addColumn<QStringList>("after");
  // The starting tree as texts() renders it, expected whenever a drop is refused or does nothing.
  const QStringList unchanged{"0:Finance", ">2:Payroll", ">0:Sub", "1:Notes", "2:Payroll"};
  const auto row = [](const char* name, bool fromList, const char* dragged, const char* target,
                      const char* where, const QStringList& after) {
    QTest::newRow(name) << fromList << QString(dragged) << QString(target) << QString(where)
                        << after;
  };
  row("list to a category's label: child", true, "", "Finance", "label",
      {"0:Finance", ">2:Payroll", ">0:Sub", ">2:Expense", "1:Notes", "2:Payroll"});
  row("list to an entry's label: child", true, "", "Notes", "label",
      {"0:Finance", ">2:Payroll", ">0:Sub", "1:Notes", ">2:Expense", "2:Payroll"});
  row("list to empty space: top end", true, "", "", "label",
      {"0:Finance", ">2:Payroll", ">0:Sub", "1:Notes", "2:Payroll", "2:Expense"});
  row("list to an indent area: before", true, "", "Notes", "indent",
      {"0:Finance", ">2:Payroll", ">0:Sub", "2:Expense", "1:Notes", "2:Payroll"});
  row("list to a process entry: refused", true, "", "Payroll", "label", unchanged);
  row("list right of a label: nothing", true, "", "Notes", "right", unchanged);
  row("move into a category", false, "Notes", "Finance", "label",
      {"0:Finance", ">2:Payroll", ">0:Sub", ">1:Notes", "2:Payroll"});
  row("move before a nested category", false, "Notes", "Finance/Sub", "indent",
      {"0:Finance", ">2:Payroll", ">1:Notes", ">0:Sub", "2:Payroll"});
  row("move before a process entry: refused", false, "Notes", "Finance/Payroll", "indent",
      unchanged);
  row("move to empty space", false, "Finance", "", "label",
      {"1:Notes", "2:Payroll", "0:Finance", ">2:Payroll", ">0:Sub"});
  row("move into itself: refused", false, "Finance", "Finance", "label", unchanged);
  row("move into its own child: refused", false, "Finance", "Finance/Sub", "label", unchanged);
  row("move before its own child: refused", false, "Finance", "Finance/Sub", "indent", unchanged);
}

// Sets up the same tree as the data rows, selects the dragged entry in its source tree, works out
// the drop point and asks the tree to take the drop.
void TestMain::dragAndDrop() {
  QFETCH(bool, fromList);
  QFETCH(QString, dragged);
  QFETCH(QString, target);
  QFETCH(QString, where);
  QFETCH(QStringList, after);
  signOn();
  CatalogTree* tree = main_->tvCategories;
  tree->setEntries(
      {{kCategory, "Finance", {{kProcessEntry, "Payroll", {}}, {kCategory, "Sub", {}}}},
       {kEditableEntry, "Notes", {}},
       {kProcessEntry, "Payroll", {}}});
  // Every nested item must be visible to have a rectangle that visualItemRect can report.
  tree->expandAll();
  // The two Payroll items and the nested Sub are fetched by position, because findAll would return
  // the first Payroll. Other names are looked up by text.
  const auto find = [&](const QString& path) -> QTreeWidgetItem* {
    if (path == "Finance/Payroll") return tree->topLevelItem(0)->child(0);
    if (path == "Finance/Sub") return tree->topLevelItem(0)->child(1);
    if (path == "Payroll") return tree->topLevelItem(2);
    return tree->findAll(path).first();
  };
  CatalogTree* source = fromList ? main_->tvProcesses : tree;
  source->setCurrentItem(fromList ? listed("Expense") : find(dragged));
  QPoint pos(10, tree->viewport()->height() - 3);  // empty space below the entries
  if (!target.isEmpty()) {
    const QRect cell = tree->visualItemRect(find(target));
    pos = where == "label"    ? QPoint(cell.left() + 4, cell.center().y())
          : where == "indent" ? QPoint(cell.left() - 4, cell.center().y())
                              : QPoint(cell.right() - 2, cell.center().y());
  }
  // dropFrom runs the drop rules directly from a source tree and a point, with no real drag.
  tree->dropFrom(source, pos);
  QCOMPARE(texts(tree), after);
  // No drop changes "All Processes", even when the entry was dragged from it.
  QCOMPARE(texts(main_->tvProcesses), QStringList({"2:Expense", "2:Payroll", "2:Zeta"}));
}

// New windows are numbered Process1, Process2 and so on. Adding a repository process named
// Process3 before the third New still gives that window the caption Process3.
void TestMain::newOpenAndSave() {
  signOn();
  main_->actNew->trigger();
  main_->actNew->trigger();
  addProcess("Process3");
  main_->actNew->trigger();
  QStringList captions;
  for (TfrmChild* c : main_->designerWindows()) captions << c->processName();
  QCOMPARE(captions, QStringList({"Process1", "Process2", "Process3"}));
  QVERIFY(main_->activeMdiChild()->isNewProcess);
  QVERIFY(main_->actSave->isEnabled() && main_->actClose->isEnabled());

  // The first Save of a new process asks for its name.
  saveAs("Travel");
  main_->actSave->trigger();
  // The new row is written with empty PARMS, DESCRIPTION and START_NODE and with LOOP_MODE 0,
  // joined here with '|'.
  QCOMPARE(db_->value("select concat(PARMS, '|', DESCRIPTION, '|', START_NODE, '|', LOOP_MODE) "
                      "from WF_PROCESS where PROCESS = 'Travel'"),
           QString("|||0"));
  QCOMPARE(main_->activeMdiChild()->processName(), QString("Travel"));
  QVERIFY(listed("Travel"));
  // Saving over an existing process asks first; No writes nothing and keeps the dialog.
  messenger_.clear();
  // A No answer to the overwrite question must leave the dialog open (`stayed`). Cancel then
  // closes it, so Zeta keeps its single node row.
  messenger_.answers = {MsgAnswer::No};
  bool stayed = false;
  whenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TfrmSaveAs*>(modal);
    QVERIFY(dialog);
    dialog->edtName->selectAll();
    QTest::keyClicks(dialog->edtName, "Zeta");
    QTest::mouseClick(dialog->btnSave, Qt::LeftButton);
    stayed = dialog->isVisible();
    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
  });
  main_->actSaveAs->trigger();
  QVERIFY(stayed);
  QCOMPARE(messenger_.texts().last(),
           QString("A process of this name already exists.  Overwrite?"));
  QCOMPARE(db_->value("select count(*) from WF_PROCESS_NODE where PROCESS = 'Zeta'"), QString("1"));

  // Opening twice gives two windows; a process that is gone says so.
  const int before = main_->designerWindows().size();
  // Opening a process that is already open makes a second window instead of reusing the first.
  QVERIFY(main_->openProcess("Zeta") && main_->openProcess("Zeta"));
  QCOMPARE(main_->designerWindows().size(), before + 2);
  messenger_.clear();
  QVERIFY(!main_->openProcess("Gone"));
  QCOMPARE(messenger_.texts(), QStringList{"Process no longer exists in the database."});
}

// A Cancel answer to the save question makes close() return false, with no catalog written. A Yes
// answer saves the process under its caption, Process1, then writes the catalog and closes.
void TestMain::closePrompt() {
  signOn();
  main_->newProcess();
  main_->designerWindows().first()->setModified(true);
  messenger_.answers = {MsgAnswer::Cancel};
  QVERIFY(!main_->close());  // Cancel keeps the program running
  QVERIFY(main_->isVisible());
  QVERIFY(!QFile::exists(dir_.filePath("wf_catalog")));
  messenger_.answers = {MsgAnswer::Yes};  // Yes saves under the caption and closes
  QVERIFY(main_->close());
  QCOMPARE(db_->value("select count(*) from WF_PROCESS where PROCESS = 'Process1'"), QString("1"));
  QVERIFY(QFile::exists(dir_.filePath("wf_catalog")));
}

void TestMain::helpAndAbout() {
  UrlCatcher catcher;
  // Captures "file" URLs instead of launching them. The handler is unset before the checks, so no
  // later call reaches the catcher after it goes out of scope.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  main_->actHelpContents->trigger();
  main_->actContactUs->trigger();
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(catcher.urls.size(), 2);
  QVERIFY(catcher.urls[0].toLocalFile().endsWith("/help/index.html"));
  QVERIFY(catcher.urls[1].toLocalFile().endsWith("/help/contacts.html"));
  // Both help pages must exist on disk, not just have the right file names.
  for (const QUrl& url : catcher.urls) QVERIFY(QFile::exists(url.toLocalFile()));
  QVERIFY(messenger_.boxes.isEmpty());

  bool shown = false;
  // The About box must be modal, carry these texts, and have Close as its default button.
  whenModal([&](QWidget* modal) {
    auto* about = qobject_cast<TfrmAbout*>(modal);
    QVERIFY(about);
    shown = true;
    QCOMPARE(about->windowTitle(), QString("About"));
    QCOMPARE(about->lblProduct->text(), QString("VLT Administrator 4.0"));
    QVERIFY(about->btnClose->isDefault());
    QTest::keyClick(about, Qt::Key_Escape);  // Close is also the cancel button
  });
  main_->actAbout->trigger();
  QVERIFY(shown);
}

// QTEST_MAIN creates the application object and runs every private slot of TestMain in declaration
// order.
QTEST_MAIN(TestMain)
#include "tst_main.moc"
