/*
 * Runs the administrator's main window: actions, menus and toolbars, a catalog panel holding the
 * two CatalogTrees, and an MDI area of designer windows, all sharing the data module dm_.
 * setConnected hides the catalog and toolbars and disables most menus while no database is signed
 * on. The first show loads the categories file and can start a sign-on; closing the window saves
 * the file. Whenever the active designer window changes, updateMenus points the diagram actions
 * and drawing selectors at it. The Setup and Administer commands go through runGuarded, which
 * checks the function right and then opens the dialog registered for that function, if any.
 */
#include "frame/main.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "accounts/logon.h"
#include "accounts/roles.h"
#include "accounts/users.h"
#include "actions.h"
#include "designer/child.h"
#include "designer/properties.h"
#include "designer/saveas.h"
#include "frame/about.h"
#include "frame/catalogtree.h"
#include "frame/processes.h"
#include "procs.h"
#include "schema.h"
#include "selectors.h"
#include "setup/options.h"

namespace vlt::admin {
namespace {

// The guarded commands: menu caption and function name, in menu order.
struct Guarded {
  // Menu text; "&" marks the keyboard mnemonic.
  const char* caption;
  // Key for CheckFunctionRight and dialogs_, and the name used in the messages of runGuarded.
  const char* function;
};
// createMenus puts "Roles" and "Users" into a "Security" submenu and the rest straight into Setup.
constexpr Guarded kSetupCommands[] = {{"&Connections...", "Connections"},
                                      {"Integrations...", "Integrations"},
                                      {"Roles...", "Roles"},
                                      {"Users...", "Users"},
                                      {"&Email Templates...", "Emails"},
                                      {"S&QL Functions...", "SQL Functions"},
                                      {"&Options...", "Options"}};
constexpr Guarded kAdministerCommands[] = {{"&Process Log...", "Process Log"},
                                           {"S&ystem Log...", "System Log"},
                                           {"&Run Metrics...", "Run Metrics"}};

}  // namespace

// The order of the calls matters: the menus and toolbars add the actions made by createActions,
// and updateWindowMenu and setConnected use mdiArea, pnlCatalog and the menus made before them.
// The dialog factories dereference dm_ only when they are called.
TfrmMain::TfrmMain(Messenger& messenger, QWidget* parent)
    : QMainWindow(parent), messenger_(messenger) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Veltara - Administrator"));
  dm_ = std::make_unique<TdmAdmin>(messenger);
  createActions();
  createMenus();
  createToolBars();
  createCatalog();
  updateWindowMenu();
  sbStatus = new QLabel;
  statusBar()->addWidget(sbStatus, 1);
  resize(1240, 780);
  setWindowIcon(productPicture());
  setConnected(false);
  updateMenus();
  // Only these three functions get a dialog here; the other guarded commands end with the "not
  // available" message after the rights check.
  setDialogFactory(QStringLiteral("Users"),
                   [this](QWidget* parent) { return new TfrmUsers(*dm_, parent); });
  setDialogFactory(QStringLiteral("Options"),
                   [this](QWidget* parent) { return new TfrmOptions(*dm_, parent); });
  setDialogFactory(QStringLiteral("Roles"),
                   [this](QWidget* parent) { return new TfrmRoles(*dm_, parent); });
}

// Deleting mdiArea in the body destroys the designer windows while dm_, a member that is destroyed
// after the body, still exists. Disconnecting it first keeps subWindowActivated from calling
// updateMenus while its windows go.
TfrmMain::~TfrmMain() {
  // An editor still open in a tree commits as it goes, after this object has ceased to be
  // a TfrmMain; nothing of the trees may reach it then.
  tvProcesses->disconnect(this);
  tvCategories->disconnect(this);
  // The designer windows use the data module: they go first.
  mdiArea->disconnect(this);
  delete mdiArea;
  mdiArea = nullptr;
}

