// The flowchart scene and view driven through the mouse and keyboard on Qt's offscreen
// platform: the block tool, drawing and following lines, undo, the clipboard, text
// editing, attributes, zoom, printing and the text form of what was drawn.
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFontComboBox>
#include <QGraphicsView>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include "actions.h"
#include "selectors.h"
#include "textform.h"
#include "view.h"

using namespace diagram;

// Lets the data table and QFETCH carry BlockKind values.
Q_DECLARE_METATYPE(diagram::BlockKind)

class SceneTest : public QObject {
  Q_OBJECT

 private slots:
  // Each case gets a fresh 900x700 view that is shown and exposed, and an empty clipboard, so
  // clipboard cases never see a previous case's data.
  void init();
  // Deleting the view ends each case's scene and undo stack, along with any timers that use the
  // view as their context.
  void cleanup();
  void blockToolInsertsOneBlock_data();
  void blockToolInsertsOneBlock();
  void escapeLeavesTheTool();
  void lineDrawnFromLinkPointFollowsMovedBlock();
  void lineToolDrawsOneLine();
  void cornerHandleResizes();
  void deleteUndoRedo();
  void namingSurvivesUndo();
  void copyPaste();
  void pasteRefusesForeignData();
  void editTextWithF2Keys();
  void attributesAreOneUndoStepEach();
  void stackingIsKeptByTheTextForm();
  void textFormOfADrawingReadsBack();
  void loadTextRefusesHostileText();
  void zoomLimits_data();
  void zoomLimits();
  void copyAsImageAndPrint();
  void printDialogsOpenAndClose();
  void clicksTellBlockOrCanvas();
  void actionsFollowTheTarget();
  void selectorsApplyToTheSelection();
  void screenshot();

 private:
  // Verbs of the tests.
  QPoint at(QPointF scenePos) const { return view_->graphicsView()->mapFromScene(scenePos); }
  QWidget* viewport() const { return view_->graphicsView()->viewport(); }
  // Positions are given in scene coordinates and mapped through the view's current transform, so
  // they stay correct at any zoom.
  void click(QPointF scenePos) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(scenePos)); }
  void drag(QPointF from, QPointF to);
  // Inserts through the scene API rather than the mouse and returns the name the block received.
  QString addBlock(BlockKind kind, QPointF center) { return scene()->insertBlock(kind, center); }
  DiagramScene* scene() const { return view_->scene(); }
  // Each name may be a block or a line, and unknown names are skipped.
  void selectOnly(const QStringList& names);

  DiagramView* view_ = nullptr;
};

void SceneTest::init() {
  QApplication::clipboard()->clear();
  view_ = new DiagramView;
  view_->resize(900, 700);
  view_->show();
  QVERIFY(QTest::qWaitForWindowExposed(view_));
}

void SceneTest::cleanup() {
  delete view_;
  view_ = nullptr;
}

// Press, then a move to the midpoint and one to the end, then release. The scene therefore sees
// movement before the release, as in a real drag.
void SceneTest::drag(QPointF from, QPointF to) {
  QTest::mousePress(viewport(), Qt::LeftButton, {}, at(from));
  const QPointF mid = (from + to) / 2;
  QTest::mouseMove(viewport(), at(mid));
  QTest::mouseMove(viewport(), at(to));
  QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(to));
}

// Clearing first means earlier selections never remain. Every setSelected can emit
// selectionChanged, which the selectors test relies on.
void SceneTest::selectOnly(const QStringList& names) {
  scene()->clearSelection();
  for (const QString& n : names) {
    if (FlowBlock* b = scene()->blockItem(n)) b->setSelected(true);
    if (FlowLine* l = scene()->lineItem(n)) l->setSelected(true);
  }
}

// Each block kind with the name its first insertion gets: the class name without T, plus 1.
void SceneTest::blockToolInsertsOneBlock_data() {
  QTest::addColumn<BlockKind>("kind");
  QTest::addColumn<QString>("name");
  QTest::newRow("decision") << BlockKind::Decision << "FlowDecisionBlock1";
  QTest::newRow("action") << BlockKind::Action << "FlowActionBlock1";
  QTest::newRow("input") << BlockKind::Input << "FlowInputBlock1";
  QTest::newRow("comment") << BlockKind::Comment << "FlowCommentBlock1";
  QTest::newRow("list") << BlockKind::List << "FlowListBlock1";
  QTest::newRow("terminal") << BlockKind::Terminal << "FlowTerminalBlock1";
  QTest::newRow("data") << BlockKind::Data << "FlowDataBlock1";
  QTest::newRow("document") << BlockKind::Document << "FlowDocumentBlock1";
}

