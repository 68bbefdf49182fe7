// The designer window driven through its widgets on the offscreen platform, against a
// fresh repository: naming and node records of new blocks, the Properties pages and what
// their controls store, metrics picking, the sub-process mapping, activation of the main
// window's diagram actions, save and reopen, the close prompt, and a drawn process run by
// the real vltengine.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QUndoStack>
#include <QtTest>

#include "accounts/passwords.h"
#include "actions.h"
#include "designer/bindsdlg.h"
#include "designer/child.h"
#include "designer/properties.h"
#include "fixture.h"
#include "frame/main.h"
#include "program.h"
#include "scene.h"
#include "uEncrypt.h"
#include "view.h"

using namespace vlt::admin;
using namespace vlt::admin::test;
using diagram::BlockKind;

// Each private slot is a QtTest case, run between init and cleanup; the helpers below all act on
// the designer window held in child_, so a test that opens or reopens a window must reassign
// child_ before using them.
class TestDesigner : public QObject {
  Q_OBJECT
 private slots:
  // QtTest runs this before every test slot, so each case starts from a new database, a new main
  // window and a signed-on user.
  void init();
  // QtTest runs this after every test slot, including after a failed check.
  void cleanup();
  void namingThroughTheBlockTool();
  void pagesStoreWhatIsTyped();
  void emailToWithSemicolon();
  void decisionPaths();
  void subProcessMapping();
  void metricsPickingAndGrids();
  void activation();
  void saveReopenAndRun();
  void closePrompt();
  // QtTest pairs this with saveAsOverwrite and runs that slot once per row it adds.
  void saveAsOverwrite_data();
  void saveAsOverwrite();
  void hostileStoredDrawing();

 private:
  // Triggers New on the main window, keeps the active child in child_ and enlarges its sub-window
  // so the scene points the tests click land inside the viewport.
  TfrmChild* newWindow();
  // Inserts a block of `kind` through the Objects tool bar and a click at `at`.
  QString insert(BlockKind kind, QPoint at);
  // Draws a line straight through the scene, from port 2 of `from` to port 0 of `to`, without the
  // mouse, and returns the new line's name.
  QString link(const QString& from, const QString& to);
  // Clicks the centre of the block's scene bounding rectangle, mapped into viewport coordinates,
  // which is how the tests bring that block's page up in the panel.
  void click(const QString& block);
  // Clicks a scene point away from the blocks the tests insert, after which the tests use the
  // process-level controls of the panel.
  void clickCanvas();
  // Follows child_, so it names another window's panel as soon as child_ is reassigned.
  TfrmProperties* panel() { return child_->properties(); }
  // Sends real key events, so the widgets' edit signals fire as they would for a typing user.
  void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }

  // Rebuilt in every init, so rows inserted by one test never reach another.
  std::unique_ptr<AdminDb> db_;
  // Records each message the main window shows and hands out the queued `answers` to its prompts,
  // one per prompt.
  RecordingMessenger messenger_;
  // Built from messenger_ in init and destroyed in cleanup before db_.
  std::unique_ptr<TfrmMain> main_;
  // Holds the catalog file and is the working directory of the engine run.
  QTemporaryDir dir_;
  // Not owned; the window belongs to the MDI area and is reset to null in cleanup.
  TfrmChild* child_ = nullptr;
};

void TestDesigner::init() {
  db_ = std::make_unique<AdminDb>("admin_designer");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  db_->setCorporate(true);
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  // This e-mail row, with ID 3 and a ":1" placeholder in its subject, is the single entry the
  // Action block's e-mail combo offers in emailToWithSemicolon.
  QVERIFY(db_->exec("insert into WF_EMAIL_HDR (EMAIL_ID, EMAIL_NAME, EMAIL_SUBJECT, EMAIL_BODY) "
                    "values ('3', 'Approval', 'Approve :1', '<b>Please</b> :2')")
              .empty());
  // Cleared before the main window is built from it.
  messenger_ = {};
  main_ = std::make_unique<TfrmMain>(messenger_);
  // The window is told not to prompt for logon when shown; the sign-on is instead driven through
  // the dialog by signOnThroughDialog just below.
  main_->setLogonOnShow(false);
  main_->setCatalogFile(dir_.filePath("wf_catalog"));
  main_->resize(1200, 800);
  main_->show();
  QVERIFY(signOnThroughDialog(main_.get(), "alice", "secret"));
  // Drops the messages of sign-on, so each test sees only its own.
  messenger_.clear();
}