void TfrmMain::createActions() {
  QStyle* s = style();
  actConnect =
      new QAction(s->standardIcon(QStyle::SP_DriveNetIcon), QStringLiteral("Connect..."), this);
  actDisconnect =
      new QAction(s->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("Disconnect..."), this);
  actNew = new QAction(s->standardIcon(QStyle::SP_FileIcon), QStringLiteral("&New..."), this);
  actNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  actClose = new QAction(QStringLiteral("&Close"), this);
  actSave =
      new QAction(s->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("&Save"), this);
  actSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  actSaveAs = new QAction(QStringLiteral("Save As..."), this);
  actExport = new QAction(QStringLiteral("&Export..."), this);
  actImport = new QAction(QStringLiteral("&Import..."), this);
  actExport->setEnabled(false);
  actImport->setEnabled(false);
  // Printer setup, preview and print belong to the diagram actions and are shared by the File menu
  // and the toolbar.
  diagramActions = new diagram::DiagramActions(this);
  actPrinterSetup = diagramActions->printerSetup;
  actPrintPreview = diagramActions->printPreview;
  actPrint = diagramActions->print;
  actExit = new QAction(QStringLiteral("E&xit (and Disconnect)"), this);

  connect(actConnect, &QAction::triggered, this, &TfrmMain::connectDatabase);
  connect(actDisconnect, &QAction::triggered, this, &TfrmMain::disconnectDatabase);
  connect(actNew, &QAction::triggered, this, &TfrmMain::newProcess);
  // Closing through the subwindow lets the designer window handle the close; WA_DeleteOnClose then
  // deletes it.
  connect(actClose, &QAction::triggered, this, [this] {
    if (QMdiSubWindow* sub = mdiArea->activeSubWindow()) sub->close();
  });
  connect(actSave, &QAction::triggered, this, &TfrmMain::saveProcess);
  connect(actSaveAs, &QAction::triggered, this, &TfrmMain::saveProcessAs);
  // exitNow_ makes closeEvent accept at once, without closing the designer windows or saving the
  // categories file.
  connect(actExit, &QAction::triggered, this, [this] {
    exitNow_ = true;
    close();
  });

  // Catalog pop-ups.
  actOpenProcess = new QAction(QStringLiteral("Open Process..."), this);
  actNewCategory = new QAction(QStringLiteral("New Category"), this);
  actDeleteCategory = new QAction(QStringLiteral("Delete Category"), this);
  actExpandAll = new QAction(QStringLiteral("Expand All"), this);
  actCollapseAll = new QAction(QStringLiteral("Collapse All"), this);
  actOpenListed = new QAction(QStringLiteral("Open Process..."), this);
  actDeleteProcess = new QAction(QStringLiteral("Delete Process"), this);
  connect(actNewCategory, &QAction::triggered, this, &TfrmMain::newCategory);
  connect(actDeleteCategory, &QAction::triggered, this, &TfrmMain::deleteCategory);
  connect(actDeleteProcess, &QAction::triggered, this, &TfrmMain::deleteSelectedProcess);

  actHelpContents = new QAction(QStringLiteral("Contents"), this);
  actContactUs = new QAction(QStringLiteral("Contact Us"), this);
  actSupport = new QAction(QStringLiteral("Support (login required)"), this);
  actSupport->setEnabled(false);
  actAbout = new QAction(QStringLiteral("&About..."), this);
  // openHelp turns these page names into local file names.
  connect(actHelpContents, &QAction::triggered, this, [this] { openHelp(QStringLiteral("help")); });
  connect(actContactUs, &QAction::triggered, this,
          [this] { openHelp(QStringLiteral("contacts.php")); });
  connect(actAbout, &QAction::triggered, this, &TfrmMain::about);
}