// One click with a block tool must insert one selected block centred on the click. It must emit
// blockInserted and modified once, push one undo step and return to Select mode.
void SceneTest::blockToolInsertsOneBlock() {
  QFETCH(BlockKind, kind);
  QFETCH(QString, name);
  QSignalSpy inserted(scene(), &DiagramScene::blockInserted);
  QSignalSpy modified(scene(), &DiagramScene::modified);
  scene()->setInsertBlockMode(kind);
  click(QPointF(300, 200));
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(inserted.at(0).at(0).toString(), name);
  QCOMPARE(modified.count(), 1);
  FlowBlock* b = scene()->blockItem(name);
  QVERIFY(b != nullptr);
  // Item types count up from UserType + 1 by kind value, so a kind with value 2 has type UserType
  // + 3.
  QCOMPARE(b->type(), int(QGraphicsItem::UserType + 1 + int(kind)));
  QCOMPARE(b->sceneBoundingRect().center().toPoint(), QPoint(300, 200));
  QVERIFY(b->isSelected());
  QCOMPARE(scene()->mode(), DiagramScene::Mode::Select);
  click(QPointF(600, 400));  // the tool has stopped: no second block
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(scene()->diagram().blocks().size(), std::size_t(1));
  QCOMPARE(scene()->undoStack()->count(), 1);
}

void SceneTest::escapeLeavesTheTool() {
  scene()->setInsertBlockMode(BlockKind::Action);
  view_->graphicsView()->setFocus();
  // Escape must reach the view's viewport while it has focus, so focus is set first.
  QTest::keyClick(viewport(), Qt::Key_Escape);
  QCOMPARE(scene()->mode(), DiagramScene::Mode::Select);
  click(QPointF(300, 200));
  QVERIFY(scene()->diagram().empty());
}

void SceneTest::lineDrawnFromLinkPointFollowsMovedBlock() {
  const QString a = addBlock(BlockKind::Action, {150, 100});
  const QString b = addBlock(BlockKind::Decision, {400, 300});
  QSignalSpy lines(scene(), &DiagramScene::lineInserted);
  // From A's bottom link point to somewhere inside B: the nearest link point of B.
  drag(scene()->blockItem(a)->linkPointPos(2),
       scene()->blockItem(b)->linkPointPos(0) + QPointF(0, 10));
  QCOMPARE(lines.count(), 1);
  const QString line = lines.at(0).at(0).toString();
  QCOMPARE(line, QString("FlowLine1"));
  // line() returns a pointer. The line is copied out so that l stays valid, and a missing line
  // yields an empty Line that fails the checks below.
  Line l = scene()->diagram().line(line.toStdString())
               ? *scene()->diagram().line(line.toStdString())
               : Line{};
  QCOMPARE(QString::fromStdString(l.source.block), a);
  QCOMPARE(l.source.linkPoint, 2);
  QCOMPARE(QString::fromStdString(l.target.block), b);
  QCOMPARE(l.target.linkPoint, 0);
  QCOMPARE(scene()->diagram().childBlocks(a.toStdString()),
           std::vector<std::string>{b.toStdString()});

  // Move B by dragging its middle; the line's end stays on B's link point.
  const QPointF before = scene()->blockItem(b)->pos();
  // Pressing B's middle, not a link point, moves the block instead of drawing a line.
  drag(scene()->blockItem(b)->sceneBoundingRect().center(),
       scene()->blockItem(b)->sceneBoundingRect().center() + QPointF(100, 50));
  const QPointF after = scene()->blockItem(b)->pos();
  QCOMPARE(after - before, QPointF(100, 50));
  FlowLine* item = scene()->lineItem(line);
  // The line's bounding rect containing B's moved link point shows that the end followed the
  // block.
  QVERIFY(item->boundingRect().contains(scene()->blockItem(b)->linkPointPos(0)));
  // The whole drag is a single undo step named Move.
  QCOMPARE(scene()->undoStack()->undoText(), QString("Move"));

  scene()->undoStack()->undo();
  QCOMPARE(scene()->blockItem(b)->pos(), before);
  QVERIFY(scene()->lineItem(line)->boundingRect().contains(scene()->blockItem(b)->linkPointPos(0)));
  scene()->undoStack()->redo();
  QCOMPARE(scene()->blockItem(b)->pos(), after);
}

void SceneTest::lineToolDrawsOneLine() {
  const QString a = addBlock(BlockKind::Action, {150, 100});
  const QString b = addBlock(BlockKind::Action, {450, 100});
  scene()->setInsertLineMode();
  // With the line tool a press anywhere on a block starts at its nearest link point.
  drag(QPointF(200, 100), QPointF(420, 100));
  QCOMPARE(scene()->mode(), DiagramScene::Mode::Select);
  const Diagram d = scene()->diagram();
  QCOMPARE(d.lines().size(), std::size_t(1));
  QCOMPARE(d.lines()[0].source.linkPoint, 1);  // right side of A
  QCOMPARE(d.lines()[0].target.linkPoint, 3);  // left side of B
  // A line dropped on nothing, or on its own block, is no line.
  drag(scene()->blockItem(a)->linkPointPos(2), QPointF(150, 400));
  drag(scene()->blockItem(a)->linkPointPos(2), QPointF(150, 100));
  QCOMPARE(scene()->diagram().lines().size(), std::size_t(1));
}

