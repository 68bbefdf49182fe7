/*
 * Keeps a Qt graphics scene of block and line items in step with a Diagram model and turns user
 * actions into undoable edits. Most edits follow one path: diagram() builds the model from the
 * items, a lambda changes a copy, rebuild() replaces every item from that copy, and record()
 * pushes a SnapshotCommand holding both whole diagrams. Undo and redo call rebuild() with a stored
 * snapshot and announce controls that vanished or came back. Drags and resizes change items
 * directly and record one step on release, compared against a snapshot taken at the press. The
 * mode, the rubber line and the in-place text editor decide how mouse and key events are routed.
 */
#include "scene.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>
#include <algorithm>
#include <map>
#include <utility>

#include "textform.h"

namespace diagram {
namespace {

constexpr qreal kLinkGrab = 6;  // how near a press must be to a link point
constexpr qreal kLineZ = 1e7;   // lines above every block
constexpr qreal kToolZ = 2e7;   // rubber line and text editor above everything
// Each further paste of the same clip lands this many pixels further right and down.
constexpr qreal kPasteOffset = 15;
constexpr qreal kHandleGrab = 5;  // how near a press must be to a corner handle
constexpr qreal kMinBlockSize = 20;
const QSizeF kBlockSize(120, 60);
const QSizeF kDecisionSize(130, 80);

// `text` as UTF-8 of at most `maxBytes`, cut between characters.
std::string boundedUtf8(const QString& text, std::size_t maxBytes) {
  // When the text is cut, n steps back over continuation bytes (10xxxxxx) so that no multi-byte
  // character is split: if the limit lands after the first byte of a two-byte character, the byte
  // at n is a continuation byte, n moves back one, and the whole character is dropped.
  const QByteArray utf8 = text.toUtf8();
  std::size_t n = static_cast<std::size_t>(utf8.size());
  if (n > maxBytes) {
    n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xc0) == 0x80) --n;
  }
  return std::string(utf8.constData(), n);
}

// Blocks and lines count together; at kMaxControls the diagram is full and one more control would
// pass the limit.
bool controlsFull(const Diagram& d) { return d.blocks().size() + d.lines().size() >= kMaxControls; }

}  // namespace

// One undo step: the drawing before and after it. The first redo happens when the step is
// pushed, after the change was made, and so does nothing.
class SnapshotCommand : public QUndoCommand {
 public:
  SnapshotCommand(DiagramScene* scene, Diagram before, Diagram after, const QString& text)
      : QUndoCommand(text), scene_(scene), before_(std::move(before)), after_(std::move(after)) {}
  // Replaces every item with the earlier diagram; fromHistory lets rebuild announce blocks that
  // come back.
  void undo() override {
    scene_->rebuild(before_, true);
    emit scene_->modified();
  }
  // pushed_ is false only for the call that QUndoStack::push makes, when the scene already shows
  // after_; skipping that call avoids a needless rebuild of all items.
  void redo() override {
    if (pushed_) {
      scene_->rebuild(after_, true);
      emit scene_->modified();
    }
    pushed_ = true;
  }
  // Writable access to the stored snapshots: renameBlock renames the block in both, and
  // setLineArrows overwrites the newest step's after state.
  Diagram& before() { return before_; }
  Diagram& after() { return after_; }

 private:
  DiagramScene* scene_;
  Diagram before_, after_;
  bool pushed_ = false;
};

// The in-place editor of a block's text.
class TextEditor : public QGraphicsTextItem {
 public:
  explicit TextEditor(DiagramScene* scene) : scene_(scene) {
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setZValue(kToolZ);
  }

 protected:
  // Escape discards the typing and Ctrl+Enter stores it; a plain Enter falls through to the text
  // item and inserts a line break.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) return scene_->cancelTextEdit();
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & Qt::ControlModifier))
      return scene_->commitTextEdit();
    QGraphicsTextItem::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QGraphicsTextItem::focusOutEvent(e);
    // Losing focus stores the text, except when a popup takes the focus, so opening a context menu
    // over the editor keeps the edit open.
    if (e->reason() != Qt::PopupFocusReason) scene_->commitTextEdit();
  }

 private:
  DiagramScene* scene_;
};

DiagramScene::DiagramScene(QObject* parent) : QGraphicsScene(parent), undo_(new QUndoStack(this)) {
  setItemIndexMethod(QGraphicsScene::NoIndex);  // few items that move a lot
  updateSceneRect();
}

// Items are deleted here, lines before their blocks as FlowLine requires, so QGraphicsScene's own
// destructor finds none left to delete in its own order.
DiagramScene::~DiagramScene() {
  blockSignals(true);     // listeners must not look at the items while they go
  delete editor_.data();  // no event loop may come to run a deleteLater
  for (FlowLine* l : std::exchange(lines_, {})) delete l;
  for (FlowBlock* b : std::exchange(blocks_, {})) delete b;
}