// The Edit, View and Format entries are the diagram actions, so they act on whichever drawing
// updateMenus last made their target.
void TfrmMain::createMenus() {
  mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
  mnuFile->addActions({actConnect, actDisconnect});
  mnuFile->addSeparator();
  mnuFile->addActions({actNew, actClose, actSave, actSaveAs});
  mnuFile->addSeparator();
  mnuFile->addActions({actExport, actImport});
  mnuFile->addSeparator();
  mnuFile->addActions({actPrinterSetup, actPrintPreview, actPrint});
  mnuFile->addSeparator();
  mnuFile->addAction(actExit);

  diagram::DiagramActions* da = diagramActions;
  mnuEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
  mnuEdit->addActions({da->undo, da->redo});
  mnuEdit->addSeparator();
  mnuEdit->addActions({da->cut, da->copy, da->paste, da->del, da->selectAll});
  mnuEdit->addSeparator();
  mnuEdit->addAction(da->copyAsImage);

  mnuView = menuBar()->addMenu(QStringLiteral("&View"));
  mnuView->addActions({da->leftRuler, da->topRuler, da->grid});
  actGrid = da->grid;
  QMenu* zoom = mnuView->addMenu(QStringLiteral("&Zoom"));
  for (QAction* z : da->zoom) zoom->addAction(z);

  // "Picture..." has no picture attribute in the drawing to set: always disabled.
  QAction* picture = new QAction(QStringLiteral("Picture..."), this);
  picture->setEnabled(false);
  mnuFormat = menuBar()->addMenu(QStringLiteral("&Format"));
  popBlock = new QMenu(this);
  // The same action objects go into the Format menu and the block pop-up, so both always show the
  // same enabled and checked states.
  for (QMenu* m : {mnuFormat, popBlock}) {
    m->addActions({da->shapeColor, da->lineColor, picture});
    QMenu* source = m->addMenu(QStringLiteral("Source Arro&w"));
    for (QAction* a : da->sourceArrow) source->addAction(a);
    QMenu* target = m->addMenu(QStringLiteral("&Target Arrow"));
    for (QAction* a : da->targetArrow) target->addAction(a);
    m->addActions({da->font, da->editText});
  }
  popBlock->addSeparator();
  popBlock->addActions({da->bringToFront, da->sendToBack});

  mnuSetup = menuBar()->addMenu(QStringLiteral("&Setup"));
  QMenu* security = nullptr;
  // The "Security" submenu is made when the first of Roles or Users comes up, which keeps it where
  // that entry falls in kSetupCommands. Each action is kept in guarded under its function name.
  for (const Guarded& g : kSetupCommands) {
    const QString function = QString::fromLatin1(g.function);
    QMenu* menu = mnuSetup;
    if (function == QLatin1String("Roles") || function == QLatin1String("Users")) {
      if (!security) security = mnuSetup->addMenu(QStringLiteral("Security"));
      menu = security;
    }
    QAction* a = menu->addAction(QString::fromLatin1(g.caption));
    connect(a, &QAction::triggered, this, [this, function] { runGuarded(function); });
    guarded.insert(function, a);
  }

  mnuAdminister = menuBar()->addMenu(QStringLiteral("A&dminister"));
  QMenu* status = mnuAdminister->addMenu(QStringLiteral("&System Status"));
  actWorkflowOn = status->addAction(QStringLiteral("Workflow On"));
  actWorkflowOn->setStatusTip(
      QStringLiteral("Overall system status is on but individual rule statuses take precedence."));
  actWorkflowOff = status->addAction(QStringLiteral("Workflow Off"));
  actWorkflowOff->setStatusTip(QStringLiteral(
      "Overall system status prevents any rules from being executed, regardless of their "
      "individual statuses."));
  // ExclusiveOptional allows at most one checked entry but also none, which setSystemStatus needs
  // for a value other than "ON" or "OFF".
  statusGroup_ = new QActionGroup(this);
  statusGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* a : {actWorkflowOn, actWorkflowOff}) {
    a->setCheckable(true);
    statusGroup_->addAction(a);
  }
  connect(actWorkflowOn, &QAction::triggered, this, [this] { setWorkflowStatus(true); });
  connect(actWorkflowOff, &QAction::triggered, this, [this] { setWorkflowStatus(false); });
  for (const Guarded& g : kAdministerCommands) {
    const QString function = QString::fromLatin1(g.function);
    QAction* a = mnuAdminister->addAction(QString::fromLatin1(g.caption));
    connect(a, &QAction::triggered, this, [this, function] { runGuarded(function); });
    guarded.insert(function, a);
  }

  mnuReports = menuBar()->addMenu(QStringLiteral("Re&ports"));
  mnuWindow = menuBar()->addMenu(QStringLiteral("&Window"));
  // The menu is rebuilt each time it opens, so its list of designer windows is current.
  connect(mnuWindow, &QMenu::aboutToShow, this, &TfrmMain::updateWindowMenu);
  mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  mnuHelp->addActions({actHelpContents, actContactUs, actSupport});
  mnuHelp->addSeparator();
  mnuHelp->addAction(actAbout);
}