void SceneTest::cornerHandleResizes() {
  const QString a = addBlock(BlockKind::Action, {150, 100});  // 90,70 to 210,130
  const QString b = addBlock(BlockKind::Action, {450, 100});
  const QString l = scene()->insertLine(a, 1, b, 3);
  selectOnly({a});
  // Dragging the selected block's bottom-right handle by (40,30) gives 120+40 by 60+30, while the
  // top-left corner stays at (90,70).
  drag(QPointF(210, 130), QPointF(250, 160));
  Block resized = *scene()->diagram().block(a.toStdString());
  QCOMPARE(QRectF(resized.x, resized.y, resized.width, resized.height), QRectF(90, 70, 160, 90));
  QVERIFY(scene()->lineItem(l)->boundingRect().contains(scene()->blockItem(a)->linkPointPos(1)));
  QCOMPARE(scene()->undoStack()->undoText(), QString("Resize"));
  // Dragging the top left corner past the other one stops at the smallest size.
  drag(QPointF(90, 70), QPointF(400, 400));
  resized = *scene()->diagram().block(a.toStdString());
  // The bottom-right corner stays at (90+160, 70+90) = (250,160), and the block shrinks to 20x20,
  // so its top-left is (230,140).
  QCOMPARE(QRectF(resized.x, resized.y, resized.width, resized.height), QRectF(230, 140, 20, 20));
  // Two undos reverse both resizes.
  scene()->undoStack()->undo();
  scene()->undoStack()->undo();
  resized = *scene()->diagram().block(a.toStdString());
  QCOMPARE(QRectF(resized.x, resized.y, resized.width, resized.height), QRectF(90, 70, 120, 60));
  // An unselected block has no handles: the drag moves it instead.
  scene()->clearSelection();
  // Starts just inside the old corner. The unselected block moves by (20,10) instead, from (90,70)
  // to (110,80), with its size unchanged.
  drag(QPointF(209, 129), QPointF(229, 139));
  resized = *scene()->diagram().block(a.toStdString());
  QCOMPARE(QRectF(resized.x, resized.y, resized.width, resized.height), QRectF(110, 80, 120, 60));
}

void SceneTest::deleteUndoRedo() {
  const QString a = addBlock(BlockKind::Action, {150, 100});
  const QString b = addBlock(BlockKind::Action, {450, 100});
  const QString l = scene()->insertLine(a, 1, b, 3);
  QVERIFY(!l.isEmpty());
  QSignalSpy removed(scene(), &DiagramScene::controlRemoved);
  QSignalSpy restored(scene(), &DiagramScene::blockRestored);
  // Listeners may read the drawing whenever the selection changes, deletions included.
  int seen = 0;
  // seen adds up the block count at each selection change. It only needs to show that reading the
  // diagram inside the handler works during deletes and undos.
  connect(scene(), &QGraphicsScene::selectionChanged, this,
          [this, &seen] { seen += int(scene()->diagram().blocks().size()); });
  selectOnly({a});
  scene()->deleteSelection();
  // Each controlRemoved carries the name and whether it was a block. The block comes first, then
  // its line.
  QCOMPARE(removed.count(), 2);  // the block and the line attached to it
  QCOMPARE(removed.at(0).at(0).toString(), a);
  QCOMPARE(removed.at(0).at(1).toBool(), true);
  QCOMPARE(removed.at(1).at(0).toString(), l);
  QCOMPARE(removed.at(1).at(1).toBool(), false);
  QVERIFY(scene()->lineItem(l) == nullptr);

  scene()->undoStack()->undo();
  QCOMPARE(restored.count(), 1);
  QCOMPARE(restored.at(0).at(0).toString(), a);
  QVERIFY(scene()->lineItem(l) != nullptr);
  // Undo puts A back at index 0 of blocks(), ahead of B, rather than appending it.
  QCOMPARE(scene()->diagram().blocks()[0].name, a.toStdString());  // block order kept

  // Redo deletes A and its line again.
  scene()->undoStack()->redo();
  QVERIFY(scene()->blockItem(a) == nullptr);
  // Undo back to the start: the inserted blocks leave again, announced as removals.
  removed.clear();
  while (scene()->undoStack()->canUndo()) scene()->undoStack()->undo();
  QVERIFY(scene()->diagram().empty());
  QCOMPARE(removed.count(), 3);  // A, the line, B, one by one
  QVERIFY(seen > 0);
}

