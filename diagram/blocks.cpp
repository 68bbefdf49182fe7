/*
 * Draws the diagram's flow-chart items on a QGraphicsScene and converts the model's colors, fonts
 * and pens to Qt. FlowBlock holds a model Block with its position kept in pos(). It paints shadow,
 * fill, outline, class details and wrapped text, and, unless the scene is rendering, selection
 * handles and link-point crosses; each block class supplies only its outline, text area and
 * details. FlowLine joins two FlowBlocks at link points, is moved by them through updatePosition,
 * and stops short of filled arrow heads. makeBlockItem picks the class from the kind, and asBlock
 * recognises block items by item type.
 */
#include "blocks.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

#include "scene.h"
#include "textform.h"

namespace diagram {
namespace {

// Used both to paint the shadow and to widen boundingRect, so the shadow is never clipped.
constexpr qreal kShadowOffset = 4;
constexpr qreal kLinkMark = 3;  // half size of the link point crosses
// itemChange clamps both coordinates of a block to 0 through this value.
constexpr qreal kMaxPosition = kMaxCoordinate;
constexpr qreal kInputSlant = 0.2;  // as in the model's link points
// The height fraction where the document's wavy bottom meets the sides; the text area ends above
// it.
constexpr qreal kDocumentWaveY = 0.88;
const QColor kLinkMarkColor(0, 90, 200);
const QColor kSelectionColor(0, 90, 200);

// Only a DiagramScene can be rendering; an item outside one, such as a tool bar icon, is treated
// as on screen.
bool rendering(const QGraphicsItem* item) {
  auto* s = qobject_cast<DiagramScene*>(item->scene());
  return s != nullptr && s->isRendering();
}

// A cylinder's rim height: flat enough for short blocks, capped for tall ones.
qreal rimHeight(const QRectF& r) { return qMin(r.height() * 0.15, 12.0); }

}  // namespace

QColor toQColor(Argb c) { return QColor::fromRgba(c); }
Argb fromQColor(const QColor& c) { return c.rgba(); }

// Point sizes become pixel sizes at 96 per 72, with at least 1 px: 8 pt gives round(10.67) = 11
// px.
QFont toQFont(const Font& f) {
  QFont q(QString::fromStdString(f.family));
  // Sizes are in scene pixels so that text keeps its size against the shapes on every
  // device, the printer included.
  q.setPixelSize(qMax(1, qRound(f.pointSize * 96.0 / 72.0)));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  q.setUnderline(f.underline);
  q.setStrikeOut(f.strikeOut);
  return q;
}

Font fromQFont(const QFont& q) {
  Font f;
  f.family = q.family().toStdString();
  // A QFont from toQFont has a pixel size and no point size, so the pixel size is converted back.
  // 11 px gives 8.25 pt, not the first 8.
  f.pointSize = q.pointSizeF() > 0 ? q.pointSizeF() : q.pixelSize() * 72.0 / 96.0;
  f.bold = q.bold();
  f.italic = q.italic();
  f.underline = q.underline();
  f.strikeOut = q.strikeOut();
  return f;
}

QPen toQPen(const Pen& p) {
  // The pen's style value indexes this list, so its order follows that enum.
  static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                             Qt::DashDotLine, Qt::DashDotDotLine};
  QPen pen(toQColor(p.color), p.width, kStyles[static_cast<int>(p.style)]);
  // Miter joins keep the corners of diamonds and boxes sharp.
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// ---- FlowBlock -----------------------------------------------------------------------

FlowBlock::FlowBlock(const Block& b) : data_(b) {
  // ItemSendsGeometryChanges is what makes itemChange receive the position changes that clamp the
  // block and move its lines.
  setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
  setPos(b.x, b.y);
}

FlowBlock::~FlowBlock() = default;

// x and y are refreshed from pos(), because dragging changes only the item's position, not data_.
Block FlowBlock::block() const {
  Block b = data_;
  b.x = pos().x();
  b.y = pos().y();
  return b;
}

// Name and kind are kept because the kind chose this item's class and lines take the block's name
// from it. prepareGeometryChange comes before the size changes so the scene drops the old bounds.
void FlowBlock::setAttributes(const Block& b) {
  prepareGeometryChange();
  const std::string name = data_.name;
  const BlockKind kind = data_.kind;
  data_ = b;
  data_.name = name;
  data_.kind = kind;
  setPos(b.x, b.y);
  // Lines are moved here too, because a new width or height moves the link points even when the
  // position stays.
  for (FlowLine* l : lines_) l->updatePosition();
  update();
}

QPointF FlowBlock::linkPointPos(int index) const {
  // The link point is computed in block coordinates from (0,0) with the stored size; mapToScene
  // then adds the position.
  Point p = linkPoint(data_.kind, 0, 0, data_.width, data_.height, index);
  return mapToScene(QPointF(p.x, p.y));
}

// Gives -1 when no point lies within maxDistance; a point at exactly maxDistance counts, and on a
// tie the higher index wins.
int FlowBlock::nearestLinkPoint(QPointF scenePos, qreal maxDistance) const {
  int best = -1;
  qreal bestDistance = maxDistance;
  for (int i = 0; i < kLinkPointCount; ++i) {
    qreal d = QLineF(scenePos, linkPointPos(i)).length();
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

QRectF FlowBlock::textRect() const { return rect().adjusted(4, 4, -4, -4); }

// The margin covers half the pen, the shadow, the link crosses and one spare pixel; a pen of width
// 2 gives 1+4+3+1 = 9.
QRectF FlowBlock::boundingRect() const {
  qreal m = data_.pen.width / 2 + kShadowOffset + kLinkMark + 1;
  return rect().adjusted(-m, -m, m, m);
}

// Hit tests follow the outline, so a click in a diamond's corner misses it.
QPainterPath FlowBlock::shape() const { return outline(rect()); }

// Clear gives no brush. Other non-solid styles are patterns in the shape color, indexed by the
// style's value. Only Solid looks at the gradient.
QBrush FlowBlock::fillBrush() const {
  const QColor from = toQColor(data_.shapeColor);
  if (data_.brush == BrushStyle::Clear) return Qt::NoBrush;
  if (data_.brush != BrushStyle::Solid) {
    static constexpr Qt::BrushStyle kPatterns[] = {
        Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
        Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(from, kPatterns[static_cast<int>(data_.brush)]);
  }
  if (data_.gradient == GradientStyle::None) return from;
  const QRectF r = rect();
  // Vertical runs from top to bottom, Horizontal from left to right, and any other style from
  // top-left to bottom-right.
  QPointF end = data_.gradient == GradientStyle::Vertical     ? r.bottomLeft()
                : data_.gradient == GradientStyle::Horizontal ? r.topRight()
                                                              : r.bottomRight();
  QLinearGradient g(r.topLeft(), end);
  g.setColorAt(0, from);
  g.setColorAt(1, toQColor(data_.gradientColor));
  return g;
}

void FlowBlock::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  const QPainterPath path = outline(r);
  // The shadow is drawn first, 4 px down and right, so the shape covers all of it but the offset
  // edge.
  if (data_.shadow)
    painter->fillPath(path.translated(kShadowOffset, kShadowOffset), toQColor(data_.shadowColor));
  // A patterned brush shows the page through its gaps; it needs white behind it unless a
  // shadow would shine through.
  if (data_.brush != BrushStyle::Solid && data_.brush != BrushStyle::Clear)
    painter->fillPath(path, Qt::white);
  painter->fillPath(path, fillBrush());
  painter->setPen(toQPen(data_.pen));
  painter->setBrush(Qt::NoBrush);
  // A comment has no closed outline; paintDetails draws its bracket instead.
  if (data_.kind != BlockKind::Comment) painter->drawPath(path);
  // paintDetails draws with the block's pen and no brush, as set just above.
  paintDetails(painter, r);

  painter->setFont(toQFont(data_.font));
  painter->setPen(toQColor(data_.textColor));
  // Text comes after the details, so bars and rims never cover it.
  painter->drawText(textRect(), Qt::AlignCenter | Qt::TextWordWrap, text());

  // While the scene reports rendering, no selection handles or link crosses are drawn.
  if (rendering(this)) return;
  if (isSelected()) {
    QPen sel(kSelectionColor, 0, Qt::DashLine);
    painter->setPen(sel);
    painter->drawRect(r);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kSelectionColor);
    // Each handle is a 5×5 square centred on a corner of the block.
    for (QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
      painter->drawRect(QRectF(c - QPointF(2.5, 2.5), QSizeF(5, 5)));
  }
  auto* s = qobject_cast<DiagramScene*>(scene());
  // With no DiagramScene, as for tool bar icons, the crosses are always drawn.
  if (s == nullptr || s->linkPointsVisible()) {
    painter->setPen(QPen(kLinkMarkColor, 0));
    for (int i = 0; i < kLinkPointCount; ++i) {
      // linkPointPos gives scene coordinates, so they are mapped back for drawing in the item.
      QPointF p = mapFromScene(linkPointPos(i));
      painter->drawLine(p + QPointF(-kLinkMark, -kLinkMark), p + QPointF(kLinkMark, kLinkMark));
      painter->drawLine(p + QPointF(-kLinkMark, kLinkMark), p + QPointF(kLinkMark, -kLinkMark));
    }
  }
}

QVariant FlowBlock::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemPositionChange) {
    // Stay on the page (right and below the rulers' zero) and inside what the text form
    // can store.
    QPointF p = value.toPointF();
    // Example: a drag to (-10, 50) is kept at (0, 50).
    p.setX(qBound(0.0, p.x(), kMaxPosition));
    p.setY(qBound(0.0, p.y(), kMaxPosition));
    return p;
  }
  if (change == ItemPositionHasChanged)
    for (FlowLine* l : lines_) l->updatePosition();
  return QGraphicsItem::itemChange(change, value);
}

// ---- the block classes ---------------------------------------------------------------

QPainterPath TFlowDecisionBlock::outline(const QRectF& r) const {
  // A diamond through the midpoints of the rectangle's four sides.
  QPainterPath p;
  p.addPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                          QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
  p.closeSubpath();
  return p;
}
QRectF TFlowDecisionBlock::textRect() const {
  QRectF r = rect();
  // Insets of 20% on each side keep text inside the diamond: a 100×60 block gives a 60×36 text
  // area.
  return r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
}
void TFlowDecisionBlock::paintDetails(QPainter*, const QRectF&) const {}

QPainterPath TFlowActionBlock::outline(const QRectF& r) const {
  QPainterPath p;
  p.addRect(r);
  return p;
}
QRectF TFlowActionBlock::textRect() const { return FlowBlock::textRect(); }
void TFlowActionBlock::paintDetails(QPainter*, const QRectF&) const {}

QPainterPath TFlowInputBlock::outline(const QRectF& r) const {
  // The slant is 20% of the width, e.g. 20 px on a 100 px block, and moves the top edge right and
  // the bottom edge left.
  const qreal s = r.width() * kInputSlant;
  QPainterPath p;
  p.addPolygon(QPolygonF({QPointF(r.left() + s, r.top()), r.topRight(),
                          QPointF(r.right() - s, r.bottom()), r.bottomLeft()}));
  p.closeSubpath();
  return p;
}
QRectF TFlowInputBlock::textRect() const {
  QRectF r = rect();
  // The text is inset by the slant on both sides, so it clears both sloped edges.
  return r.adjusted(r.width() * kInputSlant, 4, -r.width() * kInputSlant, -4);
}
void TFlowInputBlock::paintDetails(QPainter*, const QRectF&) const {}

// An annotation: a filled note with an open bracket on its left.
QPainterPath TFlowCommentBlock::outline(const QRectF& r) const {
  QPainterPath p;
  p.addRect(r);
  return p;
}
QRectF TFlowCommentBlock::textRect() const { return rect().adjusted(8, 4, -4, -4); }
void TFlowCommentBlock::paintDetails(QPainter* p, const QRectF& r) const {
  // Each arm is at most 12 px and at most a quarter of the width. The bracket uses the pen set in
  // paint, though no outline is drawn.
  const qreal arm = qMin(12.0, r.width() / 4);
  p->drawPolyline(QPolygonF({QPointF(r.left() + arm, r.top()), r.topLeft(), r.bottomLeft(),
                             QPointF(r.left() + arm, r.bottom())}));
}

// A predefined process: a box with a bar inside each side.
QPainterPath TFlowListBlock::outline(const QRectF& r) const {
  QPainterPath p;
  p.addRect(r);
  return p;
}
QRectF TFlowListBlock::textRect() const {
  // The same formula as in paintDetails, so the text keeps 3 px from each bar.
  const qreal bar = qMin(10.0, rect().width() / 8);
  return rect().adjusted(bar + 3, 4, -bar - 3, -4);
}
void TFlowListBlock::paintDetails(QPainter* p, const QRectF& r) const {
  const qreal bar = qMin(10.0, r.width() / 8);
  p->drawLine(QPointF(r.left() + bar, r.top()), QPointF(r.left() + bar, r.bottom()));
  p->drawLine(QPointF(r.right() - bar, r.top()), QPointF(r.right() - bar, r.bottom()));
}

QPainterPath TFlowTerminalBlock::outline(const QRectF& r) const {
  QPainterPath p;
  // A radius of half the shorter side makes the short ends fully round.
  const qreal radius = qMin(r.height(), r.width()) / 2;
  p.addRoundedRect(r, radius, radius);
  return p;
}
QRectF TFlowTerminalBlock::textRect() const {
  const qreal radius = qMin(rect().height(), rect().width()) / 2;
  // Inset by 60% of the radius, so text stays clear of the rounded ends.
  return rect().adjusted(radius * 0.6, 4, -radius * 0.6, -4);
}
void TFlowTerminalBlock::paintDetails(QPainter*, const QRectF&) const {}

// Stored data: a cylinder.
QPainterPath TFlowDataBlock::outline(const QRectF& r) const {
  // Example: a 60 px block gets a 9 px rim, a 100 px block is capped at 12.
  const qreal rim = rimHeight(r);
  QPainterPath p;
  p.moveTo(r.left(), r.top() + rim);
  // From the left, over the top half of the top ellipse, down the right side, then along the lower
  // half of the bottom ellipse, and closed up the left side.
  p.arcTo(QRectF(r.left(), r.top(), r.width(), 2 * rim), 180, -180);
  p.lineTo(r.right(), r.bottom() - rim);
  p.arcTo(QRectF(r.left(), r.bottom() - 2 * rim, r.width(), 2 * rim), 0, -180);
  p.closeSubpath();
  return p;
}
QRectF TFlowDataBlock::textRect() const {
  const qreal rim = rimHeight(rect());
  // The text starts below the whole top ellipse and ends above the bottom rim.
  return rect().adjusted(4, 2 * rim + 2, -4, -rim - 2);
}
void TFlowDataBlock::paintDetails(QPainter* p, const QRectF& r) const {
  const qreal rim = rimHeight(r);
  QPainterPath front;
  front.moveTo(r.left(), r.top() + rim);
  // The lower half of the top ellipse is the cylinder's front rim, which the filled outline alone
  // would not show.
  front.arcTo(QRectF(r.left(), r.top(), r.width(), 2 * rim), 180, 180);
  p->drawPath(front);
}

QPainterPath TFlowDocumentBlock::outline(const QRectF& r) const {
  const qreal w = r.width(), h = r.height();
  QPainterPath p;
  p.moveTo(r.topLeft());
  p.lineTo(r.topRight());
  // The right side stops at 88% of the height; a cubic then waves back to the left side at the
  // same height.
  p.lineTo(r.left() + w, r.top() + h * kDocumentWaveY);
  p.cubicTo(QPointF(r.left() + w * 0.67, r.top() + h * 0.76),
            QPointF(r.left() + w * 0.33, r.top() + h),
            QPointF(r.left(), r.top() + h * kDocumentWaveY));
  p.closeSubpath();
  return p;
}
QRectF TFlowDocumentBlock::textRect() const {
  // The text ends 2 px above the wave: a 100 px block loses 12+2 = 14 px at the bottom.
  return rect().adjusted(4, 4, -4, -rect().height() * (1 - kDocumentWaveY) - 2);
}
void TFlowDocumentBlock::paintDetails(QPainter*, const QRectF&) const {}

std::unique_ptr<FlowBlock> makeBlockItem(const Block& b) {
  switch (b.kind) {
    case BlockKind::Decision:
      return std::make_unique<TFlowDecisionBlock>(b);
    case BlockKind::Action:
      return std::make_unique<TFlowActionBlock>(b);
    case BlockKind::Input:
      return std::make_unique<TFlowInputBlock>(b);
    case BlockKind::Comment:
      return std::make_unique<TFlowCommentBlock>(b);
    case BlockKind::List:
      return std::make_unique<TFlowListBlock>(b);
    case BlockKind::Terminal:
      return std::make_unique<TFlowTerminalBlock>(b);
    case BlockKind::Data:
      return std::make_unique<TFlowDataBlock>(b);
    case BlockKind::Document:
      return std::make_unique<TFlowDocumentBlock>(b);
  }
  // A kind with no case here yields no item.
  return nullptr;
}

FlowBlock* asBlock(QGraphicsItem* item) {
  if (item == nullptr) return nullptr;
  const int t = item->type();
  // Block items report types UserType+1 to UserType+kBlockKindCount; any other item, or null,
  // gives nullptr.
  if (t > QGraphicsItem::UserType && t <= QGraphicsItem::UserType + kBlockKindCount)
    return static_cast<FlowBlock*>(item);
  return nullptr;
}

// ---- FlowLine ------------------------------------------------------------------------

FlowLine::FlowLine(const Line& l, FlowBlock* source, FlowBlock* target)
    : data_(l), source_(source), target_(target) {
  // Lines are selectable but not movable; their ends follow the blocks. Attaching to both blocks
  // lets them move the line from now on, so neither may be null.
  setFlags(ItemIsSelectable);
  source_->attach(this);
  target_->attach(this);
  updatePosition();
}

FlowLine::~FlowLine() {
  // Detaching stops the blocks from calling updatePosition on a deleted line.
  source_->detach(this);
  target_->detach(this);
}

Line FlowLine::line() const {
  Line l = data_;
  l.source.block = source_->name().toStdString();  // a block may have been renamed since
  l.target.block = target_->name().toStdString();
  return l;
}

void FlowLine::setPen(const Pen& p) {
  prepareGeometryChange();
  data_.pen = p;
  update();
}

void FlowLine::setArrows(ArrowHead source, ArrowHead target) {
  prepareGeometryChange();
  data_.source.arrow = source;
  data_.target.arrow = target;
  update();
}

void FlowLine::updatePosition() {
  prepareGeometryChange();
  // The ends are the link points chosen in the model, in scene coordinates.
  p1_ = source_->linkPointPos(data_.source.linkPoint);
  p2_ = target_->linkPointPos(data_.target.linkPoint);
  update();
}

QRectF FlowLine::boundingRect() const {
  // The margin holds the largest head and the selection halo: a pen of width 2 gives 14+4 = 18.
  const qreal m = 14 + data_.pen.width * 2;
  return QRectF(p1_, p2_).normalized().adjusted(-m, -m, m, m);
}

QPainterPath FlowLine::shape() const {
  QPainterPath path(p1_);
  path.lineTo(p2_);
  QPainterPathStroker stroker;
  // The hit area is at least 8 px wide, so thin lines can still be clicked.
  stroker.setWidth(qMax<qreal>(8, data_.pen.width + 6));
  return stroker.createStroke(path);
}

namespace {
// A pen of width 2 gives heads 13 px long.
qreal headLength(const Pen& p) { return 10 + p.width * 1.5; }

// How far a head reaches back from the tip: the line stops there so that it does not
// show through or poke out of a filled head.
qreal headDepth(ArrowHead h, qreal length) {
  // LineArrow and None reach back 0, so the line runs right to the tip.
  switch (h) {
    case ArrowHead::SolidArrow:
    case ArrowHead::Diamond:
      return length;
    case ArrowHead::Ellipse:
    case ArrowHead::Rectangle:
      return length * 0.8;
    default:
      return 0;
  }
}
}  // namespace

QPainterPath FlowLine::headPath(ArrowHead head, QPointF tip, QPointF from, bool& filled) const {
  QPainterPath p;
  // filled is set before the early return; callers skip empty paths, so its value matters only
  // when a head is drawn.
  filled = head != ArrowHead::LineArrow;
  QLineF axis(tip, from);
  // Ends that coincide give no direction, so no head is drawn.
  if (head == ArrowHead::None || axis.length() < 0.01) return p;
  const qreal len = headLength(data_.pen);
  // u points from the tip back along the line and n is at right angles to it. half is 40% of the
  // length, so a 13 px head is 10.4 px wide.
  const QPointF u = (from - tip) / axis.length();  // from the tip back along the line
  const QPointF n(-u.y(), u.x());
  const qreal half = len * 0.4;
  switch (head) {
    case ArrowHead::SolidArrow:
      p.addPolygon(QPolygonF({tip, tip + u * len + n * half, tip + u * len - n * half}));
      p.closeSubpath();
      break;
    case ArrowHead::LineArrow:
      p.moveTo(tip + u * len + n * half);
      p.lineTo(tip);
      p.lineTo(tip + u * len - n * half);
      break;
    case ArrowHead::Ellipse: {
      const qreal r = len * 0.4;
      // A circle of radius 0.4·len centred 0.4·len back touches the tip; its diameter 0.8·len
      // matches headDepth.
      p.addEllipse(tip + u * r, r, r);
      break;
    }
    case ArrowHead::Rectangle: {
      const qreal s = len * 0.4;
      // The square has sides of 0.8·len, with its front edge on the tip.
      const QPointF c = tip + u * s;
      p.addPolygon(
          QPolygonF({c + u * s + n * s, c + u * s - n * s, c - u * s - n * s, c - u * s + n * s}));
      p.closeSubpath();
      break;
    }
    case ArrowHead::Diamond: {
      // The diamond runs from the tip to len back and is widest halfway.
      const QPointF c = tip + u * (len / 2);
      p.addPolygon(QPolygonF({tip, c + n * half, tip + u * len, c - n * half}));
      p.closeSubpath();
      break;
    }
    case ArrowHead::None:
      break;
  }
  return p;
}

void FlowLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing);
  QLineF l(p1_, p2_);
  const qreal len = headLength(data_.pen);
  const qreal back1 = headDepth(data_.source.arrow, len),
              back2 = headDepth(data_.target.arrow, len);
  // A wide translucent halo under the line marks the selection; it is left out while the scene is
  // rendering.
  if (isSelected() && !rendering(this)) {
    painter->setPen(QPen(QColor(0, 90, 200, 90), data_.pen.width + 6, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(l);
  }
  QPen pen = toQPen(data_.pen);
  pen.setCapStyle(Qt::FlatCap);
  painter->setPen(pen);
  // Example: with solid arrows 13 px deep at both ends, a 30 px line draws only its middle 4 px. A
  // line of 26 px or less draws only the heads.
  if (l.length() > back1 + back2) {
    QLineF trimmed(l.pointAt(back1 / l.length()), l.pointAt(1 - back2 / l.length()));
    painter->drawLine(trimmed);
  }
  QPen headPen = toQPen(data_.pen);
  // Heads are always drawn solid, even on dashed lines.
  headPen.setStyle(Qt::SolidLine);
  // The source head sits at p1 and points away from p2; the target head sits at p2.
  for (auto [head, tip, from] :
       {std::tuple{data_.source.arrow, p1_, p2_}, std::tuple{data_.target.arrow, p2_, p1_}}) {
    bool filled = false;
    QPainterPath h = headPath(head, tip, from, filled);
    if (h.isEmpty()) continue;
    painter->setPen(headPen);
    painter->setBrush(filled ? QBrush(headPen.color()) : Qt::NoBrush);
    painter->drawPath(h);
  }
}

}  // namespace diagram