void TfrmMain::createToolBars() {
  tbActions = addToolBar(QStringLiteral("Actions"));
  tbActions->setObjectName(QStringLiteral("tbActions"));
  tbActions->addActions({actConnect, actDisconnect, actNew, actSave});
  tbActions->addSeparator();
  tbActions->addActions({actPrint, actPrintPreview});
  tbActions->addSeparator();
  diagram::DiagramActions* da = diagramActions;
  tbActions->addActions({da->cut, da->copy, da->paste});
  tbActions->addAction(QStringLiteral("Picture"))->setEnabled(false);
  tbActions->addActions({da->bringToFront, da->sendToBack});

  // The block and drawing bars act on the active designer window's drawing.
  addToolBarBreak();
  // The Objects and Drawing bars start disabled; updateMenus enables them while a designer window
  // is active.
  tbObjects = addToolBar(QStringLiteral("Objects"));
  tbObjects->setObjectName(QStringLiteral("tbObjects"));
  for (QAction* a : da->blockTools) tbObjects->addAction(a);
  tbObjects->addAction(da->lineTool);
  tbObjects->setEnabled(false);

  tbDrawing = addToolBar(QStringLiteral("Drawing"));
  tbDrawing->setObjectName(QStringLiteral("tbDrawing"));
  drawingSelectors = new diagram::DrawingSelectors(this);
  drawingSelectors->addTo(tbDrawing);
  tbDrawing->setEnabled(false);
}

void TfrmMain::createCatalog() {
  tvCategories = new CatalogTree(CatalogTree::Role::Categories, QStringLiteral("My Categories"));
  tvCategories->setObjectName(QStringLiteral("tvCategories"));
  tvProcesses = new CatalogTree(CatalogTree::Role::Processes, QStringLiteral("All Processes"));
  tvProcesses->setObjectName(QStringLiteral("tvProcesses"));
  tvProcesses->setRootIsDecorated(false);
  auto* trees = new QSplitter(Qt::Vertical);
  trees->addWidget(tvCategories);
  trees->addWidget(tvProcesses);
  pnlCatalog = new QWidget;
  pnlCatalog->setObjectName(QStringLiteral("pnlCatalog"));
  auto* layout = new QVBoxLayout(pnlCatalog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(trees);

  mdiArea = new QMdiArea;
  mdiArea->setObjectName(QStringLiteral("mdiArea"));
  connect(mdiArea, &QMdiArea::subWindowActivated, this, &TfrmMain::updateMenus);
  catalogSplitter = new QSplitter(Qt::Horizontal);
  catalogSplitter->setObjectName(QStringLiteral("Splitter1"));
  catalogSplitter->addWidget(pnlCatalog);
  catalogSplitter->addWidget(mdiArea);
  // The MDI area takes any extra width; the catalog keeps its own.
  catalogSplitter->setStretchFactor(1, 1);
  catalogSplitter->setSizes({220, 780});
  setCentralWidget(catalogSplitter);

  popCategories = new QMenu(this);
  popCategories->addActions({actOpenProcess, actNew, actNewCategory, actDeleteCategory});
  popCategories->addSeparator();
  popCategories->addActions({actExpandAll, actCollapseAll});
  popProcesses = new QMenu(this);
  popProcesses->addActions({actNew, actOpenListed, actDeleteProcess});

  connect(actOpenProcess, &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* item = tvCategories->currentItem()) openProcess(item->text(0));
  });
  connect(actOpenListed, &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* item = tvProcesses->currentItem()) openProcess(item->text(0));
  });
  connect(actExpandAll, &QAction::triggered, tvCategories, &QTreeWidget::expandAll);
  connect(actCollapseAll, &QAction::triggered, tvCategories, &QTreeWidget::collapseAll);
  // The context menu handler calls updateCatalogMenus first, so the enabled states match the items
  // made current by the right-click.
  for (CatalogTree* tree : {tvCategories, tvProcesses}) {
    connect(tree, &CatalogTree::openRequested, this,
            [this](const QString& name) { openProcess(name); });
    connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& pos) {
      updateCatalogMenus();
      (tree == tvCategories ? popCategories : popProcesses)
          ->popup(tree->viewport()->mapToGlobal(pos));
    });
  }
  // Only the process list sends renameRequested; onItemChanged emits it in the Processes role
  // only.
  connect(tvProcesses, &CatalogTree::renameRequested, this, &TfrmMain::renameProcess);
}