void SceneTest::namingSurvivesUndo() {
  // The designer's insert handler turns the provisional name into the node's name.
  int next = 0;
  // next counts insertions, so the first block becomes Decision1 and the second Decision2,
  // whatever provisional name they had.
  connect(scene(), &DiagramScene::blockInserted, this, [this, &next](const QString& name) {
    QVERIFY(scene()->renameBlock(name, "Decision" + QString::number(++next)));
  });
  connect(scene(), &DiagramScene::lineInserted, this, [this](const QString& name) {
    QVERIFY(scene()->setLineArrows(name, ArrowHead::None, ArrowHead::SolidArrow));
  });
  const QString d1 = addBlock(BlockKind::Decision, {100, 100});
  const QString d2 = addBlock(BlockKind::Decision, {300, 100});
  QCOMPARE(scene()->blockItem("Decision1") != nullptr, true);
  QCOMPARE(scene()->blockItem("Decision2") != nullptr, true);
  const QString line = scene()->insertLine("Decision1", 1, "Decision2", 3);
  QCOMPARE(scene()->undoStack()->count(), 3);  // the fix-ups are part of the insertions
  QCOMPARE(scene()->diagram().lines()[0].target.arrow, ArrowHead::SolidArrow);
  QCOMPARE(scene()->diagram().lines()[0].source.block, std::string("Decision1"));
  // The two undos take out the line and then Decision2. The redos bring both back, the fixed-up
  // arrow included.
  scene()->undoStack()->undo();
  scene()->undoStack()->undo();
  QVERIFY(scene()->blockItem("Decision2") == nullptr);
  scene()->undoStack()->redo();
  scene()->undoStack()->redo();
  QVERIFY(scene()->blockItem("Decision2") != nullptr);
  QCOMPARE(scene()->diagram().lines()[0].target.arrow, ArrowHead::SolidArrow);
  // Renaming onto an existing name or an invalid one is refused.
  QVERIFY(!scene()->renameBlock("Decision1", "Decision2"));
  QVERIFY(!scene()->renameBlock("Decision1", "not a name"));
  Q_UNUSED(d1);
  Q_UNUSED(d2);
  Q_UNUSED(line);
}

void SceneTest::copyPaste() {
  const QString a = addBlock(BlockKind::Action, {150, 100});
  const QString b = addBlock(BlockKind::Data, {450, 100});
  const QString c = addBlock(BlockKind::Terminal, {450, 300});
  scene()->setBlockText(a, "Send\nmail");
  const QString ab = scene()->insertLine(a, 1, b, 3);
  scene()->insertLine(b, 2, c, 0);  // goes to c, which is not copied
  selectOnly({a, b});
  // The colour is set on both A and B before copying, so the pasted copy must carry it.
  scene()->setShapeColor(QColor(255, 200, 0));
  scene()->copy();
  QVERIFY(scene()->canPaste());
  QSignalSpy inserted(scene(), &DiagramScene::blockInserted);
  QVERIFY(scene()->paste());
  QCOMPARE(inserted.count(), 2);
  QCOMPARE(inserted.at(0).at(0).toString(), QString("FlowActionBlock2"));
  QCOMPARE(inserted.at(1).at(0).toString(), QString("FlowDataBlock2"));
  QCOMPARE(scene()->selectedNames(),
           QStringList({"FlowActionBlock2", "FlowDataBlock2", "FlowLine3"}));
  const Diagram d = scene()->diagram();
  const Block& original = *d.block(a.toStdString());
  Block copy = *d.block("FlowActionBlock2");
  // Pasted blocks are offset by 15 in both x and y.
  QCOMPARE(copy.x - original.x, 15.0);
  QCOMPARE(copy.y - original.y, 15.0);
  // With name and position reset, the copy equals the original in every other field, text and
  // colour included.
  copy.name = original.name;
  copy.x = original.x;
  copy.y = original.y;
  QVERIFY(copy == original);
  QCOMPARE(d.childBlocks("FlowActionBlock2"), std::vector<std::string>{"FlowDataBlock2"});
  // Only the line between A and B is copied, giving three lines in total.
  QCOMPARE(d.lines().size(), std::size_t(3));

  // Cut takes the originals away in one step; undo brings them and their lines back.
  selectOnly({a});
  // Cut removes A and its line together as one undo step.
  scene()->cut();
  QVERIFY(scene()->blockItem(a) == nullptr);
  QVERIFY(scene()->lineItem(ab) == nullptr);
  scene()->undoStack()->undo();
  QVERIFY(scene()->lineItem(ab) != nullptr);
  scene()->undoStack()->undo();  // the paste
  QCOMPARE(scene()->diagram().blocks().size(), std::size_t(3));
}

// Each payload must be refused and must leave the text form unchanged. They are an empty payload,
// non-format bytes, a block with no geometry or end, a line to a missing block, and a text field
// holding a raw 0xFF byte.
void SceneTest::pasteRefusesForeignData() {
  addBlock(BlockKind::Action, {150, 100});
  const std::string before = scene()->text();
  const QByteArray hostile[] = {
      "", "garbage", "VeltaraDiagram 1\r\nblock A TFlowActionBlock\r\n",
      "VeltaraDiagram 1\r\nline L TFlowLine\r\nsource=Z 0 none\r\ntarget=Z 0 none\r\nend\r\n",
      QByteArray("VeltaraDiagram 1\r\nblock A TFlowActionBlock\r\ngeometry=0 0 1 "
                 "1\r\ntext=\xff\r\nend\r\n")};
  for (const QByteArray& bytes : hostile) {
    auto* mime = new QMimeData;
    mime->setData(DiagramScene::kMimeType, bytes);
    // The clipboard takes ownership of each QMimeData.
    QApplication::clipboard()->setMimeData(mime);
    QVERIFY2(!scene()->paste(), bytes.constData());
    QCOMPARE(scene()->text(), before);
  }
  // Plain text without the scene's MIME type can be neither offered nor pasted.
  QApplication::clipboard()->setText("just text");
  QVERIFY(!scene()->canPaste());
  QVERIFY(!scene()->paste());
}