// ---- model ---------------------------------------------------------------------------

Diagram DiagramScene::diagram() const {
  Diagram d;
  // Blocks are added first because setStacking accepts only names of blocks already added, and
  // lines last because addLine needs both end blocks. The stacking order comes from the items' z
  // values; stable_sort keeps block order among equal z values.
  for (const FlowBlock* b : blocks_) (void)d.addBlock(b->block());
  std::vector<const FlowBlock*> byZ(blocks_.begin(), blocks_.end());
  std::stable_sort(byZ.begin(), byZ.end(), [](const FlowBlock* a, const FlowBlock* b) {
    return a->zValue() < b->zValue();
  });
  std::vector<std::string> stacking;
  for (const FlowBlock* b : byZ) stacking.push_back(b->name().toStdString());
  (void)d.setStacking(std::move(stacking));
  for (const FlowLine* l : lines_) (void)d.addLine(l->line());
  return d;
}

std::string DiagramScene::text() const { return writeDiagram(diagram()); }

void DiagramScene::loadDiagram(const Diagram& d) {
  setSelectMode();
  cancelTextEdit();
  // Loading is not removing: rebuild without announcements.
  const QSignalBlocker blocker(this);
  // Clearing the undo stack after the rebuild keeps undo from reaching back into the previous
  // document.
  rebuild(d, false);
  undo_->clear();
}

QString DiagramScene::loadText(std::string_view text) {
  ReadResult r = readDiagram(text);
  // Returns the reader's error text, or an empty string on success; a failed read leaves the scene
  // as it was.
  if (!r.ok()) return QString::fromStdString(r.error);
  loadDiagram(r.diagram);
  return {};
}

FlowBlock* DiagramScene::blockItem(const QString& name) const {
  for (FlowBlock* b : blocks_)
    if (b->name() == name) return b;
  return nullptr;
}

FlowLine* DiagramScene::lineItem(const QString& name) const {
  for (FlowLine* l : lines_)
    if (l->name() == name) return l;
  return nullptr;
}

// Blocks first, then lines, each in vector order rather than in the order they were selected.
QStringList DiagramScene::selectedNames() const {
  QStringList names;
  for (const FlowBlock* b : blocks_)
    if (b->isSelected()) names << b->name();
  for (const FlowLine* l : lines_)
    if (l->isSelected()) names << l->name();
  return names;
}

void DiagramScene::select(const QStringList& names) {
  for (FlowBlock* b : blocks_) b->setSelected(names.contains(b->name()));
  for (FlowLine* l : lines_) l->setSelected(names.contains(l->name()));
}

void DiagramScene::rebuild(const Diagram& d, bool fromHistory) {
  // Replaces every item instead of patching the existing ones. Selection is saved by name and put
  // back onto the new items, and the names present before are kept to work out the announcements
  // afterwards.
  cancelTextEdit();
  const QStringList selected = selectedNames();
  std::vector<std::pair<QString, bool>> before;
  for (const FlowBlock* b : blocks_) before.emplace_back(b->name(), true);
  for (const FlowLine* l : lines_) before.emplace_back(l->name(), false);
  {
    // Deleting selected items makes Qt announce selection changes while the items are
    // half gone; nobody may look at the scene until it is whole again.
    const QSignalBlocker blocker(this);
    std::vector<FlowLine*> oldLines = std::exchange(lines_, {});
    std::vector<FlowBlock*> oldBlocks = std::exchange(blocks_, {});
    for (FlowLine* l : oldLines) delete l;
    for (FlowBlock* b : oldBlocks) delete b;
    // A press snapshot or resize target left over from a drag refers to items that no longer
    // exist, so the release must not record against them.
    pressSnapshot_.reset();  // the items a drag or resize held are gone
    resized_.clear();

    const auto& stacking = d.stacking();
    for (const Block& b : d.blocks()) {
      std::unique_ptr<FlowBlock> item = makeBlockItem(b);
      // The z value is the block's index in stacking order, so later names are drawn above earlier
      // ones: with A at index 0 and B at index 2, B is in front.
      item->setZValue(std::find(stacking.begin(), stacking.end(), b.name) - stacking.begin());
      addItem(item.get());
      blocks_.push_back(item.release());
    }
    for (const Line& l : d.lines()) {
      auto* item = new FlowLine(l, blockItem(QString::fromStdString(l.source.block)),
                                blockItem(QString::fromStdString(l.target.block)));
      // Lines stack above every block from kLineZ upward, in attachment order among themselves.
      item->setZValue(kLineZ + lines_.size());
      addItem(item);
      lines_.push_back(item);
    }
    select(selected);
    updateSceneRect();
  }
  // One selectionChanged stands for every selection change the blocker suppressed.
  emit selectionChanged();
  // controlRemoved goes out for each name the new diagram lacks, whether the control was deleted
  // or undone away.
  for (const auto& [name, isBlock] : before)
    if (!d.hasControl(name.toStdString())) emit controlRemoved(name, isBlock);
  // Only undo and redo announce restored blocks, meaning blocks in the new diagram that had no
  // item before; inserts and pastes announce their own blocks.
  if (fromHistory)
    for (const Block& b : d.blocks())
      if (std::none_of(before.begin(), before.end(),
                       [&](const auto& n) { return n.first.toStdString() == b.name; }))
        emit blockRestored(QString::fromStdString(b.name));
}