// Worked cases: nothing current in "My Categories" (kind -1) enables only New Category, which then
// adds at the top level; a current process entry enables only Open Process; a current category
// enables New Category and Delete Category.
void TfrmMain::updateCatalogMenus() {
  QTreeWidgetItem* category = tvCategories->currentItem();
  const int kind = CatalogTree::kind(category);
  actOpenProcess->setEnabled(kind == kProcessEntry);
  actNewCategory->setEnabled(category == nullptr || kind == kCategory);
  actDeleteCategory->setEnabled(kind == kCategory);
  const bool listed = CatalogTree::kind(tvProcesses->currentItem()) == kProcessEntry;
  actOpenListed->setEnabled(listed);
  actDeleteProcess->setEnabled(listed);
}

// The File menu is left enabled, so Connect and Exit stay reachable while disconnected.
void TfrmMain::setConnected(bool on) {
  connected_ = on;
  pnlCatalog->setVisible(on);
  for (QToolBar* bar : {tbActions, tbObjects, tbDrawing}) bar->setVisible(on);
  actConnect->setEnabled(!on);
  actDisconnect->setEnabled(on);
  actNew->setEnabled(on);
  for (QMenu* m : {mnuEdit, mnuView, mnuFormat, mnuSetup, mnuAdminister, mnuReports, mnuWindow})
    m->menuAction()->setEnabled(on);
}

// Any value other than "ON" or "OFF" leaves both entries unchecked.
void TfrmMain::setSystemStatus(const QString& value) {
  actWorkflowOn->setChecked(value == QLatin1String("ON"));
  actWorkflowOff->setChecked(value == QLatin1String("OFF"));
}

void TfrmMain::setStatusText(const QString& text) { sbStatus->setText(text); }

void TfrmMain::setFunctionRights(const QStringList& rights) { FunctionRights = rights; }

// In an ExclusiveOptional group, choosing the entry already checked unchecks it; checking it again
// keeps the menu showing the value just written.
void TfrmMain::setWorkflowStatus(bool on) {
  (on ? actWorkflowOn : actWorkflowOff)->setChecked(true);
  writeSetting(*dm_, schema::kSystem, schema::kStatus, on ? "ON" : "OFF");
}

void TfrmMain::setDialogFactory(const QString& function, DialogFactory factory) {
  dialogs_.insert(function, std::move(factory));
}

// dialogs_.value gives an empty factory for a function with none registered. The dialog is built
// first; without the right, the unique_ptr deletes it unshown.
void TfrmMain::runGuarded(const QString& function) {
  const DialogFactory factory = dialogs_.value(function);
  std::unique_ptr<QDialog> dialog(factory ? factory(this) : nullptr);
  if (!CheckFunctionRight(function)) {
    messenger_.show(this, accessDeniedText(function), MsgKind::Warning);
    return;
  }
  if (dialog)
    dialog->exec();
  else
    messenger_.show(this, function + QStringLiteral(" is not available in this version."));
}

// Runs its body at the first show only. The sign-on is queued with a zero timer so that the window
// is on screen before the modal logon dialog opens.
void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  loadCatalog();
  // "All Processes" is filled by every sign-on, from the repository signed on to.
  if (logonOnShow_) QTimer::singleShot(0, this, &TfrmMain::connectDatabase);
}