void SceneTest::editTextWithF2Keys() {
  DiagramActions actions;
  actions.setTarget(view_);
  // The action is added to the view so that F2 pressed in the focused window reaches it.
  view_->addAction(actions.editText);
  const QString a = addBlock(BlockKind::Action, {150, 100});
  view_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(view_));
  view_->graphicsView()->setFocus();
  QVERIFY(actions.editText->isEnabled());
  QTest::keyClick(viewport(), Qt::Key_F2);
  QVERIFY(scene()->isEditingText());
  QTest::keyClicks(viewport(), "Approve");
  // Plain Return adds a line break inside the text. Ctrl+Return then ends editing and commits the
  // text as one Edit Text step.
  QTest::keyClick(viewport(), Qt::Key_Return);
  QTest::keyClicks(viewport(), "it");
  QTest::keyClick(viewport(), Qt::Key_Return, Qt::ControlModifier);
  QVERIFY(!scene()->isEditingText());
  QCOMPARE(scene()->blockItem(a)->text(), QString("Approve\nit"));
  QCOMPARE(scene()->undoStack()->undoText(), QString("Edit Text"));
  // Escape drops what was typed.
  selectOnly({a});
  // editText opens the editor for the one selected block. Escape afterwards discards xyz.
  QVERIFY(scene()->editText());
  QTest::keyClicks(viewport(), "xyz");
  QTest::keyClick(viewport(), Qt::Key_Escape);
  QCOMPARE(scene()->blockItem(a)->text(), QString("Approve\nit"));
  // Nothing or two blocks selected: no editor.
  scene()->clearSelection();
  QVERIFY(!scene()->editText());
  // A text beyond what the text form keeps is cut at the limit.
  scene()->setBlockText(a, QString(int(kMaxBlockText) + 10, QChar(0x00e9)));
  QVERIFY(scene()->blockItem(a)->block().text.size() <= kMaxBlockText);
  QVERIFY(readDiagram(scene()->text()).ok());
}

void SceneTest::attributesAreOneUndoStepEach() {
  const QString a = addBlock(BlockKind::Input, {150, 100});
  const QString b = addBlock(BlockKind::Action, {450, 100});
  const QString l = scene()->insertLine(a, 1, b, 3);
  // The selection holds one block and one line, so block and pen attributes are each tried on both
  // kinds.
  selectOnly({a, l});
  const int steps = scene()->undoStack()->count();
  QFont font("DejaVu Serif");
  font.setPointSizeF(11);
  font.setBold(true);
  scene()->setShapeColor(QColor(10, 20, 30));
  scene()->setGradient(GradientStyle::Vertical, QColor(200, 200, 200));
  scene()->setBrushStyle(BrushStyle::Cross);
  scene()->setShadow(true);
  scene()->setTextFont(font);
  scene()->setTextColor(Qt::red);
  scene()->setLineStyle(LineStyle::Dash);
  scene()->setLineWidth(3);
  scene()->setLineColor(Qt::blue);
  scene()->setSourceArrow(ArrowHead::Diamond);
  scene()->setTargetArrow(ArrowHead::Ellipse);
  // 1000 is stored as kMaxPenWidth and still counts as its own step, making 12 steps in total.
  scene()->setLineWidth(1000);  // held to the limit
  QCOMPARE(scene()->undoStack()->count(), steps + 12);
  const Diagram d = scene()->diagram();
  const Block& ba = *d.block(a.toStdString());
  QCOMPARE(ba.shapeColor, fromQColor(QColor(10, 20, 30)));
  QCOMPARE(ba.gradient, GradientStyle::Vertical);
  QCOMPARE(ba.brush, BrushStyle::Cross);
  QVERIFY(ba.shadow);
  QCOMPARE(ba.font.family, std::string("DejaVu Serif"));
  QCOMPARE(ba.font.pointSize, 11.0);
  QVERIFY(ba.font.bold);
  QCOMPARE(ba.textColor, fromQColor(Qt::red));
  QCOMPARE(ba.pen.style, LineStyle::Dash);
  QCOMPARE(ba.pen.width, kMaxPenWidth);
  const Line& line = *d.line(l.toStdString());
  QCOMPARE(line.pen.color, fromQColor(Qt::blue));
  QCOMPARE(line.source.arrow, ArrowHead::Diamond);
  QCOMPARE(line.target.arrow, ArrowHead::Ellipse);
  QVERIFY(*d.block(b.toStdString()) == *scene()->diagram().block(b.toStdString()));
  QCOMPARE(d.block(b.toStdString())->shapeColor, kWhite);  // not selected
  // Undoing all twelve steps restores the defaults, such as a white shape and no target arrow.
  for (int i = 0; i < 12; ++i) scene()->undoStack()->undo();
  QCOMPARE(scene()->diagram().block(a.toStdString())->shapeColor, kWhite);
  QCOMPARE(scene()->diagram().line(l.toStdString())->target.arrow, ArrowHead::None);
}

