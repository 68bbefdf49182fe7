/*
 * DiagramView puts a DiagramScene in a QGraphicsView and lays it out in a two-by-two grid with a
 * corner square, a top ruler and a left ruler, all three hidden at first. Zoom is a uniform scale
 * transform on the view. The rulers keep no scroll or zoom state: they repaint on each zoom change
 * and each scroll bar move, and read the view's transform and position at paint time. The print
 * dialog and the preview share one lazily created printer, and both end in print().
 */
#include "view.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <cmath>

namespace diagram {

// scene_ is declared before view_ in the class, so it is built first and view_ can be given it;
// both are children of this widget.
DiagramView::DiagramView(QWidget* parent)
    : QWidget(parent), scene_(new DiagramScene(this)), view_(new QGraphicsView(scene_, this)) {
  view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view_->setDragMode(QGraphicsView::RubberBandDrag);
  view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  view_->setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
  // The page's top left corner (the rulers' zero) stays in view as the window or the
  // drawing grows, rather than the middle of the page.
  view_->setResizeAnchor(QGraphicsView::NoAnchor);
  leftRuler_ = new Ruler(Qt::Vertical, view_, this);
  topRuler_ = new Ruler(Qt::Horizontal, view_, this);
  // The corner fills the cell where the rulers meet, so neither ruler is shifted against the view;
  // the visibility setters look it up by its object name.
  auto* corner = new QWidget(this);
  corner->setObjectName("rulerCorner");
  corner->setFixedSize(leftRuler_->sizeHint().width(), topRuler_->sizeHint().height());
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(corner, 0, 0);
  grid->addWidget(topRuler_, 0, 1);
  grid->addWidget(leftRuler_, 1, 0);
  grid->addWidget(view_, 1, 1);
  // Rulers start hidden, as a new designer window shows them.
  leftRuler_->hide();
  topRuler_->hide();
  corner->hide();
  // Repainting on every scroll bar change is what makes the rulers follow scrolling.
  for (QScrollBar* bar : {view_->horizontalScrollBar(), view_->verticalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, leftRuler_, qOverload<>(&QWidget::update));
    connect(bar, &QScrollBar::valueChanged, topRuler_, qOverload<>(&QWidget::update));
  }
}

DiagramView::~DiagramView() = default;

// Only the first show moves both scroll bars to their minimum, opening at the scene's top left;
// shown_ keeps later shows from undoing the user's scrolling.
void DiagramView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (shown_) return;
  shown_ = true;
  view_->horizontalScrollBar()->setValue(view_->horizontalScrollBar()->minimum());
  view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->minimum());
}

// The request is bounded first, so setZoom(500) stores and returns 300. zoomChanged fires only
// when the bounded value differs from the current one. The transform is replaced, not multiplied.
int DiagramView::setZoom(int percent) {
  const int z = qBound(kMinZoom, percent, kMaxZoom);
  if (z != zoom_) {
    zoom_ = z;
    view_->setTransform(QTransform::fromScale(z / 100.0, z / 100.0));
    leftRuler_->update();
    topRuler_->update();
    emit zoomChanged(z);
  }
  return zoom_;
}

// isHidden reports the ruler's own state even while this widget is not yet shown, when isVisible
// would be false.
bool DiagramView::leftRulerVisible() const { return !leftRuler_->isHidden(); }
bool DiagramView::topRulerVisible() const { return !topRuler_->isHidden(); }

// The corner is shown only while both rulers are.
void DiagramView::setLeftRulerVisible(bool on) {
  leftRuler_->setVisible(on);
  findChild<QWidget*>("rulerCorner")->setVisible(on && topRulerVisible());
}

void DiagramView::setTopRulerVisible(bool on) {
  topRuler_->setVisible(on);
  findChild<QWidget*>("rulerCorner")->setVisible(on && leftRulerVisible());
}

bool DiagramView::copyAsImage() {
  const QImage image = scene_->drawingImage();
  if (image.isNull()) return false;
  QApplication::clipboard()->setImage(image);
  return true;
}

// Made once and kept for the view's lifetime, so settings chosen in the page setup carry over to
// the preview and to printing.
QPrinter* DiagramView::printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return printer_.get();
}

// An inactive painter means the printer could not start, and nothing is drawn. The drawing
// rectangle is scaled by the smaller of real size (printer dpi over 96) and page fit, so it is
// never enlarged. At 1200 dpi real is 12.5; an 800 by 600 drawing on a 9600 by 13000 viewport
// gives fit 12, so it prints at 9600 by 7200 from the page's top left.
void DiagramView::print(QPrinter* printer) {
  QPainter painter(printer);
  if (!painter.isActive()) return;
  const QRectF source = scene_->drawingRect();
  if (source.isEmpty()) return;
  const QRectF page = painter.viewport();
  const qreal real = printer->resolution() / 96.0;
  const qreal fit = qMin(page.width() / source.width(), page.height() / source.height());
  const qreal s = qMin(real, fit);
  scene_->renderDrawing(&painter, QRectF(0, 0, source.width() * s, source.height() * s));
}