void TfrmMain::connectDatabase() {
  TfrmLogon logon(*dm_, *this, {}, this);
  // The process list is filled only after an accepted sign-on.
  if (logon.exec() == QDialog::Accepted) fillProcesses();
}

// setEntries replaces the whole list, in the order processNames returns.
void TfrmMain::fillProcesses() {
  QList<CatalogEntry> entries;
  for (const QString& name : processNames(*dm_)) entries.append({kProcessEntry, name, {}});
  tvProcesses->setEntries(entries);
}

// The state is switched off first. When a designer window refuses to close it is switched back and
// the method stops; windows closed before it stay closed. A failed closeAll shows an error, and
// the rights and status text are cleared all the same.
void TfrmMain::disconnectDatabase() {
  setConnected(false);
  for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
    if (!sub->close()) {
      // A designer window chose to stay: so does the connection.
      setConnected(true);
      return;
    }
  }
  try {
    dm_->closeAll();
  } catch (const std::exception&) {
    messenger_.show(this, QStringLiteral("Could not disconnect from the database."),
                    MsgKind::Error);
  }
  FunctionRights.reset();
  sbStatus->clear();
}

// A single designer window refusing to close cancels the whole close, and the categories file is
// saved only once every window has closed.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!exitNow_) {
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
      if (!sub->close()) {
        event->ignore();
        return;
      }
    }
    saveCatalog();
  }
  event->accept();
}

void TfrmMain::loadCatalog() {
  QFile file(catalogFile_);
  // An unreadable file leaves the tree as it is. The text is read as UTF-8, the encoding
  // saveCatalog writes.
  if (!file.open(QIODevice::ReadOnly)) return;  // no file: no categories
  tvCategories->setEntries(parseCatalog(QString::fromUtf8(file.readAll())));
}

// QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed save
// leaves the last good file in place.
void TfrmMain::saveCatalog() {
  QSaveFile file(catalogFile_);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(formatCatalog(tvCategories->entries()).toUtf8()) < 0 || !file.commit())
    messenger_.show(this,
                    QStringLiteral("Could not write ") + catalogFile_ + QStringLiteral(": ") +
                        file.errorString(),
                    MsgKind::Error);
}

// Only subwindows holding a TfrmChild are counted.
QList<TfrmChild*> TfrmMain::designerWindows() const {
  QList<TfrmChild*> out;
  for (QMdiSubWindow* sub : mdiArea->subWindowList())
    if (auto* child = qobject_cast<TfrmChild*>(sub->widget())) out << child;
  return out;
}

TfrmChild* TfrmMain::activeMdiChild() const {
  QMdiSubWindow* sub = mdiArea->activeSubWindow();
  return sub ? qobject_cast<TfrmChild*>(sub->widget()) : nullptr;
}

QMdiSubWindow* TfrmMain::subWindowOf(TfrmChild* child) const {
  for (QMdiSubWindow* sub : mdiArea->subWindowList())
    if (sub->widget() == child) return sub;
  return nullptr;
}

// WA_DeleteOnClose deletes the subwindow and its child once closed. The destroyed signal is
// queued, so updateMenus runs after the window has gone and the MDI area has changed its active
// window. The properties panel goes near the frame's right edge: with a frame 1240 wide and a
// panel 200 wide it sits at x 1016, y 120, in screen coordinates.
TfrmChild* TfrmMain::newDesignerWindow(const QString& name) {
  auto* child = new TfrmChild(*dm_);
  child->setWindowTitle(name);
  child->setWindowIcon(windowIcon());
  QMdiSubWindow* sub = mdiArea->addSubWindow(child);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  connect(child, &TfrmChild::saved, this, &TfrmMain::addSaved);
  child->setBlockMenu(popBlock);
  // Setting or clearing the unsaved-changes mark of the active window switches Save.
  connect(child, &TfrmChild::modifiedChanged, this, [this, child](bool on) {
    if (child == activeMdiChild()) actSave->setEnabled(on);
  });
  connect(child, &QObject::destroyed, this, &TfrmMain::updateMenus, Qt::QueuedConnection);
  sub->resize(480, 320);
  child->show();
  mdiArea->setActiveSubWindow(sub);
  // The panel floats at the right of the frame.
  child->properties()->move(mapToGlobal(QPoint(width() - child->properties()->width() - 24, 120)));
  updateMenus();
  return child;
}