void TestDesigner::cleanup() {
  // Marks every designer window unmodified so that destroying the main window does not reach the
  // save prompt that closePrompt exercises, for which no answer is queued here.
  for (TfrmChild* c : main_->designerWindows()) c->setModified(false);
  // The main window goes before the database it works on.
  main_.reset();
  db_.reset();
  // Avoids keeping a pointer to a window that no longer exists.
  child_ = nullptr;
}

TfrmChild* TestDesigner::newWindow() {
  main_->actNew->trigger();
  child_ = main_->activeMdiChild();
  main_->mdiArea->activeSubWindow()->resize(700, 500);
  return child_;
}

// Counts the node records first, triggers the tool whose index is the kind's numeric value and
// clicks at `at`; only if exactly one record was appended does it return that last record's name,
// otherwise an empty string.
QString TestDesigner::insert(BlockKind kind, QPoint at) {
  const int before = child_->nodes().size();
  // The tool array is indexed by the enum's underlying value, so the tools must stay in BlockKind
  // order.
  main_->diagramActions->blockTools[static_cast<size_t>(kind)]->trigger();
  QGraphicsView* v = child_->view()->graphicsView();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->mapFromScene(at));
  if (child_->nodes().size() != before + 1) return QString();
  return child_->nodes().last().NODE;
}

QString TestDesigner::link(const QString& from, const QString& to) {
  return child_->scene()->insertLine(from, 2, to, 0);
}

void TestDesigner::click(const QString& block) {
  QGraphicsView* v = child_->view()->graphicsView();
  const QPointF c = child_->scene()->blockItem(block)->sceneBoundingRect().center();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->mapFromScene(c));
}

void TestDesigner::clickCanvas() {
  QGraphicsView* v = child_->view()->graphicsView();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->mapFromScene(QPointF(600, 420)));
}

// Checks that a block's name is its node type plus a number, that the panel titles itself after
// the selected block and enables only that block's page, and that a drawn line ends in a solid
// arrow.
void TestDesigner::namingThroughTheBlockTool() {
  newWindow();
  QCOMPARE(insert(BlockKind::Decision, {100, 80}), QString("Decision1"));
  QCOMPARE(insert(BlockKind::Decision, {300, 80}), QString("Decision2"));
  QCOMPARE(panel()->windowTitle(), QString("Decision2"));
  QCOMPARE(panel()->page(), int(pgDecision));
  QVERIFY(panel()->pages->widget(pgDecision)->isEnabled());
  QVERIFY(!panel()->pages->widget(pgProcess)->isEnabled());
  QVERIFY(child_->modified());
  const QString line = link("Decision1", "Decision2");
  QCOMPARE(child_->scene()->diagram().line(line.toStdString())->target.arrow,
           diagram::ArrowHead::SolidArrow);
  // Deleting a block clears its record and shows the Process page.
  click("Decision1");
  child_->scene()->deleteSelection();
  // The record stays in the list with an empty NODE rather than being removed, so the positions of
  // the other records do not shift.
  QCOMPARE(child_->nodes()[0].NODE, QString());
  QCOMPARE(panel()->page(), int(pgProcess));
  QCOMPARE(panel()->windowTitle(), QString("Properties"));
  // Undoing the delete brings the old record back with its settings.
  child_->scene()->undoStack()->undo();
  QCOMPARE(child_->nodes()[0].NODE, QString("Decision1"));
  click("Decision1");
  child_->scene()->deleteSelection();
  // With Decision1 deleted again, the next Decision takes the freed number 1 rather than 3.
  QCOMPARE(insert(BlockKind::Decision, {100, 200}), QString("Decision1"));
  QStringList types;
  const BlockKind kinds[] = {BlockKind::Action,  BlockKind::Input,    BlockKind::Comment,
                             BlockKind::List,    BlockKind::Terminal, BlockKind::Data,
                             BlockKind::Document};
  // Node types differ from the kind names, for example Action gives Email1 and List gives
  // SubProcess1, and each kind's page index is its enum value plus one; the x position spreads the
  // blocks apart by 60 per kind value.
  for (BlockKind k : kinds) {
    const QString name = insert(k, {100 + 60 * int(k), 320});
    types << name + ":" + child_->nodes().last().NODE_TYPE;
    QCOMPARE(panel()->page(), int(k) + 1);
  }
  QCOMPARE(types,
           (QStringList{"Email1:Email", "File1:File", "Message1:Message", "SubProcess1:SubProcess",
                        "Script1:Script", "SQL1:SQL", "WebService1:WebService"}));
}

