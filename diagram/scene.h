// The flowchart scene: owns the block and line items, the interaction mode (select, insert
// one block, draw one line), mouse handling, undo, the clipboard and the drawing
// attributes of the selection, and tells the designer what happened through signals.
// It loads from and saves to the plain Diagram model. GUI thread only.
#pragma once

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "blocks.h"
#include "model.h"

class QGraphicsLineItem;
class QUndoStack;

namespace diagram {

class DiagramScene : public QGraphicsScene {
  Q_OBJECT

 public:
  enum class Mode { Select, InsertBlock, InsertLine };
  static constexpr qreal kGridSpacing = 7.559;  // 2 mm at 96 pixels an inch
  static constexpr const char* kMimeType = "application/x-veltara-diagram";

  explicit DiagramScene(QObject* parent = nullptr);
  ~DiagramScene() override;

  // ---- the drawing as a model
  // Blocks in block order, their stacking order, lines in attachment order.
  Diagram diagram() const;
  // The text form of diagram().
  std::string text() const;
  // Replaces the drawing and empties the undo history; announces neither insertions nor
  // removals (loading is not editing).
  void loadDiagram(const Diagram& d);
  // Reads a text form and loads it; on error returns the reader's message and keeps the
  // drawing as it was.
  QString loadText(std::string_view text);

  FlowBlock* blockItem(const QString& name) const;
  FlowLine* lineItem(const QString& name) const;
  // Names of the selected blocks (block order), then of the selected lines.
  QStringList selectedNames() const;

  // ---- modes: the block tool inserts one block at the next click, the line tool draws one
  // line from a block to another; both then fall back to Select.
  Mode mode() const { return mode_; }
  std::optional<BlockKind> insertKind() const { return insertKind_; }
  void setInsertBlockMode(BlockKind kind);
  void setInsertLineMode();
  void setSelectMode();

  // ---- editing; each change is one undo step and emits modified()
  // Inserts a block centred at `center` with a provisional name, selects it, emits
  // blockInserted and returns the name ("" when the diagram is full).
  QString insertBlock(BlockKind kind, QPointF center);
  // Draws a line between link points of two different blocks, emits lineInserted and
  // returns its name; "" when a block or link point does not exist.
  QString insertLine(const QString& source, int sourcePoint, const QString& target,
                     int targetPoint);
  // Gives a block its lasting name; meant for the blockInserted handler. The name is
  // carried through the whole undo history (no undo step of its own, no signals).
  // False for an invalid or taken name.
  bool renameBlock(const QString& oldName, const QString& newName);
  // Sets a line's arrow heads as part of the step that inserted it (for the lineInserted
  // handler); false when there is no such line.
  bool setLineArrows(const QString& name, ArrowHead source, ArrowHead target);
  // Sets a block's text (cut to the text form's limit); false when nothing changed.
  bool setBlockText(const QString& name, const QString& text);

  QUndoStack* undoStack() const { return undo_; }
  void deleteSelection();
  void cut();
  void copy();
  // Pastes blocks and lines copied from any diagram under new provisional names, shifted
  // a little, selects them and emits blockInserted for each block. False when the
  // clipboard holds no diagram or one that does not read back.
  bool paste();
  bool canPaste() const;
  void selectAll();
  void bringToFront();
  void sendToBack();
  // Opens the in-place editor on the selected block (exactly one); Ctrl+Return or
  // leaving it keeps the text, Escape drops it. False when no single block is selected.
  bool editText();
  void commitTextEdit();
  void cancelTextEdit();
  bool isEditingText() const { return editor_ != nullptr; }

  // ---- drawing attributes of the selection (one undo step each)
  void setShapeColor(const QColor& c);
  void setGradient(GradientStyle style, const QColor& to);
  void setBrushStyle(BrushStyle style);
  void setShadow(bool on);
  void setTextFont(const QFont& f);  // family, size, bold, italic, underline, strike-out
  void setFontFamily(const QString& family);
  void setFontSize(qreal pointSize);
  void setTextColor(const QColor& c);
  void setLineStyle(LineStyle style);  // lines and block outlines
  void setLineWidth(qreal width);
  void setLineColor(const QColor& c);
  void setSourceArrow(ArrowHead head);  // lines only
  void setTargetArrow(ArrowHead head);

  // ---- display
  bool gridVisible() const { return gridVisible_; }
  void setGridVisible(bool on);
  bool linkPointsVisible() const { return linkPointsVisible_; }
  void setLinkPointsVisible(bool on);
  // True while the scene renders for the printer or an image (no grid, marks, selection).
  bool isRendering() const { return rendering_; }
  // The area the drawing covers, with a small margin; empty for an empty drawing.
  QRectF drawingRect() const;
  // Draws the drawing (without grid or marks) into `target` of `painter`.
  void renderDrawing(QPainter* painter, const QRectF& target);
  // The drawing as an image at `scale`; a null image for an empty drawing.
  QImage drawingImage(qreal scale = 1.0);

 signals:
  void blockInserted(const QString& name);                 // by the block tool or a paste
  void lineInserted(const QString& name);                  // drawn by the user
  void controlRemoved(const QString& name, bool isBlock);  // deleted, cut or undone
  void blockRestored(const QString& name);                 // came back through undo or redo
  void blockClicked(const QString& name);
  void canvasClicked();
  void modified();
  void modeChanged(diagram::DiagramScene::Mode mode);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* e) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* e) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;

 private:
  friend class SnapshotCommand;
  void setMode(Mode mode, std::optional<BlockKind> kind);
  // Rebuilds the items from `d`, keeping the selection by name; announces removed
  // controls, and restored blocks when `fromHistory`.
  void rebuild(const Diagram& d, bool fromHistory);
  // Applies `change` to a copy of the drawing; when it changed anything, shows the result
  // and records one undo step named `what`.
  template <typename F>
  bool edit(const QString& what, F change);
  void record(const Diagram& before, const QString& what);
  template <typename FB, typename FL>
  void editSelection(const QString& what, FB onBlock, FL onLine);
  std::pair<FlowBlock*, int> linkPointAt(QPointF scenePos, qreal radius) const;
  FlowBlock* blockAt(QPointF scenePos) const;
  // A corner handle of a selected block near `scenePos`: the block and the corner, or
  // nullptr.
  std::pair<FlowBlock*, int> handleAt(QPointF scenePos) const;
  void resizeTo(QPointF scenePos);
  void select(const QStringList& names);
  void updateSceneRect();

  std::vector<FlowBlock*> blocks_;  // block order
  std::vector<FlowLine*> lines_;    // attachment order
  QUndoStack* undo_;
  Mode mode_ = Mode::Select;
  std::optional<BlockKind> insertKind_;
  bool gridVisible_ = true;
  bool linkPointsVisible_ = true;
  bool rendering_ = false;
  int pasteCount_ = 0;
  // A press in Select mode: the drawing before it, to record a move at the release.
  std::optional<Diagram> pressSnapshot_;
  // A line being drawn from a link point.
  QGraphicsLineItem* rubber_ = nullptr;
  QString lineSource_;
  int lineSourcePoint_ = -1;
  // A block being resized by one of its corner handles (0 top left, 1 top right,
  // 2 bottom left, 3 bottom right), and its rectangle when the drag began.
  QString resized_;
  int resizeCorner_ = -1;
  QRectF resizeStart_;
  QPointer<QGraphicsTextItem> editor_;  // the in-place text editor while it is open
  QString editedBlock_;
};

}  // namespace diagram
