/*
 * Builds the drawing tool bar's selector widgets and wires each one to a DiagramScene setter, so a
 * user's choice reaches whatever scene() returns at that moment. setTarget rebinds everything: it
 * drops the old selectionChanged connection, connects the new view's scene to showSelection,
 * enables or disables all ten widgets and refreshes their display. showSelection reads the first
 * selected control from a copy of the diagram and writes its attributes back into the widgets
 * while their signals are blocked. The three colour buttons come from colorButton, whose palette
 * entries and colour dialog all end in one lambda that repaints the button's swatch and applies
 * the colour.
 */
#include "selectors.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace diagram {
namespace {

// Second colour sent with every gradient chosen from the combo. The combo only picks the
// direction, so each gradient applied from the tool bar ends in this light grey.
const QColor kGradientEnd(192, 192, 192);

// Draws a 16x16 transparent icon holding a dark-grey outlined square filled with c, 13 pixels wide
// from (1,1). This icon is the only display a colour button has of its colour, and each palette
// menu entry uses one too.
QIcon swatch(const QColor& c) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::darkGray);
  p.setBrush(c);
  p.drawRect(1, 1, 13, 13);
  return QIcon(pm);
}

// Creates a non-editable combo with a tooltip and the items in the given order. The activated
// handlers below cast an item's index straight to a scene enum, so reordering a list changes what
// gets applied.
QComboBox* combo(QWidget* parent, const QString& tip, const QStringList& items) {
  auto* c = new QComboBox(parent);
  c->setToolTip(tip);
  c->addItems(items);
  return c;
}

}  // namespace

// Returns an instant-popup button offering sixteen fixed colours plus a colour dialog. Both paths
// call choose, which ignores an invalid colour, the dialog's result on cancel. Otherwise it
// repaints the swatch and calls the given DiagramScene setter through the member pointer on the
// current scene, if there is one.
QToolButton* DrawingSelectors::colorButton(const QString& tip, const QColor& initial,
                                           void (DiagramScene::*apply)(const QColor&)) {
  // The parent is the QWidget given to the constructor, which is also this QObject's parent, as
  // for the other selectors.
  auto* button = new QToolButton(qobject_cast<QWidget*>(parent()));
  button->setToolTip(tip);
  button->setIcon(swatch(initial));
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  // scene() is evaluated when a colour is chosen, not when the button is built, so the button
  // follows later setTarget calls.
  auto choose = [this, button, apply](const QColor& c) {
    if (!c.isValid()) return;
    button->setIcon(swatch(c));
    if (DiagramScene* s = scene()) (s->*apply)(c);
  };
  // This order fixes the menu action indices: red is action 4 and blue is action 12, which the
  // scene test triggers directly.
  for (Qt::GlobalColor g : {Qt::white, Qt::black, Qt::gray, Qt::lightGray, Qt::red, Qt::darkRed,
                            Qt::yellow, Qt::darkYellow, Qt::green, Qt::darkGreen, Qt::cyan,
                            Qt::darkCyan, Qt::blue, Qt::darkBlue, Qt::magenta, Qt::darkMagenta}) {
    const QColor c(g);
    // c is captured by value for each entry. QColor::name gives its #rrggbb text as the entry's
    // label.
    menu->addAction(swatch(c), c.name(), this, [choose, c] { choose(c); });
  }
  menu->addSeparator();
  // The dialog starts at white, shows the alpha channel, uses the button's tooltip as its title
  // and is parented to the current target view.
  menu->addAction(tr("More Colors..."), this, [this, choose, tip] {
    choose(QColorDialog::getColor(Qt::white, target_, tip, QColorDialog::ShowAlphaChannel));
  });
  button->setMenu(menu);
  return button;
}