// Types into each page's controls and reads the node records back, then reselects a block to check
// that its page is refilled from its record.
void TestDesigner::pagesStoreWhatIsTyped() {
  newWindow();
  const QString file = insert(BlockKind::Input, {100, 80});
  type(panel()->edtName[pgFile], "Write it");
  type(panel()->edtFilePath, "/tmp/out.txt");
  panel()->memContents->setFocus();
  type(panel()->memContents, "Hello :1");
  // Clicking button 0 stores "C" in CREATE_OR_APPEND, as the record check below shows.
  QVERIFY(panel()->rgFileMode->button(1)->isChecked());  // "A" by default
  panel()->rgFileMode->button(0)->click();
  QTest::mouseClick(panel()->chkEnd[pgFile], Qt::LeftButton);
  const QString script = insert(BlockKind::Terminal, {300, 80});
  // Clicking button 0 here stores "A" in ASYNC_OR_SYNC.
  QVERIFY(panel()->rgScriptMode->button(1)->isChecked());  // "synchronous (wait)"
  type(panel()->edtScript, "/bin/echo");
  panel()->rgScriptMode->button(0)->click();
  const QString sql = insert(BlockKind::Data, {500, 80});
  type(panel()->memSQL, "select 1");
  const TThisNode& f = child_->nodes()[0];
  // A File node's valHead joins the path and the contents with a semicolon, so "/tmp/out.txt" and
  // "Hello :1" give "/tmp/out.txt;Hello :1"; END_PROCESS becomes "Y" from the End check box.
  QCOMPARE(f.NODE_DESC + "|" + f.valHead + "|" + f.CREATE_OR_APPEND + "|" + f.END_PROCESS,
           QString("Write it|/tmp/out.txt;Hello :1|C|Y"));
  QCOMPARE(child_->nodes()[1].valHead + "|" + child_->nodes()[1].ASYNC_OR_SYNC,
           QString("/bin/echo|A"));
  QCOMPARE(child_->nodes()[2].valHead, QString("select 1"));
  // Showing a block again fills its page from the record.
  click(file);
  QCOMPARE(panel()->edtName[pgFile]->text(), QString("Write it"));
  QCOMPARE(panel()->edtFilePath->text(), QString("/tmp/out.txt"));
  QCOMPARE(panel()->memContents->toPlainText(), QString("Hello :1"));
  QVERIFY(panel()->rgFileMode->button(0)->isChecked() && panel()->chkEnd[pgFile]->isChecked());
  // Binds: the path and contents are scanned; the result becomes the node's binds.
  whenModal([](QWidget* modal) {
    auto* d = qobject_cast<TfrmBinds*>(modal);
    QVERIFY(d);
    QCOMPARE(d->sgBinds->rowCount(), 1);
    d->sgBinds->setCurrentCell(0, 0);
    QListWidget* list = d->lbParameters;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    QTest::mouseClick(d->btnAddBind, Qt::LeftButton);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(panel()->btnBinds[pgFile], Qt::LeftButton);
  QCOMPARE(child_->nodes()[0].binds, QStringList{":1=parameter.3 (Instance)"});
  // Validate reports on the statement and stores nothing.
  click(sql);
  messenger_.clear();
  QTest::mouseClick(panel()->btnValidate, Qt::LeftButton);
  QCOMPARE(messenger_.texts(), QStringList{"SQL is valid."});
  // The Script block is inserted only for its record at index 1.
  Q_UNUSED(script);
}

// Shows that To and Cc are stored together in one value, so a semicolon typed into To does not
// survive showing the block again.
void TestDesigner::emailToWithSemicolon() {
  newWindow();
  insert(BlockKind::Action, {100, 80});
  QCOMPARE(panel()->cboEmail->count(), 1);
  panel()->cboEmail->setCurrentIndex(0);
  // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
  // is emitted by hand to make the panel load the e-mail's subject.
  emit panel()->cboEmail->activated(0);
  QCOMPARE(panel()->edtSubject->text(), QString("Approve :1"));
  type(panel()->edtTo, "a@x;b@x");
  type(panel()->edtCc, "c@x");
  // The value is the e-mail ID, a colon, then every To and Cc address each followed by a
  // semicolon: "3", "a@x", "b@x" and "c@x" give "3:a@x;b@x;c@x;".
  QCOMPARE(child_->nodes()[0].valHead, QString("3:a@x;b@x;c@x;"));
  // Deselecting and reselecting the block refills the page from the stored value, which puts only
  // the first address back into To and the rest into Cc.
  clickCanvas();
  click("Email1");
  QCOMPARE(panel()->edtTo->text(), QString("a@x"));
  QCOMPARE(panel()->edtCc->text(), QString("b@x;c@x"));
}

// Each line drawn out of a decision adds a path row; rows come newest target first and are keyed
// by target name, a hyphen and the description that the database holds for that node in Process1.
void TestDesigner::decisionPaths() {
  newWindow();
  const QString d = insert(BlockKind::Decision, {300, 60});
  const QString a = insert(BlockKind::Comment, {100, 250});
  const QString b = insert(BlockKind::Comment, {300, 250});
  const QString c = insert(BlockKind::Comment, {500, 250});
  for (const QString& to : {a, b, c}) link(d, to);
  QVERIFY(db_->exec("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC) values ('Process1', "
                    "'Message2', 'Saved name')")
              .empty());
  click(d);
  QTableWidget* paths = panel()->vlePaths;
  QCOMPARE(paths->rowCount(), 3);
  QStringList keys;
  for (int r = 0; r < 3; ++r) keys << paths->item(r, 0)->text();
  QCOMPARE(keys, (QStringList{"Message3-", "Message2-Saved name", "Message1-"}));
  paths->item(0, 1)->setText("Y");
  // Editing column 1 writes "target=value" into the node's paths, in the same order as the rows.
  QCOMPARE(child_->nodes()[0].paths, (QStringList{"Message3=Y", "Message2=", "Message1="}));
  // The test comes from the bind editor on ":test".
  whenModal([](QWidget* modal) {
    auto* grid = modal->findChild<QTableWidget*>();
    QCOMPARE(grid->item(0, 0)->text(), QString(":test"));
    grid->item(0, 1)->setText("parameter");
    grid->item(0, 2)->setText("4 (Status)");
    qobject_cast<QDialog*>(modal)->accept();
  });
  QTest::mouseClick(panel()->btnBinds[pgDecision], Qt::LeftButton);
  QCOMPARE(panel()->edtTestResult->text(), QString("parameter.4 (Status)"));
  // buildVal puts the test, a colon, and then each path followed by a semicolon.
  QCOMPARE(buildVal(child_->nodes()[0]),
           QString("parameter.4 (Status):Message3=Y;Message2=;Message1=;"));
}

// Maps a sub-process's parameters either to a typed literal or to a listed source, and checks how
// the mapping is stored.
void TestDesigner::subProcessMapping() {
  QVERIFY(db_->exec("insert into WF_PROCESS (PROCESS, PARMS) values ('Child', 'Amount;Who;'), "
                    "('Process1', 'EmpId;')")
              .empty());
  newWindow();
  insert(BlockKind::List, {100, 80});
  // Child and Process1 are both stored processes, and the new window is Process1, so only Child is
  // listed.
  QCOMPARE(panel()->cboSubProcess->count(), 1);  // not this process itself
  QCOMPARE(panel()->lbSource->count(), 1);
  panel()->cboSubProcess->setCurrentIndex(0);
  // Emitted by hand because setCurrentIndex does not emit activated; this loads Child's two
  // parameters, Amount and Who.
  emit panel()->cboSubProcess->activated(0);
  QCOMPARE(panel()->lbSubParms->count(), 2);
  panel()->lbSubParms->setCurrentRow(0);
  panel()->edtText->setFocus();
  type(panel()->edtText, "100");
  QTest::mouseClick(panel()->btnMap, Qt::LeftButton);
  panel()->lbSubParms->setCurrentRow(1);
  QTest::mouseClick(panel()->lbSource->viewport(), Qt::LeftButton, {},
                    panel()->lbSource->visualItemRect(panel()->lbSource->item(0)).center());
  // Picking a source entry empties the text edit, so the next Map uses the source name instead of
  // a literal.
  QCOMPARE(panel()->edtText->text(), QString());
  QTest::mouseClick(panel()->btnMap, Qt::LeftButton);
  // A typed value is stored quoted, as Amount="100", while a picked source is stored bare, as
  // Who=EmpId.
  QCOMPARE(child_->nodes()[0].subMap, (QStringList{"Amount=\"100\"", "Who=EmpId"}));
  QCOMPARE(buildVal(child_->nodes()[0]), QString("Child:Amount=\"100\";Who=EmpId;"));
  QCOMPARE(child_->nodes()[0].ASYNC_OR_SYNC, QString("S"));
  QVERIFY(panel()->rgSubMode->button(1)->isChecked());
}

// Covers picking metric endpoints by clicking blocks, the default metric description, the hours
// and parameter editors, row adding and deleting, parameter moves and the loop mode.
void TestDesigner::metricsPickingAndGrids() {
  newWindow();
  const QString a = insert(BlockKind::Comment, {100, 80});
  const QString b = insert(BlockKind::Comment, {300, 80});
  clickCanvas();
  panel()->tabProcess->setCurrentIndex(spMetrics);
  QTableWidget* m = panel()->sgMetrics;
  m->setCurrentCell(0, mcFrom);
  // While a From or To cell of the metrics grid is current, clicking a block writes its name into
  // that cell.
  click(a);
  m->setCurrentCell(0, mcTo);
  click(b);
  QCOMPARE(panel()->page(), int(pgProcess));  // picking does not change the page
  QCOMPARE(m->item(0, mcFrom)->text() + ">" + m->item(0, mcTo)->text(),
           QString("Message1>Message2"));
  m->item(0, mcDescription)->setText("Late");
  m->item(0, mcDescription)->setText("");
  // Clearing the description puts back a default built from the row number, here Metric1 for row
  // 0.
  QCOMPARE(m->item(0, mcDescription)->text(), QString("Metric1"));
  // Hours take digits only, 1 to 999.
  m->setCurrentCell(0, mcHours);
  QLineEdit* hours = nullptr;
  // The hours editor is found as the cell editor with a maximum length of 3.
  for (QLineEdit* e : m->viewport()->findChildren<QLineEdit*>())
    if (e->maxLength() == 3) hours = e;
  QVERIFY(hours);
  QTest::keyClicks(hours, "x12a34");
  // Letters are dropped and input stops at three characters, so "x12a34" keeps 1, 2 and 3 and the
  // 4 is refused.
  QCOMPARE(hours->text(), QString("123"));
  m->setCurrentCell(0, mcNode);  // leaving the cell keeps what was typed
  QCOMPARE(m->item(0, mcHours)->text(), QString("123"));
  QTest::mouseClick(panel()->btnAddMetric, Qt::LeftButton);
  QCOMPARE(m->rowCount(), 2);
  QTest::mouseClick(panel()->btnDeleteMetric, Qt::LeftButton);
  QCOMPARE(m->rowCount(), 1);
  QTest::mouseClick(panel()->btnDeleteMetric, Qt::LeftButton);  // the first row only empties
  QCOMPARE(m->rowCount(), 1);
  QCOMPARE(m->item(0, mcFrom)->text(), QString());
  // Parameters: letters and digits only; a row only after a described one; moves.
  panel()->tabProcess->setCurrentIndex(spParameters);
  QTableWidget* p = panel()->sgParms;
  p->setCurrentCell(2, 1);
  // Row 2 follows no described row, so the current cell falls back to row 0.
  QCOMPARE(p->currentRow(), 0);
  QLineEdit* parm = nullptr;
  for (QLineEdit* e : p->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) parm = e;
  QVERIFY(parm);
  QTest::keyClicks(parm, "Emp Id!");
  p->setCurrentItem(nullptr);  // leaving the cell keeps what was typed
  QCOMPARE(p->item(0, 1)->text(), QString("EmpId"));
  // Column 1 kept "EmpId" from "Emp Id!" with the space and the exclamation mark dropped, and
  // column 0 numbers the row.
  QCOMPARE(p->item(0, 0)->text(), QString("1"));
  p->item(1, 1)->setText("Amount");
  p->setCurrentCell(1, 1);
  QTest::mouseClick(panel()->btnMoveUp, Qt::LeftButton);
  // Moving row 1 up swaps the first two parameters in the document.
  QCOMPARE(child_->document().parameters.mid(0, 2), (QStringList{"Amount", "EmpId"}));
  panel()->rgLoopMode->button(1)->click();
  QCOMPARE(child_->document().loopMode, 1);
}

// The Objects tool bar, diagram actions and file actions follow whether any designer window
// exists, and the diagram actions and visible panel follow the active window.
void TestDesigner::activation() {
  QVERIFY(!main_->tbObjects->isEnabled() && !main_->diagramActions->editText->isEnabled());
  TfrmChild* first = newWindow();
  QVERIFY(main_->tbObjects->isEnabled() && main_->tbDrawing->isEnabled());
  QCOMPARE(main_->diagramActions->target(), first->view());
  QVERIFY(first->properties()->isVisible());
  TfrmChild* second = newWindow();
  QCOMPARE(main_->diagramActions->target(), second->view());
  QVERIFY(second->properties()->isVisible() && !first->properties()->isVisible());
  QVERIFY(main_->actPrint->isEnabled() && main_->actSaveAs->isEnabled());
  for (QMdiSubWindow* sub : main_->mdiArea->subWindowList()) sub->close();
  // The window list may empty only after the event loop has run, so QTRY_VERIFY polls instead of
  // checking once.
  QTRY_VERIFY(main_->designerWindows().isEmpty());
  QVERIFY(!main_->tbObjects->isEnabled() && !main_->actPrint->isEnabled() &&
          !main_->actSave->isEnabled() && !main_->actClose->isEnabled());
}

// Draws a decision with two branches, saves it under a new name, checks the stored rows, reopens
// and re-saves it unchanged, and then runs it with the engine program.
void TestDesigner::saveReopenAndRun() {
  newWindow();
  // Message1 -> Decision1 -> Message2 (Yes) / Message3 (No)
  const QString start = insert(BlockKind::Comment, {300, 60});
  const QString d = insert(BlockKind::Decision, {300, 200});
  const QString yes = insert(BlockKind::Comment, {150, 360});
  const QString no = insert(BlockKind::Comment, {450, 360});
  link(start, d);
  link(d, yes);
  link(d, no);
  click(d);
  QCOMPARE(panel()->vlePaths->rowCount(), 2);  // Message3 then Message2
  panel()->vlePaths->item(0, 1)->setText("No");
  panel()->vlePaths->item(1, 1)->setText("Yes");
  whenModal([](QWidget* modal) {
    auto* grid = modal->findChild<QTableWidget*>();
    grid->item(0, 1)->setText("parameter");
    grid->item(0, 2)->setText("4 (Answer)");
    qobject_cast<QDialog*>(modal)->accept();
  });
  QTest::mouseClick(panel()->btnBinds[pgDecision], Qt::LeftButton);
  clickCanvas();
  panel()->tabProcess->setCurrentIndex(spParameters);
  panel()->sgParms->item(0, 1)->setText("Answer");
  type(panel()->memDescription, "Routes on the answer");
  // Saving a process for the first time asks for a name in a modal dialog; the callback replaces
  // the proposed name with "Route" and confirms it.
  whenModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(modal->findChild<QLineEdit*>(), "Route");
    QTest::keyClick(modal, Qt::Key_Return);
  });
  main_->actSave->trigger();
  QCOMPARE(messenger_.texts(), QStringList());
  QCOMPARE(child_->processName(), QString("Route"));
  QVERIFY(!child_->modified() && !child_->isNewProcess && !main_->actSave->isEnabled());
  QCOMPARE(db_->rows("select PARMS, DESCRIPTION, START_NODE, LOOP_MODE from WF_PROCESS"),
           QStringList{"Answer;|Routes on the answer|Message1|0"});
  // There is one row per line drawn, plus a row with an empty NEXT_NODE for each node that has no
  // outgoing line.
  QCOMPARE(
      db_->rows("select NODE, NEXT_NODE from WF_PROCESS_SEQ ignore index (WF_PROCESS_SEQ_NODE)"),
      (QStringList{"Message1|Decision1", "Decision1|Message2", "Decision1|Message3", "Message2|",
                   "Message3|"}));
  QCOMPARE(db_->value("select VAL from WF_PROCESS_NODE where NODE = 'Decision1'"),
           QString("parameter.4 (Answer):Message3=No;Message2=Yes;"));

  // Reopened, the window shows what was saved; saving again writes the same rows.
  const QStringList nodes = db_->rows("select * from WF_PROCESS_NODE order by NODE");
  TfrmChild* again = main_->openProcess("Route");
  QVERIFY(again);
  // Retargets the helpers, since panel() and click act on child_.
  child_ = again;
  QCOMPARE(again->nodes().size(), 4);
  QCOMPARE(again->document().parameters.first(), QString("Answer"));
  QVERIFY(!again->modified());
  click("Decision1");
  QCOMPARE(panel()->edtTestResult->text(), QString("parameter.4 (Answer)"));
  again->save();
  QCOMPARE(db_->rows("select * from WF_PROCESS_NODE order by NODE"), nodes);

  // The engine runs what was drawn: the Yes branch only.
  const vlt::test::ProgramRun run =
      vlt::test::runProgram({VLT_ENGINE_PROGRAM, db_->profile().toStdString(), "Route", "0", "Yes"},
                            "", {}, dir_.path().toStdString());
  QVERIFY2(run.status == 0, run.out.c_str());
  // The log holds only Message1 and Message2, the start node and the Yes branch, while the
  // instance nodes below copy all five sequence rows, both branches included.
  QCOMPARE(db_->rows("select NODE from WF_INSTANCE_LOG where PROCESS = 'Route' order by 1"),
           (QStringList{"Message1", "Message2"}));
  QCOMPARE(db_->rows("select concat(NODE, '>', NEXT_NODE) from WF_INSTANCE_NODE where PROCESS = "
                     "'Route' order by 1"),
           (QStringList{"Decision1>Message2", "Decision1>Message3", "Message1>Decision1",
                        "Message2>", "Message3>"}));
}