void DiagramScene::record(const Diagram& before, const QString& what) {
  // diagram() reads the items rebuild has just made, so the command's after state is exactly what
  // the scene shows.
  undo_->push(new SnapshotCommand(this, before, diagram(), what));
  emit modified();
}

template <typename F>
bool DiagramScene::edit(const QString& what, F change) {
  const Diagram before = diagram();
  Diagram after = before;
  // The change runs on a copy. A false return or an unchanged copy leaves the scene alone and
  // pushes no undo step, so an edit that changes nothing adds no entry to the history.
  if (!change(after) || after == before) return false;
  rebuild(after, false);
  record(before, what);
  return true;
}

template <typename FB, typename FL>
void DiagramScene::editSelection(const QString& what, FB onBlock, FL onLine) {
  // Names are read before the change, and each is tried as a block and as a line; names are unique
  // across both, so at most one callback runs per name.
  const QStringList names = selectedNames();
  edit(what, [&](Diagram& d) {
    for (const QString& n : names) {
      if (Block* b = d.block(n.toStdString())) onBlock(*b);
      if (Line* l = d.line(n.toStdString())) onLine(*l);
    }
    return true;
  });
}

void DiagramScene::updateSceneRect() {
  // A page of at least A4 landscape at 96 dpi, growing with the drawing.
  QRectF r(0, 0, 1123, 794);
  // Each block widens the page to 200 pixels past its right and bottom edges, leaving room to drag
  // further out.
  for (const FlowBlock* b : blocks_) r |= b->sceneBoundingRect().adjusted(0, 0, 200, 200);
  setSceneRect(r);
}

// ---- modes ---------------------------------------------------------------------------

void DiagramScene::setMode(Mode mode, std::optional<BlockKind> kind) {
  // Asking for the current mode and kind again does nothing, so modeChanged fires only on a real
  // change.
  if (mode == mode_ && kind == insertKind_) return;
  mode_ = mode;
  insertKind_ = kind;
  for (QGraphicsView* v : views())
    v->viewport()->setCursor(mode == Mode::Select ? Qt::ArrowCursor : Qt::CrossCursor);
  emit modeChanged(mode);
}

void DiagramScene::setInsertBlockMode(BlockKind kind) { setMode(Mode::InsertBlock, kind); }
void DiagramScene::setInsertLineMode() { setMode(Mode::InsertLine, std::nullopt); }
void DiagramScene::setSelectMode() { setMode(Mode::Select, std::nullopt); }

// ---- editing -------------------------------------------------------------------------

QString DiagramScene::insertBlock(BlockKind kind, QPointF center) {
  std::string name;
  const bool done = edit(tr("Insert"), [&](Diagram& d) {
    if (controlsFull(d)) return false;
    Block b;
    b.kind = kind;
    b.name = d.provisionalName(blockClassName(kind));
    // The click point becomes the block's centre and the top-left corner is clamped into range: a
    // Decision block (130 by 80) clicked at (50, 30) gets x = 50 - 65 = -15, clamped to 0, and y =
    // 30 - 40 = -10, clamped to 0.
    const QSizeF size = kind == BlockKind::Decision ? kDecisionSize : kBlockSize;
    b.width = size.width();
    b.height = size.height();
    b.x = qBound(0.0, center.x() - b.width / 2, kMaxCoordinate);
    b.y = qBound(0.0, center.y() - b.height / 2, kMaxCoordinate);
    name = b.name;
    return d.addBlock(std::move(b));
  });
  // Empty when the diagram is full or addBlock refused the block; then nothing is selected or
  // announced.
  if (!done) return {};
  const QString qname = QString::fromStdString(name);
  select({qname});
  emit blockInserted(qname);
  return qname;
}

QString DiagramScene::insertLine(const QString& source, int sourcePoint, const QString& target,
                                 int targetPoint) {
  // A line from a block to itself is never made. addLine checks the link point indexes, and an
  // index outside 0 to 3 fails the whole edit.
  if (source == target) return {};
  std::string name;
  const bool done = edit(tr("Insert"), [&](Diagram& d) {
    if (controlsFull(d)) return false;
    Line l;
    l.name = d.provisionalName(kLineClassName);
    l.source = {source.toStdString(), sourcePoint, ArrowHead::None};
    l.target = {target.toStdString(), targetPoint, ArrowHead::None};
    name = l.name;
    return d.addLine(std::move(l));
  });
  if (!done) return {};
  const QString qname = QString::fromStdString(name);
  select({qname});
  emit lineInserted(qname);
  return qname;
}

