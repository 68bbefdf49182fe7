// The diagram's standard actions, for a main window's menus and tool bars: one set serves
// every designer window, attached to the active one with setTarget(). Captions and
// shortcuts are the administrator's own. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>

#include "view.h"

class QAction;
class QActionGroup;

namespace diagram {

class DiagramActions : public QObject {
  Q_OBJECT

 public:
  explicit DiagramActions(QObject* parent = nullptr);

  // Attaches every action to `view` (nullptr: none, and the actions are disabled).
  void setTarget(DiagramView* view);
  DiagramView* target() const { return target_; }

  // Edit menu.
  QAction* undo;
  QAction* redo;
  QAction* cut;
  QAction* copy;
  QAction* paste;
  QAction* del;
  QAction* selectAll;
  QAction* copyAsImage;
  // Format menu and the block pop-up menu.
  QAction* shapeColor;  // colour dialogs and the font dialog act on the selection
  QAction* lineColor;
  QAction* font;
  QAction* editText;
  QAction* bringToFront;
  QAction* sendToBack;
  std::array<QAction*, 6> sourceArrow;  // in ArrowHead order: "None" … "Diamond"
  std::array<QAction*, 6> targetArrow;
  // View menu.
  QAction* grid;
  QAction* leftRuler;
  QAction* topRuler;
  std::array<QAction*, 7> zoom;  // "100%", "300%", "150%", "75%", "50%", "25%", "10%"
  // File menu.
  QAction* printerSetup;
  QAction* printPreview;
  QAction* print;
  // The block tool bar: one checkable action per block class (BlockKind order), and the
  // line tool; each inserts one control and then unchecks itself.
  std::array<QAction*, kBlockKindCount> blockTools;
  QAction* lineTool;

 private:
  void updateState();
  void updateMode();
  QAction* make(const QString& text, const QKeySequence& key = {});
  template <typename F>
  void onTrigger(QAction* a, F f);

  QPointer<DiagramView> target_;
  QList<QMetaObject::Connection> targetConnections_;
};

}  // namespace diagram