// Checks that closing a modified window prompts, that Cancel keeps it and Yes saves it even when
// another window is active, and that a failed save keeps the window open.
void TestDesigner::closePrompt() {
  TfrmChild* first = newWindow();
  insert(BlockKind::Comment, {100, 80});
  TfrmChild* second = newWindow();
  QVERIFY(first->modified() && !second->modified());
  // Cancel keeps the window; Yes while another window is active saves the one closed.
  messenger_.answers = {MsgAnswer::Cancel};
  // close returns false when the close is refused, here after Cancel.
  QVERIFY(!first->close());
  QCOMPARE(messenger_.texts(), QStringList{"Do you want to save the changes?"});
  messenger_.answers = {MsgAnswer::Yes};
  QVERIFY(main_->activeMdiChild() == second);
  QVERIFY(first->close());
  QCOMPARE(db_->value("select START_NODE from WF_PROCESS where PROCESS = 'Process1'"),
           QString("Message1"));
  QCOMPARE(db_->value("select count(*) from WF_PROCESS where PROCESS = 'Process2'"), QString("0"));
  // A metric that cannot be stored keeps the window open with its changes.
  child_ = second;
  insert(BlockKind::Comment, {100, 80});
  clickCanvas();
  // The metric gets a description but no hours, which saving rejects.
  panel()->sgMetrics->item(0, mcDescription)->setText("Late");
  messenger_.clear();
  messenger_.answers = {MsgAnswer::Yes};
  QVERIFY(!second->close());
  QCOMPARE(messenger_.texts().last(),
           QString("Hours of metric 1 (Late) must be a whole number from 1 to 999."));
  QVERIFY(second->modified());
  QCOMPARE(db_->value("select count(*) from WF_PROCESS where PROCESS = 'Process2'"), QString("0"));
}