bool DiagramScene::renameBlock(const QString& oldName, const QString& newName) {
  // Renaming is not an undo step. The live item is renamed in place and every stored snapshot is
  // rewritten as well. Snapshots that lack the block, or in which the new name is already taken,
  // are left unchanged.
  Diagram d = diagram();
  if (!d.renameBlock(oldName.toStdString(), newName.toStdString())) return false;
  blockItem(oldName)->setName(newName);
  // The name holds for the block's whole history: a later undo or redo brings the block
  // back under it.
  for (int i = 0; i < undo_->count(); ++i) {
    auto* c = dynamic_cast<SnapshotCommand*>(const_cast<QUndoCommand*>(undo_->command(i)));
    if (c == nullptr) continue;  // a step someone else pushed
    (void)c->before().renameBlock(oldName.toStdString(), newName.toStdString());
    (void)c->after().renameBlock(oldName.toStdString(), newName.toStdString());
  }
  return true;
}

bool DiagramScene::setLineArrows(const QString& name, ArrowHead source, ArrowHead target) {
  FlowLine* l = lineItem(name);
  if (l == nullptr) return false;
  l->setArrows(source, target);
  // This is not a new undo step either. The change is folded into the after state of the newest
  // command, but only when nothing is waiting to be redone, that is when index equals count.
  const int top = undo_->index() - 1;
  if (top >= 0 && undo_->index() == undo_->count())
    if (auto* c = dynamic_cast<SnapshotCommand*>(const_cast<QUndoCommand*>(undo_->command(top))))
      c->after() = diagram();
  return true;
}

bool DiagramScene::setBlockText(const QString& name, const QString& text) {
  // The text is cut to kMaxBlockText bytes of UTF-8 before it reaches the model.
  const std::string t = boundedUtf8(text, kMaxBlockText);
  return edit(tr("Edit Text"), [&](Diagram& d) {
    Block* b = d.block(name.toStdString());
    if (b == nullptr) return false;
    b->text = t;
    return true;
  });
}

void DiagramScene::deleteSelection() {
  const QStringList names = selectedNames();
  edit(tr("Delete"), [&](Diagram& d) {
    for (const QString& n : names) {
      // removeBlock takes a block's lines with it, so a selected line of a deleted block is
      // already gone and removeLine just returns false for it.
      if (!d.removeBlock(n.toStdString())) d.removeLine(n.toStdString());
    }
    return true;
  });
}

void DiagramScene::copy() {
  const Diagram all = diagram();
  const QStringList names = selectedNames();
  Diagram clip;
  // Blocks are copied in stacking order, so the clip's block order runs bottom first and a paste
  // keeps their relative stacking. A line is copied only when both its blocks are in the clip,
  // whether or not the line itself was selected.
  for (const std::string& n : all.stacking())
    if (names.contains(QString::fromStdString(n))) (void)clip.addBlock(*all.block(n));
  for (const Line& l : all.lines())  // a line goes along when both its blocks do
    if (clip.block(l.source.block) && clip.block(l.target.block)) (void)clip.addLine(l);
  if (clip.empty()) return;
  auto* mime = new QMimeData;
  mime->setData(kMimeType, QByteArray::fromStdString(writeDiagram(clip)));
  QApplication::clipboard()->setMimeData(mime);
  // A new copy starts the offset over, so the next paste lands one kPasteOffset away.
  pasteCount_ = 0;
}

void DiagramScene::cut() {
  // copy leaves the selection as it is, so the removal below deletes the same names it just put on
  // the clipboard.
  copy();
  const QStringList names = selectedNames();
  edit(tr("Cut"), [&](Diagram& d) {
    for (const QString& n : names)
      if (!d.removeBlock(n.toStdString())) d.removeLine(n.toStdString());
    return true;
  });
}

bool DiagramScene::canPaste() const {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  return mime != nullptr && mime->hasFormat(kMimeType);
}

