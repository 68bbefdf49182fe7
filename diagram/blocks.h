// The graphics items of the flowchart: FlowBlock with one class per block kind (named as
// the designer knows them), and FlowLine between two blocks' link points. Items carry the
// model's attributes; DiagramScene creates, owns and edits them. GUI thread only.
#pragma once

#include <QGraphicsItem>
#include <QList>
#include <memory>

#include "model.h"

namespace diagram {

class FlowLine;

// Conversions between the model's plain values and Qt's.
QColor toQColor(Argb c);
Argb fromQColor(const QColor& c);
QFont toQFont(const Font& f);
Font fromQFont(const QFont& f);
QPen toQPen(const Pen& p);

class FlowBlock : public QGraphicsItem {
 public:
  // Shows `b` at (b.x, b.y); the item is selectable and movable.
  explicit FlowBlock(const Block& b);
  ~FlowBlock() override;

  // The block as the model holds it, its position taken from the item.
  Block block() const;
  // Takes every attribute of `b` but the name and kind; moves the item to (b.x, b.y).
  void setAttributes(const Block& b);
  QString name() const { return QString::fromStdString(data_.name); }
  void setName(const QString& name) { data_.name = name.toStdString(); }
  BlockKind kind() const { return data_.kind; }
  QString text() const { return QString::fromStdString(data_.text); }

  // Scene position of link point `index` (0 top, 1 right, 2 bottom, 3 left).
  QPointF linkPointPos(int index) const;
  // The link point nearest to `scenePos`, or -1 when none is within `maxDistance`.
  int nearestLinkPoint(QPointF scenePos, qreal maxDistance) const;
  // The rectangle the text is laid out in, in item coordinates.
  virtual QRectF textRect() const;

  // Lines attached to this block; the lines register themselves.
  void attach(FlowLine* line) { lines_.append(line); }
  void detach(FlowLine* line) { lines_.removeAll(line); }
  const QList<FlowLine*>& lines() const { return lines_; }

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  QRectF rect() const { return QRectF(0, 0, data_.width, data_.height); }
  // The flowchart shape of this kind inside `r` (item coordinates).
  virtual QPainterPath outline(const QRectF& r) const = 0;
  // Extra strokes drawn over the filled outline (the sub-routine bars, the cylinder's rim).
  virtual void paintDetails(QPainter*, const QRectF&) const {}
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  QBrush fillBrush() const;
  Block data_;
  QList<FlowLine*> lines_;
};

// Each block class has its own item type: QGraphicsItem::UserType + 1 + its kind.
#define VLT_FLOW_BLOCK(Class, Kind)                                   \
  class Class final : public FlowBlock {                              \
   public:                                                            \
    enum { Type = UserType + 1 + static_cast<int>(BlockKind::Kind) }; \
    using FlowBlock::FlowBlock;                                       \
    int type() const override { return Type; }                        \
    QRectF textRect() const override;                                 \
                                                                      \
   protected:                                                         \
    QPainterPath outline(const QRectF& r) const override;             \
    void paintDetails(QPainter* p, const QRectF& r) const override;   \
  };

VLT_FLOW_BLOCK(TFlowDecisionBlock, Decision)
VLT_FLOW_BLOCK(TFlowActionBlock, Action)
VLT_FLOW_BLOCK(TFlowInputBlock, Input)
VLT_FLOW_BLOCK(TFlowCommentBlock, Comment)
VLT_FLOW_BLOCK(TFlowListBlock, List)
VLT_FLOW_BLOCK(TFlowTerminalBlock, Terminal)
VLT_FLOW_BLOCK(TFlowDataBlock, Data)
VLT_FLOW_BLOCK(TFlowDocumentBlock, Document)
#undef VLT_FLOW_BLOCK

// The item of the block's class.
std::unique_ptr<FlowBlock> makeBlockItem(const Block& b);
// The block item behind a graphics item, or nullptr.
FlowBlock* asBlock(QGraphicsItem* item);

class FlowLine final : public QGraphicsItem {
 public:
  enum { Type = UserType + 20 };
  // A line between link points of `source` and `target` (named in `l`); both blocks must
  // outlive the line or detach it first (the scene deletes lines before their blocks).
  FlowLine(const Line& l, FlowBlock* source, FlowBlock* target);
  ~FlowLine() override;

  Line line() const;
  QString name() const { return QString::fromStdString(data_.name); }
  void setPen(const Pen& p);
  void setArrows(ArrowHead source, ArrowHead target);
  FlowBlock* sourceBlock() const { return source_; }
  FlowBlock* targetBlock() const { return target_; }
  // Follows the blocks after one of them moved.
  void updatePosition();

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QPainterPath headPath(ArrowHead head, QPointF tip, QPointF from, bool& filled) const;
  Line data_;
  FlowBlock* source_;
  FlowBlock* target_;
  QPointF p1_, p2_;
};

}  // namespace diagram