// The answer is carried as an int and cast back to MsgAnswer in the test.
void TestDesigner::saveAsOverwrite_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<QStringList>("nodes");  // of process Old afterwards
  QTest::newRow("Yes replaces the process") << int(MsgAnswer::Yes) << QStringList{"File1"};
  QTest::newRow("No writes nothing") << int(MsgAnswer::No) << QStringList{"Kept"};
}

// Save As under the name of an existing process asks before overwriting; Yes replaces the stored
// nodes and renames the window, and No leaves both unchanged.
void TestDesigner::saveAsOverwrite() {
  QFETCH(int, answer);
  QFETCH(QStringList, nodes);
  QVERIFY(db_->exec("insert into WF_PROCESS (PROCESS) values ('Old')").empty());
  QVERIFY(db_->exec("insert into WF_PROCESS_NODE (PROCESS, NODE) values ('Old', 'Kept')").empty());
  newWindow();
  insert(BlockKind::Input, {100, 80});
  messenger_.answers = {MsgAnswer(answer)};
  whenModal([](QWidget* modal) {
    auto* line = modal->findChild<QLineEdit*>();
    line->selectAll();
    QTest::keyClicks(line, "Old");
    QTest::keyClick(modal, Qt::Key_Return);
    // After No the name dialog stays open, so the callback rejects it to let Save As return.
    if (modal->isVisible()) qobject_cast<QDialog*>(modal)->reject();  // No keeps the dialog
  });
  main_->actSaveAs->trigger();
  QCOMPARE(messenger_.texts(), QStringList{"A process of this name already exists.  Overwrite?"});
  QCOMPARE(db_->rows("select NODE from WF_PROCESS_NODE where PROCESS = 'Old'"), nodes);
  QCOMPARE(child_->processName(),
           answer == int(MsgAnswer::Yes) ? QString("Old") : QString("Process1"));
}

// Stores a scrambled drawing holding only a header and one block line, and checks that opening it
// reports one message naming the process and leaves no designer window.
void TestDesigner::hostileStoredDrawing() {
  const std::string bad = vlt::scramble("VeltaraDiagram 1\r\nblock X1 TFlowActionBlock\r\n");
  QVERIFY(db_->exec("insert into WF_PROCESS (PROCESS, DIAGRAM) values ('Bad', " +
                    sqlText(QString::fromStdString(bad)) + ")")
              .empty());
  // openProcess returns null when the drawing cannot be read.
  QVERIFY(!main_->openProcess("Bad"));
  QCOMPARE(messenger_.texts().size(), 1);
  QVERIFY2(
      messenger_.texts().first().startsWith("The drawing of process Bad cannot be read (line "),
      qPrintable(messenger_.texts().first()));
  QVERIFY(main_->designerWindows().isEmpty());
}

QTEST_MAIN(TestDesigner)
#include "tst_designer.moc"