bool DiagramView::printWithDialog() {
  QPrintDialog dialog(printer(), this);
  if (dialog.exec() != QDialog::Accepted) return false;
  print(printer());
  return true;
}

// Each page the preview needs is painted by print with the printer that the preview passes.
bool DiagramView::printPreview() {
  QPrintPreviewDialog dialog(printer(), this);
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { print(p); });
  return dialog.exec() == QDialog::Accepted;
}

bool DiagramView::printerSetup() {
  QPageSetupDialog dialog(printer(), this);
  return dialog.exec() == QDialog::Accepted;
}

// ---- Ruler ---------------------------------------------------------------------------

Ruler::Ruler(Qt::Orientation orientation, QGraphicsView* view, QWidget* parent)
    : QWidget(parent), orientation_(orientation), view_(view) {
  // A horizontal ruler stretches in width and keeps a fixed height; a vertical one does the
  // reverse.
  setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                orientation == Qt::Horizontal ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  QFont f = font();
  f.setPixelSize(9);
  setFont(f);
}

QSize Ruler::sizeHint() const {
  return orientation_ == Qt::Horizontal ? QSize(100, 20) : QSize(20, 100);
}

void Ruler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(240, 240, 240));
  p.setPen(QColor(120, 120, 120));
  const bool horizontal = orientation_ == Qt::Horizontal;
  const int thickness = horizontal ? height() : width();
  const int length = horizontal ? width() : height();
  p.drawLine(horizontal ? QLine(0, thickness - 1, length, thickness - 1)
                        : QLine(thickness - 1, 0, thickness - 1, length));
  // Where scene coordinate 0 and 1 cm fall along this ruler.
  QWidget* vp = view_->viewport();
  // The offset from this ruler to the viewport, measured in window coordinates, turns viewport
  // positions into ruler positions. If the viewport begins 20 pixels right of the top ruler, scene
  // x mapped to viewport x 0 lands at ruler x 20.
  const QPoint shift = vp->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
  auto toRuler = [&](qreal sceneCoord) {
    const QPointF scenePoint = horizontal ? QPointF(sceneCoord, 0) : QPointF(0, sceneCoord);
    const QPoint v = view_->mapFromScene(scenePoint);
    return horizontal ? v.x() + shift.x() : v.y() + shift.y();
  };
  const qreal cm = DiagramView::kPixelsPerCm;
  // Only m11 is read; setZoom scales both axes equally, so it serves the vertical ruler too.
  const qreal pixelsPerCm = view_->transform().m11() * cm;
  // Label every n-th centimetre so that labels stay at least 30 pixels apart.
  int labelStep = 1;
  // The smallest step whose labels fall at least 30 pixels apart wins, and 100 is used if none
  // does. At 8 pixels a centimetre, steps 1 and 2 give 8 and 16, so every fifth centimetre is
  // labelled.
  for (int s : {1, 2, 5, 10, 20, 50, 100}) {
    labelStep = s;
    if (s * pixelsPerCm >= 30) break;
  }
  const bool showMm = pixelsPerCm >= 30;
  const QPointF topLeft = view_->mapToScene(QPoint(0, 0));
  // Starts one centimetre before the first visible one so that a mark at the edge is still drawn.
  // Negative scene coordinates get no marks, and the loop stops once a centimetre passes the
  // ruler's end.
  const qreal start = std::floor((horizontal ? topLeft.x() : topLeft.y()) / cm) - 1;
  for (qreal c = std::max(0.0, start);; c += 1) {
    const int pos = toRuler(c * cm);
    if (pos > length) break;
    if (showMm)
      for (int mm = 1; mm < 10; ++mm) {
        const int mpos = toRuler((c + mm / 10.0) * cm);
        const int tick = mm == 5 ? thickness / 2 : thickness / 4;
        horizontal ? p.drawLine(mpos, thickness - tick, mpos, thickness)
                   : p.drawLine(thickness - tick, mpos, thickness, mpos);
      }
    const long n = std::lround(c);
    // c stays a whole number, so lround gives the exact centimetre. Unlabelled centimetres get
    // only their millimetre ticks.
    if (n % labelStep != 0) continue;
    horizontal ? p.drawLine(pos, 0, pos, thickness) : p.drawLine(0, pos, thickness, pos);
    const QString label = QString::number(n);
    if (horizontal) {
      p.drawText(pos + 2, 10, label);
    } else {
      p.save();
      p.translate(10, pos + 2);
      p.rotate(90);
      p.drawText(0, 0, label);
      p.restore();
    }
  }
}

}  // namespace diagram