bool DiagramScene::paste() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (mime == nullptr || !mime->hasFormat(kMimeType)) return false;
  const QByteArray bytes = mime->data(kMimeType);
  // Another program may have put anything under our format: it is read like a file.
  ReadResult clip = readDiagram(std::string_view(bytes.constData(), bytes.size()));
  if (!clip.ok() || clip.diagram.empty()) return false;
  // The offset grows with each paste of the same clip: 15, 30, then 45 pixels.
  const qreal offset = kPasteOffset * ++pasteCount_;
  QStringList pasted, pastedBlocks;
  const bool done = edit(tr("Paste"), [&](Diagram& d) {
    // The whole clip has to fit under kMaxControls, or nothing is pasted at all.
    if (d.blocks().size() + d.lines().size() + clip.diagram.blocks().size() +
            clip.diagram.lines().size() >
        kMaxControls)
      return false;
    std::map<std::string, std::string> names;
    for (const std::string& old : clip.diagram.stacking()) {
      Block b = *clip.diagram.block(old);
      // Each pasted block gets a fresh provisional name, worked out after the previous block was
      // added so the names never collide; the names map records old to new for the lines.
      b.name = d.provisionalName(blockClassName(b.kind));
      b.x = std::min(b.x + offset, kMaxCoordinate);
      b.y = std::min(b.y + offset, kMaxCoordinate);
      names[old] = b.name;
      pastedBlocks << QString::fromStdString(b.name);
      if (!d.addBlock(std::move(b))) return false;
    }
    for (Line l : clip.diagram.lines()) {
      l.name = d.provisionalName(kLineClassName);
      // A line end naming a block that is not in the clip maps to an empty name, which addLine
      // rejects, and the whole paste is dropped.
      l.source.block = names[l.source.block];
      l.target.block = names[l.target.block];
      pasted << QString::fromStdString(l.name);
      if (!d.addLine(std::move(l))) return false;
    }
    return true;
  });
  if (!done) return false;
  select(pastedBlocks + pasted);
  // Only blocks are announced; pasted lines are only selected.
  for (const QString& n : pastedBlocks) emit blockInserted(n);
  return true;
}

void DiagramScene::selectAll() {
  for (FlowBlock* b : blocks_) b->setSelected(true);
  for (FlowLine* l : lines_) l->setSelected(true);
}

void DiagramScene::bringToFront() {
  const QStringList names = selectedNames();
  edit(tr("Bring to Front"), [&](Diagram& d) {
    // Walking bottom to top and bringing each selected block to the front keeps their relative
    // order at the top: A B C D with B and D selected gives A C D B, then A C B D.
    const std::vector<std::string> order = d.stacking();  // keep their order among themselves
    for (const std::string& n : order)
      if (names.contains(QString::fromStdString(n))) d.bringToFront(n);
    return true;
  });
}

void DiagramScene::sendToBack() {
  const QStringList names = selectedNames();
  edit(tr("Send to Back"), [&](Diagram& d) {
    const std::vector<std::string> order = d.stacking();
    // Walking top to bottom and sending each selected block to the back keeps their relative order
    // at the bottom: A B C D with A and C selected gives C A B D, then A C B D.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (names.contains(QString::fromStdString(*it))) d.sendToBack(*it);
    return true;
  });
}

bool DiagramScene::editText() {
  cancelTextEdit();
  std::vector<FlowBlock*> selected;
  for (FlowBlock* b : blocks_)
    if (b->isSelected()) selected.push_back(b);
  // Needs exactly one selected block. The editor is a separate item laid over the block's text
  // rectangle, given its width, font and text colour, with all the text selected so typing
  // replaces it.
  if (selected.size() != 1) return false;
  FlowBlock* b = selected.front();
  // The block is remembered by name, which setBlockText takes when the edit is committed.
  editedBlock_ = b->name();
  auto* editor = new TextEditor(this);
  const Block data = b->block();
  editor->setFont(toQFont(data.font));
  editor->setDefaultTextColor(toQColor(data.textColor));
  editor->setPlainText(b->text());
  const QRectF r = b->textRect();
  editor->setTextWidth(r.width());
  editor->setPos(b->mapToScene(r.topLeft()));
  addItem(editor);
  editor_ = editor;
  editor->setFocus(Qt::OtherFocusReason);
  QTextCursor cursor(editor->document());
  cursor.select(QTextCursor::Document);
  editor->setTextCursor(cursor);
  return true;
}

void DiagramScene::commitTextEdit() {
  if (!editor_) return;
  // The text is read before cancelTextEdit drops the editor; setBlockText then makes the undo
  // step, or none if the text is unchanged.
  const QString text = editor_->toPlainText();
  cancelTextEdit();
  setBlockText(editedBlock_, text);
}

void DiagramScene::cancelTextEdit() {
  if (!editor_) return;
  QGraphicsTextItem* editor = editor_;
  // editor_ is cleared before removeItem, so a focus-out during the removal, which calls
  // commitTextEdit, finds no editor and does nothing.
  editor_ = nullptr;
  removeItem(editor);
  editor->deleteLater();  // may be inside its own event handler
}

// ---- attributes ----------------------------------------------------------------------

namespace {
// No-op callbacks for attributes that only blocks or only lines have.
void noLine(Line&) {}
void noBlock(Block&) {}
}  // namespace

void DiagramScene::setShapeColor(const QColor& c) {
  editSelection(
      tr("Shape Color"), [&](Block& b) { b.shapeColor = fromQColor(c); }, noLine);
}

void DiagramScene::setGradient(GradientStyle style, const QColor& to) {
  editSelection(
      tr("Gradient"),
      [&](Block& b) {
        b.gradient = style;
        b.gradientColor = fromQColor(to);
      },
      noLine);
}

