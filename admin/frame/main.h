// TfrmMain, "Veltara - Administrator": the MDI frame around the designer windows. It owns
// the data module, the connected and disconnected states, the menus and tool bars, the
// function-right guard of the Setup and Administer dialogs, the system status switch,
// the help links and the process catalog. GUI thread only.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "accounts/rights.h"
#include "accounts/signon.h"
#include "data/admindm.h"

class QActionGroup;
class QDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeWidgetItem;

namespace diagram {
class DiagramActions;
class DrawingSelectors;
}  // namespace diagram

namespace vlt::admin {

class CatalogTree;
class TfrmChild;

class TfrmMain : public QMainWindow, public SignOnTarget {
  Q_OBJECT
 public:
  // Makes the data module; `messenger` shows every message box and must outlive the window.
  explicit TfrmMain(Messenger& messenger, QWidget* parent = nullptr);
  ~TfrmMain() override;

  TdmAdmin& dm() { return *dm_; }

  // The signed-on user's rights; absent while nobody is signed on.
  admin::FunctionRights FunctionRights;
  bool CheckFunctionRight(const QString& name) const {
    return admin::CheckFunctionRight(FunctionRights, name);
  }

  // The catalog file, "wf_catalog" in the working directory unless set otherwise.
  void setCatalogFile(const QString& path) { catalogFile_ = path; }
  // Whether the first show opens the logon dialog (on unless a test turns it off).
  void setLogonOnShow(bool on) { logonOnShow_ = on; }

  // The dialogs behind the guarded commands, by function name; a command whose dialog
  // is not registered says so once the right is granted.
  using DialogFactory = std::function<QDialog*(QWidget* parent)>;
  void setDialogFactory(const QString& function, DialogFactory factory);
  // Creates the dialog, checks the right, then shows it modally or says "Access denied
  // for function <name>."; the dialog is freed in both cases.
  void runGuarded(const QString& function);

  bool isConnected() const { return connected_; }
  QList<TfrmChild*> designerWindows() const;
  TfrmChild* activeMdiChild() const;
  // A designer window captioned `name`, shown in the frame.
  TfrmChild* newDesignerWindow(const QString& name);
  // Opens the process in a new designer window; nullptr (after a message) when it is gone.
  TfrmChild* openProcess(const QString& name);
  void loadCatalog();
  void saveCatalog();
  // Fills "All Processes" from the repository.
  void fillProcesses();

  // SignOnTarget
  void setConnected(bool on) override;
  void setSystemStatus(const QString& value) override;
  void setStatusText(const QString& text) override;
  void setFunctionRights(const QStringList& rights) override;

  // Widgets and actions, named for the tests and the designer windows.
  QMdiArea* mdiArea;
  QSplitter* catalogSplitter;
  QWidget* pnlCatalog;
  CatalogTree* tvCategories;
  CatalogTree* tvProcesses;
  QLabel* sbStatus;
  QToolBar *tbActions, *tbObjects, *tbDrawing;
  QMenu *mnuFile, *mnuEdit, *mnuView, *mnuFormat, *mnuSetup, *mnuAdminister, *mnuReports,
      *mnuWindow, *mnuHelp;
  QMenu *popCategories, *popProcesses;
  QAction *actConnect, *actDisconnect, *actNew, *actClose, *actSave, *actSaveAs, *actExport,
      *actImport, *actPrinterSetup, *actPrintPreview, *actPrint, *actExit;
  QAction *actWorkflowOn, *actWorkflowOff;
  QAction *actOpenProcess, *actNewCategory, *actDeleteCategory, *actExpandAll, *actCollapseAll,
      *actOpenListed, *actDeleteProcess;
  QAction *actHelpContents, *actContactUs, *actSupport, *actAbout;
  QAction* actGrid;
  // The diagram's actions and drawing selectors, attached to the active designer window,
  // and the block pop-up menu every drawing offers.
  diagram::DiagramActions* diagramActions;
  diagram::DrawingSelectors* drawingSelectors;
  QMenu* popBlock;
  // The guarded commands by function name.
  QHash<QString, QAction*> guarded;

 public slots:
  void connectDatabase();
  void disconnectDatabase();
  void newProcess();
  void saveProcess();
  void saveProcessAs();
  void deleteSelectedProcess();
  void newCategory();
  void deleteCategory();
  void openHelp(const QString& page);
  void about();
  // Sets the pop-up menus' items for the current selection.
  void updateCatalogMenus();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* diagramAction(QMenu* menu, const QString& text, const QKeySequence& shortcut = {});
  void createActions();
  void createMenus();
  void createToolBars();
  void createCatalog();
  void updateMenus();
  void updateWindowMenu();
  void tile(Qt::Orientation orientation);
  void setWorkflowStatus(bool on);
  void renameProcess(QTreeWidgetItem* item, const QString& oldName, const QString& newName);
  void addSaved(const QString& name);
  QMdiSubWindow* subWindowOf(TfrmChild* child) const;

  Messenger& messenger_;
  std::unique_ptr<TdmAdmin> dm_;
  QActionGroup* statusGroup_;
  QHash<QString, DialogFactory> dialogs_;
  QString catalogFile_ = QStringLiteral("wf_catalog");
  bool connected_ = false;
  bool shownOnce_ = false;
  bool logonOnShow_ = true;
  bool exitNow_ = false;
};

}  // namespace vlt::admin
