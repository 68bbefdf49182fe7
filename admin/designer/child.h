// TfrmChild: the designer window of one process, captioned with the process name. It
// holds the drawing, the node list (one TThisNode per block), the floating Properties
// panel and the new-process and unsaved-changes marks, reacts to the drawing's events
// and to the panel's controls, and saves and loads itself through persistence.h.
// GUI thread only.
#pragma once

#include <QHash>
#include <QWidget>

#include "data/admindm.h"
#include "designer/persistence.h"

class QLineEdit;
class QMenu;

namespace diagram {
class DiagramScene;
class DiagramView;
}  // namespace diagram

namespace vlt::admin {

class TfrmProperties;

class TfrmChild : public QWidget {
  Q_OBJECT
 public:
  // `dm` must outlive the window.
  explicit TfrmChild(TdmAdmin& dm, QWidget* parent = nullptr);
  ~TfrmChild() override;

  QString processName() const { return windowTitle(); }
  // Set for a window made by New: its first Save asks for a name.
  bool isNewProcess = false;
  bool modified() const { return modified_; }
  void setModified(bool on);

  diagram::DiagramView* view() const { return view_; }
  diagram::DiagramScene* scene() const;
  TfrmProperties* properties() const { return panel_; }
  // The block pop-up menu offered on the drawing (owned by the main window).
  void setBlockMenu(QMenu* menu) { blockMenu_ = menu; }

  // The node list, in the order the blocks were loaded or inserted.
  const QList<TThisNode>& nodes() const { return nodes_; }
  // The record of the current block, or nullptr.
  TThisNode* currentNode();
  QString currentBlock() const { return currentBlock_; }

  // Everything a save writes, as the window holds it now.
  ProcessDoc document() const;
  // Fills the window from a loaded process (the drawing must read back) and clears the
  // unsaved-changes mark.
  void setDocument(const ProcessDoc& doc);

  // Stores the process under its caption: a metric that cannot be stored is reported and
  // nothing is written (false). Emits saved().
  bool save();

  // What a click on a block does (also the view's mouse handling): metrics picking while
  // the Metrics sub-page shows, else showing the block.
  void clickBlock(const QString& name);
  // A click on the empty page: the Process page.
  void clickCanvas();

 signals:
  void saved(const QString& name);
  void modifiedChanged(bool on);

 protected:
  // With unsaved changes asks "Do you want to save the changes?": Yes saves and closes,
  // No closes, Cancel keeps the window.
  void closeEvent(QCloseEvent* event) override;

 private:
  void connectDrawing();
  void connectPanel();
  void connectProcessPage();
  void connectNodePages();
  void blockInserted(const QString& provisional);
  void controlRemoved(const QString& name, bool isBlock);
  void blockRestored(const QString& name);
  void showBlock(const QString& name);
  void fillPage(const TThisNode& node);
  void fillDecision(const TThisNode& node);
  void fillEmail(const TThisNode& node);
  void fillSubProcess(const TThisNode& node);
  void reloadSubProcessLists(bool showMap);
  void showEmailPreview();
  void setEmailVal();
  void setFileVal();
  void setPaths();
  void mapParameter();
  void runBinds(int page);
  void pickFile(QLineEdit* field);
  // Applies `change` to the current node and sets the unsaved-changes mark (not while the
  // panel is being filled).
  template <typename F>
  void edit(F change);
  // Parameters and metrics grids.
  QStringList parameterRows() const;
  void setParameterRows(const QStringList& rows);
  void parameterEdited(int row);
  void moveParameter(int delta);
  void setMetrics(const QList<TMetric>& metrics);
  QList<TMetric> metrics() const;
  void metricEdited(int row, int column);
  void addMetric();
  void deleteMetric();
  int nodeIndex(const QString& name) const;

  TdmAdmin& dm_;
  diagram::DiagramView* view_;
  TfrmProperties* panel_;
  QMenu* blockMenu_ = nullptr;
  QList<TThisNode> nodes_;
  // Records of deleted blocks by name, for a block that comes back through undo.
  QHash<QString, QList<int>> removed_;  // name -> indexes into nodes_, latest last
  QString currentBlock_;
  QString emailSubject_, emailBody_;  // the chosen template's texts, for the binds
  bool modified_ = false;
  int filling_ = 0;  // > 0 while the panel is filled by the program
};

}  // namespace vlt::admin