void SceneTest::stackingIsKeptByTheTextForm() {
  const QString a = addBlock(BlockKind::Action, {150, 100});
  const QString b = addBlock(BlockKind::Action, {180, 120});
  const QString c = addBlock(BlockKind::Action, {210, 140});
  selectOnly({a});
  scene()->bringToFront();
  QVERIFY(scene()->blockItem(a)->zValue() > scene()->blockItem(c)->zValue());
  selectOnly({c});
  // After bringToFront A the order is B, C, A, and sendToBack C gives C, B, A, which are blocks 3,
  // 2, 1.
  scene()->sendToBack();
  const Diagram d = scene()->diagram();
  QCOMPARE(d.stacking(),
           (std::vector<std::string>{"FlowActionBlock3", "FlowActionBlock2", "FlowActionBlock1"}));
  QCOMPARE(d.blocks()[0].name, std::string("FlowActionBlock1"));  // block order unchanged
  DiagramScene other;
  // An empty error string means the load succeeded.
  QCOMPARE(other.loadText(scene()->text()), QString());
  QCOMPARE(other.diagram().stacking(), d.stacking());
  // After a round trip the first block is the bottom-most one, unlike in the original scene.
  QCOMPARE(other.diagram().blocks()[0].name, std::string("FlowActionBlock3"));  // as loaded
  Q_UNUSED(b);
}

void SceneTest::textFormOfADrawingReadsBack() {
  const QString a = addBlock(BlockKind::Decision, {150, 100});
  const QString b = addBlock(BlockKind::Document, {450, 100});
  scene()->setBlockText(a, "Approved?");
  scene()->insertLine(a, 1, b, 3);
  const std::string text = scene()->text();
  DiagramScene other;
  QSignalSpy inserted(&other, &DiagramScene::blockInserted);
  QSignalSpy removed(&other, &DiagramScene::controlRemoved);
  // The loaded scene must equal the original and write identical text, with no insert signals and
  // no undo steps.
  QCOMPARE(other.loadText(text), QString());
  QVERIFY(other.diagram() == scene()->diagram());
  QCOMPARE(other.text(), text);
  QCOMPARE(inserted.count(), 0);  // loading is not inserting
  QCOMPARE(other.undoStack()->count(), 0);
  // Loading an empty drawing replaces the loaded one without emitting controlRemoved.
  QCOMPARE(other.loadText("VeltaraDiagram 1\r\n"), QString());
  QCOMPARE(removed.count(), 0);
}

void SceneTest::loadTextRefusesHostileText() {
  addBlock(BlockKind::Action, {150, 100});
  const std::string before = scene()->text();
  const QString error = scene()->loadText(
      "VeltaraDiagram 1\r\nblock A TFlowActionBlock\r\ngeometry=0 0 1\r\nend\r\n");
  QVERIFY(error.startsWith("line 3:"));
  QCOMPARE(scene()->text(), before);
}

void SceneTest::zoomLimits_data() {
  QTest::addColumn<int>("asked");
  QTest::addColumn<int>("got");
  // Requests are clamped to 10 to 300 percent, so 5 and negative values give 10 and 1000 gives
  // 300.
  QTest::newRow("below") << 5 << 10;
  QTest::newRow("lowest") << 10 << 10;
  QTest::newRow("middle") << 150 << 150;
  QTest::newRow("highest") << 300 << 300;
  QTest::newRow("above") << 1000 << 300;
  QTest::newRow("negative") << -50 << 10;
}

void SceneTest::zoomLimits() {
  QFETCH(int, asked);
  QFETCH(int, got);
  QCOMPARE(view_->setZoom(asked), got);
  QCOMPARE(view_->zoom(), got);
  // The zoom percentage becomes the view's x scale, for example 150 gives 1.5.
  QCOMPARE(view_->graphicsView()->transform().m11(), got / 100.0);
}

void SceneTest::copyAsImageAndPrint() {
  // With nothing drawn there is no image, and the call returns false.
  QVERIFY(!view_->copyAsImage());  // nothing drawn
  addBlock(BlockKind::Terminal, {150, 100});
  addBlock(BlockKind::Data, {450, 300});
  QVERIFY(view_->copyAsImage());
  const QImage image = QApplication::clipboard()->image();
  // The copied image is exactly the size of the drawing's rect.
  QCOMPARE(image.size(), scene()->drawingRect().size().toSize());
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("diagram.pdf"));
  view_->print(&printer);
  QFile pdf(dir.filePath("diagram.pdf"));
  QVERIFY(pdf.open(QIODevice::ReadOnly));
  // Checks the PDF header and a size above 1000 bytes, which is more than an empty output.
  QVERIFY(pdf.read(5) == "%PDF-");
  QVERIFY(pdf.size() > 1000);
}

