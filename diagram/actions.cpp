/*
 * Builds one set of QActions owned by DiagramActions and sends each trigger to whichever
 * DiagramView is the current target, so the same menus and tool bars can serve several views.
 * setTarget replaces the signal connections with ones to the new view and its scene and copies the
 * view's checkable options. It then calls updateState and updateMode, which enable and check the
 * actions from the selection, undo stack, clipboard, zoom and insert mode. With no target,
 * triggers do nothing and every action is disabled.
 */
#include "actions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontDialog>
#include <QPainter>
#include <QUndoStack>

namespace diagram {
namespace {

// The zoom percentages in menu order. zoom[i] sets kZoomSteps[i], and updateState checks the entry
// equal to the view's zoom, so a zoom not in this list leaves none checked.
constexpr std::array<int, 7> kZoomSteps = {100, 300, 150, 75, 50, 25, 10};
// Indexed by ArrowHead value, since the constructor casts the index to ArrowHead.
const std::array<QString, 6> kArrowCaptions = {"None",    "Solid arrow", "Line arrow",
                                               "Ellipse", "Rectangle",   "Diamond"};
// Indexed by BlockKind value; the constructor casts each index to BlockKind for the tool and its
// icon.
const std::array<QString, kBlockKindCount> kToolCaptions = {
    "Decision", "Action", "Input", "Comment", "List", "Terminal", "Data", "Document"};

// A tool bar picture of a block class: the block itself, drawn small.
QIcon blockIcon(BlockKind kind) {
  // A throwaway model block of 28×20 at (2,6) fits with a small margin into the 32×32 pixmap.
  Block b;
  b.kind = kind;
  b.width = 28;
  b.height = 20;
  b.x = 2;
  b.y = 6;
  b.shapeColor = 0xffe8f0ff;
  // The item belongs to no scene, so its paint draws the link-point crosses as well, and the icon
  // shows them.
  std::unique_ptr<FlowBlock> item = makeBlockItem(b);
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // paint draws in item coordinates, so the painter is moved to the item's position (2,6) first.
  p.translate(item->pos());
  item->paint(&p, nullptr, nullptr);
  return QIcon(pm);
}

}  // namespace

QAction* DiagramActions::make(const QString& text, const QKeySequence& key) {
  // The action's parent is this object, which deletes it; an empty key sets no shortcut.
  auto* a = new QAction(text, this);
  if (!key.isEmpty()) a->setShortcut(key);
  return a;
}

template <typename F>
void DiagramActions::onTrigger(QAction* a, F f) {
  // target_ is read when the action fires, not when it is connected. So f always gets the current
  // view, and nothing runs while no view is attached.
  connect(a, &QAction::triggered, this, [this, f](bool checked) {
    if (target_) f(*target_, checked);
  });
}

DiagramActions::DiagramActions(QObject* parent) : QObject(parent) {
  undo = make(tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
  redo = make(tr("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y));
  cut = make(tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
  copy = make(tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
  paste = make(tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
  del = make(tr("&Delete"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
  selectAll = make(tr("Se&lect All"), QKeySequence(Qt::CTRL | Qt::Key_A));
  copyAsImage = make(tr("Cop&y as Image"));
  shapeColor = make(tr("Shape Color..."));
  lineColor = make(tr("Line Color..."));
  font = make(tr("Font..."), QKeySequence(Qt::CTRL | Qt::Key_F));
  editText = make(tr("Edit &Text"), QKeySequence(Qt::Key_F2));
  bringToFront = make(tr("Bring to Front"));
  sendToBack = make(tr("Send to Back"));
  grid = make(tr("Grid"));
  grid->setCheckable(true);
  grid->setChecked(true);
  leftRuler = make(tr("&Left Ruler"));
  leftRuler->setCheckable(true);
  topRuler = make(tr("&Top Ruler"));
  topRuler->setCheckable(true);
  printerSetup = make(tr("&Printer Setup..."));
  printPreview = make(tr("Print Pre&view..."));
  print = make(tr("&Print..."));
  lineTool = make(tr("Line"));
  lineTool->setCheckable(true);

  onTrigger(undo, [](DiagramView& v, bool) { v.scene()->undoStack()->undo(); });
  onTrigger(redo, [](DiagramView& v, bool) { v.scene()->undoStack()->redo(); });
  onTrigger(cut, [](DiagramView& v, bool) { v.scene()->cut(); });
  onTrigger(copy, [](DiagramView& v, bool) { v.scene()->copy(); });
  onTrigger(paste, [](DiagramView& v, bool) { v.scene()->paste(); });
  onTrigger(del, [](DiagramView& v, bool) { v.scene()->deleteSelection(); });
  onTrigger(selectAll, [](DiagramView& v, bool) { v.scene()->selectAll(); });
  onTrigger(copyAsImage, [](DiagramView& v, bool) { v.copyAsImage(); });
  // A cancelled dialog returns an invalid color, which is ignored; the dialog always starts at
  // white.
  onTrigger(shapeColor, [](DiagramView& v, bool) {
    const QColor c = QColorDialog::getColor(Qt::white, &v, tr("Shape Color"));
    if (c.isValid()) v.scene()->setShapeColor(c);
  });
  onTrigger(lineColor, [](DiagramView& v, bool) {
    const QColor c = QColorDialog::getColor(Qt::black, &v, tr("Line Color"));
    if (c.isValid()) v.scene()->setLineColor(c);
  });
  // The dialog starts from the font of the first selected name if that name is a block, otherwise
  // from Arial 8 pt.
  onTrigger(font, [](DiagramView& v, bool) {
    QFont initial("Arial");
    initial.setPointSizeF(8);
    const QStringList names = v.scene()->selectedNames();
    if (!names.isEmpty())
      if (FlowBlock* b = v.scene()->blockItem(names.front())) {
        const Font f = b->block().font;
        initial = QFont(QString::fromStdString(f.family));
        initial.setPointSizeF(f.pointSize);
        initial.setBold(f.bold);
        initial.setItalic(f.italic);
        initial.setUnderline(f.underline);
        initial.setStrikeOut(f.strikeOut);
      }
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, &v, tr("Font"));
    // Nothing changes unless the user accepts the dialog.
    if (ok) v.scene()->setTextFont(chosen);
  });
  onTrigger(editText, [](DiagramView& v, bool) { v.scene()->editText(); });
  onTrigger(bringToFront, [](DiagramView& v, bool) { v.scene()->bringToFront(); });
  onTrigger(sendToBack, [](DiagramView& v, bool) { v.scene()->sendToBack(); });
  // Source and target menus use the same captions; each action captures its head by value.
  for (int i = 0; i < 6; ++i) {
    sourceArrow[i] = make(tr(kArrowCaptions[i].toUtf8().constData()));
    targetArrow[i] = make(tr(kArrowCaptions[i].toUtf8().constData()));
    const auto head = static_cast<ArrowHead>(i);
    onTrigger(sourceArrow[i], [head](DiagramView& v, bool) { v.scene()->setSourceArrow(head); });
    onTrigger(targetArrow[i], [head](DiagramView& v, bool) { v.scene()->setTargetArrow(head); });
  }
  // For checkable actions the slot receives the new checked state as on.
  onTrigger(grid, [](DiagramView& v, bool on) { v.scene()->setGridVisible(on); });
  onTrigger(leftRuler, [](DiagramView& v, bool on) { v.setLeftRulerVisible(on); });
  onTrigger(topRuler, [](DiagramView& v, bool on) { v.setTopRulerVisible(on); });
  // The group keeps at most one zoom checked; updateState then sets which one from the view's
  // zoom.
  auto* zoomGroup = new QActionGroup(this);
  for (std::size_t i = 0; i < kZoomSteps.size(); ++i) {
    const int percent = kZoomSteps[i];
    zoom[i] = make(QString::number(percent) + "%");
    zoom[i]->setCheckable(true);
    zoomGroup->addAction(zoom[i]);
    onTrigger(zoom[i], [percent](DiagramView& v, bool) { v.setZoom(percent); });
  }
  onTrigger(printerSetup, [](DiagramView& v, bool) { v.printerSetup(); });
  onTrigger(printPreview, [](DiagramView& v, bool) { v.printPreview(); });
  onTrigger(print, [](DiagramView& v, bool) { v.printWithDialog(); });
  // The block tools and the line tool are not in a group. updateMode keeps their checks in step
  // with the scene's mode, and unchecking a tool puts the scene back in select mode.
  for (int i = 0; i < kBlockKindCount; ++i) {
    const auto kind = static_cast<BlockKind>(i);
    blockTools[i] = make(tr(kToolCaptions[i].toUtf8().constData()));
    blockTools[i]->setCheckable(true);
    blockTools[i]->setIcon(blockIcon(kind));
    blockTools[i]->setToolTip(
        QString::fromUtf8(blockClassName(kind).data(), blockClassName(kind).size()));
    onTrigger(blockTools[i], [kind](DiagramView& v, bool on) {
      on ? v.scene()->setInsertBlockMode(kind) : v.scene()->setSelectMode();
    });
  }
  onTrigger(lineTool, [](DiagramView& v, bool on) {
    on ? v.scene()->setInsertLineMode() : v.scene()->setSelectMode();
  });
  // Clipboard changes can make paste possible without any selection change, so they also rerun
  // updateState; this connection lasts for the object's life, whatever the target.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &DiagramActions::updateState);
  updateState();
}

void DiagramActions::setTarget(DiagramView* view) {
  // The old view's connections go first, so its signals no longer touch these actions.
  for (const auto& c : targetConnections_) disconnect(c);
  targetConnections_.clear();
  target_ = view;
  if (view != nullptr) {
    DiagramScene* s = view->scene();
    QUndoStack* u = s->undoStack();
    // The selection, undo index, mode and zoom all feed enabling and checks. A destroyed view
    // detaches itself, disabling everything.
    targetConnections_ << connect(s, &QGraphicsScene::selectionChanged, this,
                                  &DiagramActions::updateState)
                       << connect(u, &QUndoStack::indexChanged, this, &DiagramActions::updateState)
                       << connect(s, &DiagramScene::modeChanged, this, &DiagramActions::updateMode)
                       << connect(view, &DiagramView::zoomChanged, this,
                                  &DiagramActions::updateState)
                       << connect(view, &QObject::destroyed, this, [this] { setTarget(nullptr); });
    // setChecked emits no triggered signal, so copying the view's state here does not push it back
    // into the view.
    grid->setChecked(s->gridVisible());
    leftRuler->setChecked(view->leftRulerVisible());
    topRuler->setChecked(view->topRulerVisible());
  }
  // Runs for nullptr too, which disables every action and clears every tool check.
  updateState();
  updateMode();
}

void DiagramActions::updateState() {
  DiagramView* v = target_;
  const bool on = v != nullptr;
  // s and selected are read only when a view is attached; each use below is guarded by on or by
  // any.
  DiagramScene* s = on ? v->scene() : nullptr;
  const QStringList selected = on ? s->selectedNames() : QStringList();
  const bool any = !selected.isEmpty();
  undo->setEnabled(on && s->undoStack()->canUndo());
  redo->setEnabled(on && s->undoStack()->canRedo());
  // These act on the selection, so they need at least one selected item.
  for (QAction* a : {cut, copy, del, bringToFront, sendToBack, shapeColor, lineColor, font})
    a->setEnabled(any);
  for (std::size_t i = 0; i < sourceArrow.size(); ++i) {
    sourceArrow[i]->setEnabled(any);
    targetArrow[i]->setEnabled(any);
  }
  // Text editing needs exactly one selected item whose name resolves to a block.
  editText->setEnabled(on && selected.size() == 1 && s->blockItem(selected.front()) != nullptr);
  paste->setEnabled(on && s->canPaste());
  for (QAction* a : {selectAll, copyAsImage, grid, leftRuler, topRuler, printerSetup, printPreview,
                     print, lineTool})
    a->setEnabled(on);
  for (std::size_t i = 0; i < zoom.size(); ++i) {
    zoom[i]->setEnabled(on);
    // Example: a view at 150% checks zoom[2] only.
    zoom[i]->setChecked(on && v->zoom() == kZoomSteps[i]);
  }
  for (QAction* a : blockTools) a->setEnabled(on);
}

void DiagramActions::updateMode() {
  DiagramScene* s = target_ ? target_->scene() : nullptr;
  // An empty insertKind leaves every block tool unchecked.
  const auto kind = s ? s->insertKind() : std::nullopt;
  for (int i = 0; i < kBlockKindCount; ++i)
    blockTools[i]->setChecked(kind && static_cast<int>(*kind) == i);
  // The line tool is checked only while the scene is in InsertLine mode; with no view it is
  // unchecked.
  lineTool->setChecked(s && s->mode() == DiagramScene::Mode::InsertLine);
}

}  // namespace diagram