// Widgets are created in tool-bar order and parented to parent. Every connection uses this as its
// context, so the handlers stop when the selectors object is destroyed.
DrawingSelectors::DrawingSelectors(QWidget* parent) : QObject(parent) {
  shapeColor = colorButton(tr("Shape color"), Qt::white, &DiagramScene::setShapeColor);
  gradient =
      combo(parent, tr("Gradient"), {tr("None"), tr("Vertical"), tr("Horizontal"), tr("Diagonal")});
  brushStyle =
      combo(parent, tr("Brush style"),
            {tr("Solid"), tr("Clear"), tr("Horizontal"), tr("Vertical"), tr("Forward diagonal"),
             tr("Backward diagonal"), tr("Cross"), tr("Diagonal cross")});
  shadow = new QToolButton(parent);
  shadow->setText(tr("Shadow"));
  shadow->setToolTip(tr("Shadow"));
  shadow->setCheckable(true);
  fontSize = combo(
      parent, tr("Font size"),
      {"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "24", "28", "36", "48", "72"});
  // Editable so that any size can be typed. textActivated then carries the typed text, which the
  // handler below parses.
  fontSize->setEditable(true);
  fontSize->setCurrentText("8");
  font = new QFontComboBox(parent);
  font->setToolTip(tr("Font"));
  font->setCurrentFont(QFont("Arial"));
  textColor = colorButton(tr("Text color"), Qt::black, &DiagramScene::setTextColor);
  lineStyle = combo(parent, tr("Line style"),
                    {tr("Solid"), tr("Dash"), tr("Dot"), tr("Dash dot"), tr("Dash dot dot")});
  lineWidth = combo(parent, tr("Line width"), {"1", "2", "3", "4", "5", "6", "8", "10"});
  lineColor = colorButton(tr("Line color"), Qt::black, &DiagramScene::setLineColor);

  // `activated` comes from the user only, so showing a selection applies nothing.
  connect(gradient, &QComboBox::activated, this, [this](int i) {
    // The combo index becomes the GradientStyle. For example, index 2 gives Horizontal, as the
    // scene test checks.
    if (DiagramScene* s = scene()) s->setGradient(static_cast<GradientStyle>(i), kGradientEnd);
  });
  connect(brushStyle, &QComboBox::activated, this, [this](int i) {
    if (DiagramScene* s = scene()) s->setBrushStyle(static_cast<BrushStyle>(i));
  });
  // clicked carries the button's new checked state, so the scene receives on after the first click
  // and off after the second.
  connect(shadow, &QToolButton::clicked, this, [this](bool on) {
    if (DiagramScene* s = scene()) s->setShadow(on);
  });
  connect(fontSize, &QComboBox::textActivated, this, [this](const QString& text) {
    bool ok = false;
    // Text that is not a number, such as "big", leaves ok false and nothing is applied. "10.5"
    // applies 10.5.
    const double size = text.toDouble(&ok);
    if (ok && scene()) scene()->setFontSize(size);
  });
  connect(font, &QComboBox::textActivated, this, [this](const QString& family) {
    if (DiagramScene* s = scene()) s->setFontFamily(family);
  });
  connect(lineStyle, &QComboBox::activated, this, [this](int i) {
    if (DiagramScene* s = scene()) s->setLineStyle(static_cast<LineStyle>(i));
  });
  connect(lineWidth, &QComboBox::textActivated, this, [this](const QString& text) {
    // This combo is not editable, so text is always one of the listed widths. For example, "4"
    // gives 4.0.
    if (DiagramScene* s = scene()) s->setLineWidth(text.toDouble());
  });
  // Starts unbound, which disables every widget until a view is set.
  setTarget(nullptr);
}

// Widgets are added in the same fixed order used by setTarget's enable loop.
void DrawingSelectors::addTo(QToolBar* bar) const {
  for (QWidget* w :
       std::initializer_list<QWidget*>{shapeColor, gradient, brushStyle, shadow, fontSize, font,
                                       textColor, lineStyle, lineWidth, lineColor})
    bar->addWidget(w);
}

// target_ is a QPointer, so if the view is destroyed scene() returns null and every handler does
// nothing. Disconnecting first stops a previous view's scene from driving showSelection.
void DrawingSelectors::setTarget(DiagramView* view) {
  disconnect(selectionConnection_);
  target_ = view;
  if (view != nullptr)
    selectionConnection_ = connect(view->scene(), &QGraphicsScene::selectionChanged, this,
                                   &DrawingSelectors::showSelection);
  for (QWidget* w :
       std::initializer_list<QWidget*>{shapeColor, gradient, brushStyle, shadow, fontSize, font,
                                       textColor, lineStyle, lineWidth, lineColor})
    w->setEnabled(view != nullptr);
  // Refreshes the widgets from the new view's current selection straight away.
  showSelection();
}

// With no scene or an empty selection the widgets keep their current values. Otherwise only the
// first selected name is shown.
void DrawingSelectors::showSelection() {
  DiagramScene* s = scene();
  if (s == nullptr) return;
  const QStringList names = s->selectedNames();
  if (names.isEmpty()) return;
  // pen points into this local copy, so it is used only while d is alive, within this call.
  const Diagram d = s->diagram();
  const std::string first = names.front().toStdString();
  const Pen* pen = nullptr;
  // A block sets every block widget and then its own outline pen. A line has only a pen, so the
  // block widgets keep what they last showed.
  if (const Block* b = d.block(first)) {
    // Blocked so that the programmatic changes below emit no change signals to anything listening.
    // The activated and clicked handlers above are not triggered by these setters anyway.
    const QSignalBlocker b1(gradient), b2(brushStyle), b3(shadow), b4(fontSize), b5(font);
    gradient->setCurrentIndex(static_cast<int>(b->gradient));
    brushStyle->setCurrentIndex(static_cast<int>(b->brush));
    shadow->setChecked(b->shadow);
    // QString::number(8.0) gives "8", which matches the list entry's text.
    fontSize->setCurrentText(QString::number(b->font.pointSize));
    font->setCurrentFont(QFont(QString::fromStdString(b->font.family)));
    shapeColor->setIcon(swatch(toQColor(b->shapeColor)));
    textColor->setIcon(swatch(toQColor(b->textColor)));
    pen = &b->pen;
  } else if (const Line* l = d.line(first)) {
    pen = &l->pen;
  }
  if (pen != nullptr) {
    // Applies to both a block's outline and a line, so the pen widgets are filled in one place.
    const QSignalBlocker b1(lineStyle), b2(lineWidth);
    lineStyle->setCurrentIndex(static_cast<int>(pen->style));
    lineWidth->setCurrentText(QString::number(pen->width));
    lineColor->setIcon(swatch(toQColor(pen->color)));
  }
}

}  // namespace diagram