void DiagramScene::setBrushStyle(BrushStyle style) {
  editSelection(
      tr("Brush Style"), [&](Block& b) { b.brush = style; }, noLine);
}

void DiagramScene::setShadow(bool on) {
  editSelection(
      tr("Shadow"), [&](Block& b) { b.shadow = on; }, noLine);
}

void DiagramScene::setTextFont(const QFont& f) {
  Font font = fromQFont(f);
  // The size is clamped to the allowed range and the family is cut to kMaxFontFamily bytes, just
  // as the two single-attribute setters below do.
  font.pointSize = qBound(kMinFontSize, font.pointSize, kMaxFontSize);
  font.family = boundedUtf8(f.family(), kMaxFontFamily);
  editSelection(
      tr("Font"), [&](Block& b) { b.font = font; }, noLine);
}

void DiagramScene::setFontFamily(const QString& family) {
  const std::string f = boundedUtf8(family, kMaxFontFamily);
  editSelection(
      tr("Font"), [&](Block& b) { b.font.family = f; }, noLine);
}

void DiagramScene::setFontSize(qreal pointSize) {
  const double size = qBound(kMinFontSize, pointSize, kMaxFontSize);
  editSelection(
      tr("Font Size"), [&](Block& b) { b.font.pointSize = size; }, noLine);
}

void DiagramScene::setTextColor(const QColor& c) {
  editSelection(
      tr("Text Color"), [&](Block& b) { b.textColor = fromQColor(c); }, noLine);
}

void DiagramScene::setLineStyle(LineStyle style) {
  // Line style, width and colour apply both to block outlines and to lines.
  editSelection(
      tr("Line Style"), [&](Block& b) { b.pen.style = style; },
      [&](Line& l) { l.pen.style = style; });
}

void DiagramScene::setLineWidth(qreal width) {
  // The width is clamped to the range 0 to kMaxPenWidth before the edit.
  const double w = qBound(0.0, width, kMaxPenWidth);
  editSelection(
      tr("Line Width"), [&](Block& b) { b.pen.width = w; }, [&](Line& l) { l.pen.width = w; });
}

void DiagramScene::setLineColor(const QColor& c) {
  editSelection(
      tr("Line Color"), [&](Block& b) { b.pen.color = fromQColor(c); },
      [&](Line& l) { l.pen.color = fromQColor(c); });
}

void DiagramScene::setSourceArrow(ArrowHead head) {
  editSelection(tr("Source Arrow"), noBlock, [&](Line& l) { l.source.arrow = head; });
}

void DiagramScene::setTargetArrow(ArrowHead head) {
  editSelection(tr("Target Arrow"), noBlock, [&](Line& l) { l.target.arrow = head; });
}

// ---- display -------------------------------------------------------------------------

void DiagramScene::setGridVisible(bool on) {
  gridVisible_ = on;
  update();
}

void DiagramScene::setLinkPointsVisible(bool on) {
  linkPointsVisible_ = on;
  update();
}

void DiagramScene::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, Qt::white);
  // rendering_ keeps the grid out of printed and exported drawings; the white fill stays.
  if (!gridVisible_ || rendering_) return;
  // Dots every 2 mm; when zoomed out so far that they would crowd, every n-th one.
  const qreal scale = painter->worldTransform().m11();
  qreal step = kGridSpacing;
  // m11 is the view's horizontal scale. When dots would be less than 4 device pixels apart, the
  // step is multiplied: at a spacing that maps to 1.5 pixels, ceil(4 / 1.5) = 3, so every third
  // dot is drawn, 4.5 pixels apart.
  if (scale > 0 && step * scale < 4) step *= std::ceil(4 / (step * scale));
  QVector<QPointF> dots;
  // The first dot is at the first multiple of the step inside the exposed rectangle, so dots keep
  // fixed scene positions while the view scrolls.
  const qreal x0 = std::ceil(rect.left() / step) * step, y0 = std::ceil(rect.top() / step) * step;
  for (qreal y = y0; y <= rect.bottom(); y += step)
    for (qreal x = x0; x <= rect.right(); x += step) dots.append(QPointF(x, y));
  painter->setPen(QPen(QColor(150, 150, 150), 0));
  painter->drawPoints(dots.constData(), dots.size());
}

QRectF DiagramScene::drawingRect() const {
  QRectF r;
  for (const FlowBlock* b : blocks_) r |= b->sceneBoundingRect();
  for (const FlowLine* l : lines_) r |= l->sceneBoundingRect();
  // Adds a 10-pixel margin around everything; an empty scene gives a null rectangle, which callers
  // treat as nothing to draw.
  return r.isNull() ? r : r.adjusted(-10, -10, 10, 10);
}

void DiagramScene::renderDrawing(QPainter* painter, const QRectF& target) {
  const QRectF source = drawingRect();
  if (source.isNull()) return;
  rendering_ = true;
  // KeepAspectRatio fits the drawing into target without distortion; rendering_ is set only around
  // this call.
  render(painter, target, source, Qt::KeepAspectRatio);
  rendering_ = false;
}