// Names by count: with two designer windows open the new one is "Process3". isNewProcess sends its
// first Save to Save As.
void TfrmMain::newProcess() {
  TfrmChild* child =
      newDesignerWindow(QStringLiteral("Process") + QString::number(designerWindows().size() + 1));
  child->isNewProcess = true;
}

TfrmChild* TfrmMain::openProcess(const QString& name) {
  const LoadResult loaded = loadProcessDoc(*dm_, name);
  // When loading fails, only the error is shown and no window opens.
  if (!loaded.doc) {
    messenger_.show(this, loaded.error);
    return nullptr;
  }
  TfrmChild* child = newDesignerWindow(name);
  child->setDocument(*loaded.doc);
  return child;
}

void TfrmMain::saveProcess() {
  TfrmChild* child = activeMdiChild();
  if (!child) return;
  // The flag is cleared before the dialog, whatever the dialog's outcome.
  if (child->isNewProcess) {
    child->isNewProcess = false;
    saveProcessAs();
    return;
  }
  child->save();
}

void TfrmMain::saveProcessAs() {
  TfrmChild* child = activeMdiChild();
  if (!child) return;
  TfrmSaveAs dialog(*dm_, child->processName(), this);
  // A cancelled dialog changes nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  child->setWindowTitle(dialog.name());
  child->save();
}

// Called through each designer window's saved signal. A name already listed returns at once; only
// a new name is added, in sorted place, and clears the sender's isNewProcess.
void TfrmMain::addSaved(const QString& name) {
  if (!tvProcesses->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) return;
  tvProcesses->addProcess(name);
  if (auto* child = qobject_cast<TfrmChild*>(sender())) child->isNewProcess = false;
}

// Deletes the process in the repository, then every process entry of that name in "My Categories";
// categories and plain entries with the same text stay. Deleting an item removes it from its tree.
void TfrmMain::deleteSelectedProcess() {
  QTreeWidgetItem* item = tvProcesses->currentItem();
  if (CatalogTree::kind(item) != kProcessEntry) return;
  const QString name = item->text(0);
  deleteProcess(*dm_, name);
  for (QTreeWidgetItem* entry : tvCategories->findAll(name))
    if (CatalogTree::kind(entry) == kProcessEntry) delete entry;
  delete item;
}