void SceneTest::printDialogsOpenAndClose() {
  addBlock(BlockKind::Action, {150, 100});
  // Each dialog is cancelled as soon as it shows (looked for every 50 ms).
  int shown = 0;
  // The view is the timers' context: they die with it at the end of the case.
  std::function<void()> cancelNext = [this, &shown, &cancelNext] {
    QTimer::singleShot(50, view_, [&shown, &cancelNext] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++shown;
        d->reject();
      } else {
        cancelNext();
      }
    });
  };
  cancelNext();
  // Each call runs its dialog modally and returns false when the dialog is cancelled.
  QVERIFY(!view_->printerSetup());
  cancelNext();
  QVERIFY(!view_->printPreview());
  cancelNext();
  QVERIFY(!view_->printWithDialog());
  QCOMPARE(shown, 3);
}

void SceneTest::clicksTellBlockOrCanvas() {
  const QString a = addBlock(BlockKind::Decision, {150, 100});
  QSignalSpy blocks(scene(), &DiagramScene::blockClicked);
  QSignalSpy canvas(scene(), &DiagramScene::canvasClicked);
  // A click at the block's centre reports the block, not the canvas.
  click(QPointF(150, 100));
  QCOMPARE(blocks.count(), 1);
  QCOMPARE(blocks.at(0).at(0).toString(), a);
  QCOMPARE(canvas.count(), 0);
  // A click on empty canvas reports the canvas and clears the selection.
  click(QPointF(500, 400));
  QCOMPARE(canvas.count(), 1);
  QVERIFY(scene()->selectedNames().isEmpty());
  // The diamond's empty corner is canvas, not block.
  click(QPointF(95, 55));
  QCOMPARE(blocks.count(), 1);
  QCOMPARE(canvas.count(), 2);
}

void SceneTest::actionsFollowTheTarget() {
  DiagramActions actions;
  // Unbound actions are disabled, and a new scene has nothing to undo.
  QVERIFY(!actions.undo->isEnabled());
  QVERIFY(!actions.blockTools[0]->isEnabled());
  actions.setTarget(view_);
  QVERIFY(actions.blockTools[0]->isEnabled());
  QVERIFY(!actions.undo->isEnabled());
  // blockTools is indexed by BlockKind value.
  actions.blockTools[int(BlockKind::List)]->trigger();
  QCOMPARE(scene()->insertKind(), std::optional<BlockKind>(BlockKind::List));
  click(QPointF(200, 200));
  // The checked tool unchecks after one block, and the insertion makes undo and copy available.
  QVERIFY(!actions.blockTools[int(BlockKind::List)]->isChecked());  // one block, then stop
  QVERIFY(actions.undo->isEnabled());
  QVERIFY(actions.copy->isEnabled());
  // zoom[6] sets 10 percent and stays checked.
  actions.zoom[6]->trigger();
  QCOMPARE(view_->zoom(), 10);
  QVERIFY(actions.zoom[6]->isChecked());
  // The grid starts visible, so one trigger hides it.
  actions.grid->trigger();
  QVERIFY(!scene()->gridVisible());
  actions.topRuler->trigger();
  QVERIFY(view_->topRulerVisible());
  actions.undo->trigger();
  QVERIFY(scene()->diagram().empty());
  // Unbinding disables the actions again.
  actions.setTarget(nullptr);
  QVERIFY(!actions.redo->isEnabled());
}

void SceneTest::selectorsApplyToTheSelection() {
  // The selectors are parented to the view but not yet bound, so they start disabled.
  DrawingSelectors selectors(view_);
  QVERIFY(!selectors.gradient->isEnabled());
  selectors.setTarget(view_);
  QVERIFY(selectors.gradient->isEnabled());
  QCOMPARE(selectors.fontSize->currentText(), QString("8"));
  const QString a = addBlock(BlockKind::Action, {150, 100});
  const QString b = addBlock(BlockKind::Action, {450, 100});
  const QString l = scene()->insertLine(a, 1, b, 3);
  selectOnly({a, l});
  // Emitting the signals stands in for the user, since only activated, textActivated and clicked
  // are connected. Brush 6 is Cross, gradient 2 is Horizontal and line style 2 is Dot.
  emit selectors.brushStyle->activated(6);
  emit selectors.gradient->activated(2);
  emit selectors.fontSize->textActivated("12");
  emit selectors.lineWidth->textActivated("4");
  emit selectors.lineStyle->activated(2);
  selectors.shadow->click();
  selectors.shapeColor->menu()->actions()[4]->trigger();  // red
  selectors.lineColor->menu()->actions()[12]->trigger();  // blue
  Diagram d = scene()->diagram();
  const Block& ba = *d.block(a.toStdString());
  QCOMPARE(ba.brush, BrushStyle::Cross);
  QCOMPARE(ba.gradient, GradientStyle::Horizontal);
  QCOMPARE(ba.font.pointSize, 12.0);
  QVERIFY(ba.shadow);
  QCOMPARE(ba.shapeColor, fromQColor(Qt::red));
  // The width also reaches the selected block's outline pen.
  QCOMPARE(ba.pen.width, 4.0);
  QCOMPARE(d.line(l.toStdString())->pen.style, LineStyle::Dot);
  QCOMPARE(d.line(l.toStdString())->pen.color, fromQColor(Qt::blue));
  // B was not selected and keeps its defaults.
  QCOMPARE(d.block(b.toStdString())->brush, BrushStyle::Solid);
  // Selecting a block shows its attributes without changing anything.
  const int steps = scene()->undoStack()->count();
  // selectionChanged runs showSelection, so B's defaults appear: brush index 0 and font size "8".
  selectOnly({b});
  QCOMPARE(selectors.brushStyle->currentIndex(), 0);
  QCOMPARE(selectors.fontSize->currentText(), QString("8"));
  selectOnly({a});
  QCOMPARE(selectors.brushStyle->currentIndex(), 6);
  QVERIFY(selectors.shadow->isChecked());
  // Showing a selection adds no undo step.
  QCOMPARE(scene()->undoStack()->count(), steps);
}