QImage DiagramScene::drawingImage(qreal scale) {
  const QRectF source = drawingRect();
  if (source.isNull()) return {};
  // The image is the drawing's size times scale, filled white first because a new QImage's pixels
  // are not initialised.
  QImage image((source.size() * scale).toSize(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderDrawing(&painter, QRectF(QPointF(0, 0), source.size() * scale));
  return image;
}

// ---- mouse and keys ------------------------------------------------------------------

std::pair<FlowBlock*, int> DiagramScene::linkPointAt(QPointF scenePos, qreal radius) const {
  FlowBlock* best = nullptr;
  int point = -1;
  for (FlowBlock* b : blocks_) {
    const int p = b->nearestLinkPoint(scenePos, radius);
    // Of all blocks with a link point within radius, the one with the highest z wins; on equal z
    // the first in block order stays, because the test is strictly greater.
    if (p >= 0 && (best == nullptr || b->zValue() > best->zValue())) {
      best = b;
      point = p;
    }
  }
  return {best, point};
}

FlowBlock* DiagramScene::blockAt(QPointF scenePos) const {
  // asBlock skips lines, the rubber line and the editor, so the first block found is the one drawn
  // on top at that point.
  for (QGraphicsItem* item : items(scenePos))  // topmost first
    if (FlowBlock* b = asBlock(item)) return b;
  return nullptr;
}

std::pair<FlowBlock*, int> DiagramScene::handleAt(QPointF scenePos) const {
  FlowBlock* best = nullptr;
  int corner = -1;
  for (FlowBlock* b : blocks_) {
    // Only selected blocks have handles. Corners are numbered 0 top left, 1 top right, 2 bottom
    // left, 3 bottom right, which differs from the link point order. Blocks below the current best
    // are skipped, and among the rest the last block and corner within kHandleGrab win.
    if (!b->isSelected() || (best != nullptr && b->zValue() < best->zValue())) continue;
    const Block data = b->block();
    const QRectF r(b->pos(), QSizeF(data.width, data.height));
    const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
    for (int i = 0; i < 4; ++i)
      if (QLineF(scenePos, corners[i]).length() <= kHandleGrab) {
        best = b;
        corner = i;
      }
  }
  return {best, corner};
}

void DiagramScene::resizeTo(QPointF p) {
  FlowBlock* b = blockItem(resized_);
  if (b == nullptr) {  // gone in the meantime (an undo during the drag)
    resized_.clear();
    return;
  }
  // The corner opposite the dragged one stays where it is.
  QRectF r = resizeStart_;
  const bool left = resizeCorner_ == 0 || resizeCorner_ == 2;
  const bool top = resizeCorner_ == 0 || resizeCorner_ == 1;
  // Worked case: corner 3 of (100, 100, 120 by 60) dragged to (110, 300) gives right = max(110,
  // 120) = 120, so width 20, and bottom 300, so height 200. Width and height are then capped at
  // kMaxBlockSize.
  const qreal x = qBound(0.0, p.x(), kMaxCoordinate), y = qBound(0.0, p.y(), kMaxCoordinate);
  if (left)
    r.setLeft(qMin(x, r.right() - kMinBlockSize));
  else
    r.setRight(qMax(x, r.left() + kMinBlockSize));
  if (top)
    r.setTop(qMin(y, r.bottom() - kMinBlockSize));
  else
    r.setBottom(qMax(y, r.top() + kMinBlockSize));
  Block data = b->block();
  data.x = r.x();
  data.y = r.y();
  data.width = qMin(r.width(), kMaxBlockSize);
  data.height = qMin(r.height(), kMaxBlockSize);
  // Only the item changes here; the undo step is recorded on release.
  b->setAttributes(data);
}

void DiagramScene::mousePressEvent(QGraphicsSceneMouseEvent* e) {
  // A press outside the open editor stores its text first; a press inside it goes to the editor
  // like any other button.
  if (editor_ && !editor_->contains(editor_->mapFromScene(e->scenePos()))) commitTextEdit();
  if (e->button() != Qt::LeftButton || editor_) return QGraphicsScene::mousePressEvent(e);
  const QPointF p = e->scenePos();
  if (mode_ == Mode::InsertBlock) {
    // Insert block mode lasts for one block: the scene goes back to select mode before the block
    // is inserted.
    const BlockKind kind = *insertKind_;
    setSelectMode();
    insertBlock(kind, p);
    e->accept();
    return;
  }
  // A handle of a selected block starts a resize only in select mode; the snapshot is the undo
  // state the release compares against.
  if (auto [sized, corner] = handleAt(p); sized != nullptr && mode_ == Mode::Select) {
    pressSnapshot_ = diagram();
    resized_ = sized->name();
    resizeCorner_ = corner;
    resizeStart_ = QRectF(sized->pos(), QSizeF(sized->block().width, sized->block().height));
    e->accept();
    return;
  }
  // A link point within kLinkGrab starts a rubber line in any mode. In line mode a press anywhere
  // on a block uses that block's nearest link point; the huge radius means no distance limit.
  auto [block, point] = linkPointAt(p, kLinkGrab);
  if (mode_ == Mode::InsertLine && block == nullptr) {
    block = blockAt(p);
    if (block) point = block->nearestLinkPoint(p, 1e12);
  }
  if (block != nullptr) {
    lineSource_ = block->name();
    lineSourcePoint_ = point;
    const QPointF start = block->linkPointPos(point);
    rubber_ = new QGraphicsLineItem(QLineF(start, p));
    rubber_->setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
    rubber_->setZValue(kToolZ);
    addItem(rubber_);
    e->accept();
    return;
  }
  // Otherwise Qt handles the press (selection, start of a move), and the snapshot lets the release
  // tell whether anything moved.
  pressSnapshot_ = diagram();
  QGraphicsScene::mousePressEvent(e);
  // blockClicked fires for a block under the point even when a line lies over it; canvasClicked
  // fires only when no item at all is there.
  if (FlowBlock* b = blockAt(p))
    emit blockClicked(b->name());
  else if (itemAt(p, QTransform()) == nullptr)
    emit canvasClicked();
}

void DiagramScene::mouseMoveEvent(QGraphicsSceneMouseEvent* e) {
  if (rubber_) {
    // The rubber line keeps its start and follows the mouse. While it or a resize is running, Qt
    // never sees the move, so no item is dragged along.
    rubber_->setLine(QLineF(rubber_->line().p1(), e->scenePos()));
    return;
  }
  if (!resized_.isEmpty()) {
    resizeTo(e->scenePos());
    return;
  }
  // Hovering in select mode shows what a press would do: a diagonal resize cursor on handles
  // (corners 0 and 3 share one diagonal, 1 and 2 the other) and a cross on link points.
  if (e->buttons() == Qt::NoButton && mode_ == Mode::Select) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (auto [b, corner] = handleAt(e->scenePos()); b != nullptr)
      shape = corner == 0 || corner == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    else if (linkPointAt(e->scenePos(), kLinkGrab).first != nullptr)
      shape = Qt::CrossCursor;
    for (QGraphicsView* v : views()) v->viewport()->setCursor(shape);
  }
  QGraphicsScene::mouseMoveEvent(e);
}

void DiagramScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* e) {
  if (!resized_.isEmpty()) {
    // The final position is applied, then one Resize step is recorded if the diagram differs from
    // the press snapshot. An undo during the drag clears the snapshot in rebuild, and then nothing
    // is recorded.
    resizeTo(e->scenePos());
    resized_.clear();
    if (pressSnapshot_) {
      const Diagram before = std::move(*pressSnapshot_);
      pressSnapshot_.reset();
      if (diagram() != before) {
        updateSceneRect();
        record(before, tr("Resize"));
      }
    }
    e->accept();
    return;
  }
  if (rubber_) {
    removeItem(rubber_);
    delete rubber_;
    rubber_ = nullptr;
    const QPointF p = e->scenePos();
    auto [target, point] = linkPointAt(p, kLinkGrab);
    // Dropping near a link point of another block attaches there. Dropping on the source block's
    // own link point, or away from any link point, falls back to the block under the cursor and
    // its nearest point.
    if (target == nullptr || target->name() == lineSource_) {
      target = blockAt(p);
      if (target) point = target->nearestLinkPoint(p, 1e12);
    }
    // Line mode ends even when the release lands on empty canvas or on the source block and no
    // line is made.
    if (mode_ == Mode::InsertLine) setSelectMode();
    if (target && target->name() != lineSource_)
      insertLine(lineSource_, lineSourcePoint_, target->name(), point);
    e->accept();
    return;
  }
  QGraphicsScene::mouseReleaseEvent(e);
  // A plain click leaves the diagram equal to the snapshot, so only real moves record a step.
  if (pressSnapshot_) {
    const Diagram before = std::move(*pressSnapshot_);
    pressSnapshot_.reset();
    if (diagram() != before) {
      updateSceneRect();
      record(before, tr("Move"));
    }
  }
}

void DiagramScene::keyPressEvent(QKeyEvent* e) {
  // While the editor is open, every key goes to it through Qt, so Delete edits text instead of
  // deleting blocks.
  if (editor_) return QGraphicsScene::keyPressEvent(e);
  if (e->key() == Qt::Key_Escape && mode_ != Mode::Select) {
    setSelectMode();
    return;
  }
  // Delete acts only without modifiers; with a modifier the key goes on to Qt.
  if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
    deleteSelection();
    return;
  }
  QGraphicsScene::keyPressEvent(e);
}

}  // namespace diagram