// A blank name is put back without a message; a rename the repository refuses shows the message
// and puts the old name back. On success the titles of designer windows showing the process follow
// the new name.
void TfrmMain::renameProcess(QTreeWidgetItem* item, const QString& oldName,
                             const QString& newName) {
  // An empty name would leave a process that nobody can open again.
  if (newName.trimmed().isEmpty() || !admin::renameProcess(*dm_, oldName, newName)) {
    if (!newName.trimmed().isEmpty())
      messenger_.show(this,
                      QStringLiteral("A process with this name already exists.  Please specify a "
                                     "different name"));
    tvProcesses->setEntryText(item, oldName);
    return;
  }
  for (TfrmChild* child : designerWindows())
    if (child->processName() == oldName) child->setWindowTitle(newName);
  tvProcesses->setEntryText(item, newName);
  // Keep the list sorted: the entry moves to its place once the edit has ended (the tree
  // is still inside the item's change here).
  QTimer::singleShot(0, tvProcesses, [tree = tvProcesses, newName] {
    const auto items = tree->findItems(newName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (items.isEmpty()) return;
    delete items.first();
    tree->addProcess(newName);
  });
}

// Only a category or no current item can take a new category; it goes under the current category,
// or at the top level. Repeated "New Category" names are allowed.
void TfrmMain::newCategory() {
  QTreeWidgetItem* parent = tvCategories->currentItem();
  if (parent && CatalogTree::kind(parent) != kCategory) return;
  QTreeWidgetItem* item = tvCategories->makeItem(kCategory, QStringLiteral("New Category"));
  if (parent) {
    parent->addChild(item);
    parent->setExpanded(true);
  } else {
    tvCategories->addTopLevelItem(item);
  }
  tvCategories->setCurrentItem(item);
}

// Deleting a category removes its whole subtree, process entries in it included.
void TfrmMain::deleteCategory() {
  QTreeWidgetItem* item = tvCategories->currentItem();
  if (CatalogTree::kind(item) == kCategory) delete item;
}

// Runs when the active subwindow changes and after a designer window is destroyed. Save is enabled
// here for any active window; modifiedChanged adjusts it afterwards.
void TfrmMain::updateMenus() {
  TfrmChild* active = activeMdiChild();
  for (QAction* a : {actClose, actSave, actSaveAs}) a->setEnabled(active != nullptr);
  diagramActions->setTarget(active ? active->view() : nullptr);
  drawingSelectors->setTarget(active ? active->view() : nullptr);
  tbObjects->setEnabled(active != nullptr);
  tbDrawing->setEnabled(active != nullptr);
  // Only the active window shows its properties panel.
  for (TfrmChild* child : designerWindows())
    child->properties()->setVisible(child == active && connected_);
}

// The window entries are numbered from 1, and the active window's entry is checked. subWindowOf
// looks the window up when the entry is chosen.
void TfrmMain::updateWindowMenu() {
  mnuWindow->clear();
  mnuWindow->addAction(QStringLiteral("&Arrange All"), mdiArea, &QMdiArea::tileSubWindows);
  mnuWindow->addAction(QStringLiteral("&Cascade"), mdiArea, &QMdiArea::cascadeSubWindows);
  mnuWindow->addAction(QStringLiteral("&Minimize All"), this, [this] {
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) sub->showMinimized();
  });
  mnuWindow->addAction(QStringLiteral("Tile &Horizontally"), this,
                       [this] { tile(Qt::Horizontal); });
  mnuWindow->addAction(QStringLiteral("Tile &Vertically"), this, [this] { tile(Qt::Vertical); });
  const QList<TfrmChild*> windows = designerWindows();
  if (!windows.isEmpty()) mnuWindow->addSeparator();
  for (int i = 0; i < windows.size(); ++i) {
    TfrmChild* child = windows[i];
    QAction* a =
        mnuWindow->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(child->processName()));
    a->setCheckable(true);
    a->setChecked(child == activeMdiChild());
    connect(a, &QAction::triggered, this,
            [this, child] { mdiArea->setActiveSubWindow(subWindowOf(child)); });
  }
}

// Minimized windows are skipped. showNormal comes first so that a maximized window takes the new
// geometry. With three windows and a viewport 600 high, each gets 200 with tops at 0, 200 and 400;
// with 601, the last pixel row stays empty.
void TfrmMain::tile(Qt::Orientation orientation) {
  // Horizontally: full-width windows one below the other; vertically: side by side.
  QList<QMdiSubWindow*> subs;
  for (QMdiSubWindow* sub : mdiArea->subWindowList())
    if (!sub->isMinimized()) subs << sub;
  if (subs.isEmpty()) return;
  const QRect area = mdiArea->viewport()->rect();
  for (int i = 0; i < subs.size(); ++i) {
    subs[i]->showNormal();
    if (orientation == Qt::Horizontal) {
      const int h = area.height() / subs.size();
      subs[i]->setGeometry(0, i * h, area.width(), h);
    } else {
      const int w = area.width() / subs.size();
      subs[i]->setGeometry(i * w, 0, w, area.height());
    }
  }
}

// Any page other than "help" opens contacts.html. A missing file or a failed open shows a warning
// with the full path.
void TfrmMain::openHelp(const QString& page) {
  // The help pages ship beside the program: "help" is the contents, "contacts.php" the
  // contact page.
  const QString file = page == QLatin1String("help") ? QStringLiteral("index.html")
                                                     : QStringLiteral("contacts.html");
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + file;
  if (!QFile::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    messenger_.show(this, QStringLiteral("Could not open the help page ") + path, MsgKind::Warning);
}

void TfrmMain::about() {
  TfrmAbout box(this);
  box.exec();
}

}  // namespace vlt::admin