// A small drawing of every class with grid and rulers, for a look at the result. Saved
// where VLT_DIAGRAM_SCREENSHOT points, if it is set.
void SceneTest::screenshot() {
  view_->resize(1000, 620);
  view_->setLeftRulerVisible(true);
  view_->setTopRulerVisible(true);
  struct Spec {
    BlockKind kind;
    QPointF at;
    const char* text;
  };
  // Each block kind appears once, with Terminal used twice as start and end.
  const Spec specs[] = {{BlockKind::Terminal, {110, 60}, "Start"},
                        {BlockKind::Decision, {110, 190}, "Approved?"},
                        {BlockKind::Action, {330, 190}, "Send mail"},
                        {BlockKind::Input, {330, 320}, "Write file"},
                        {BlockKind::Data, {550, 190}, "Update orders"},
                        {BlockKind::List, {550, 320}, "Sub-process"},
                        {BlockKind::Document, {770, 190}, "Web service"},
                        {BlockKind::Comment, {770, 320}, "Waits for\nthe reply"},
                        {BlockKind::Terminal, {110, 450}, "End"}};
  QStringList names;
  for (const Spec& s : specs) {
    names << addBlock(s.kind, s.at);
    scene()->setBlockText(names.back(), s.text);
  }
  const ArrowHead heads[] = {ArrowHead::SolidArrow, ArrowHead::LineArrow, ArrowHead::Ellipse,
                             ArrowHead::Rectangle,  ArrowHead::Diamond,   ArrowHead::SolidArrow};
  // Each row is the source index into names, the source link point, the target index and the
  // target link point. For example, {1,2,8,0} joins the decision's bottom to End's top.
  const int links[][4] = {{0, 2, 1, 0}, {1, 1, 2, 3}, {2, 1, 4, 3}, {4, 1, 6, 3},
                          {2, 2, 3, 0}, {4, 2, 5, 0}, {1, 2, 8, 0}};
  for (std::size_t i = 0; i < std::size(links); ++i) {
    const QString l =
        scene()->insertLine(names[links[i][0]], links[i][1], names[links[i][2]], links[i][3]);
    scene()->setLineArrows(l, i == 4 ? ArrowHead::Ellipse : ArrowHead::None, heads[i % 6]);
  }
  selectOnly({names[2]});
  scene()->setShapeColor(QColor(255, 244, 200));
  scene()->setShadow(true);
  selectOnly({names[4]});
  scene()->setGradient(GradientStyle::Vertical, QColor(170, 200, 240));
  selectOnly({names[5]});
  scene()->setShapeColor(QColor(60, 150, 60));
  scene()->setBrushStyle(BrushStyle::BackwardDiagonal);
  scene()->setLineColor(QColor(0, 120, 0));
  selectOnly({names[1]});
  QFont bold("DejaVu Sans");
  bold.setPointSizeF(9);
  bold.setBold(true);
  scene()->setTextFont(bold);
  scene()->clearSelection();
  // Lets pending paints run before the grab.
  QCoreApplication::processEvents();
  const QImage shot = view_->grab().toImage();
  QVERIFY(!shot.isNull());
  // The grid's dots and the drawing both left marks on the white page.
  QVERIFY(
      shot.pixelColor(at(QPointF(5 * DiagramScene::kGridSpacing, 5 * DiagramScene::kGridSpacing)) +
                      viewport()->mapTo(view_, QPoint(0, 0))) != QColor(Qt::white));
  // Without the environment variable the case ends here, after the pixel check.
  const QByteArray path = qgetenv("VLT_DIAGRAM_SCREENSHOT");
  if (path.isEmpty()) return;
  QVERIFY(shot.save(QString::fromLocal8Bit(path)));
  // The same at half size with a block and a line selected.
  view_->setZoom(50);
  // The const char* name converts to QString for the list.
  selectOnly({names[1], scene()->diagram().lines()[1].name.c_str()});
  QCoreApplication::processEvents();
  QVERIFY(view_->grab().save(QString::fromLocal8Bit(path) + ".50.png"));
}

// Creates the application and runs every private slot in declaration order, with init before and
// cleanup after each one.
QTEST_MAIN(SceneTest)
#include "scene_test.moc"
