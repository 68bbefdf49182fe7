// The selectors of a "Drawing" tool bar, bound to the active diagram like the actions:
// shape colour, gradient, brush style, shadow, font size, font, text colour, line style,
// line width and line colour. A choice applies to the target's selection; selecting a
// block shows its attributes. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include "view.h"

class QComboBox;
class QFontComboBox;
class QToolBar;
class QToolButton;

namespace diagram {

class DrawingSelectors : public QObject {
  Q_OBJECT

 public:
  // The selector widgets are children of `parent` until added to a tool bar.
  explicit DrawingSelectors(QWidget* parent);

  // Binds the selectors to `view` (nullptr: none, and they are disabled).
  void setTarget(DiagramView* view);
  // Adds the selectors to `bar` in the order listed above.
  void addTo(QToolBar* bar) const;

  QToolButton* shapeColor;  // a palette menu, and "More Colors..." for the colour dialog
  QComboBox* gradient;      // "None", "Vertical", "Horizontal", "Diagonal" (to grey)
  QComboBox* brushStyle;
  QToolButton* shadow;  // checkable
  QComboBox* fontSize;  // editable, "8" at start
  QFontComboBox* font;  // "Arial" at start
  QToolButton* textColor;
  QComboBox* lineStyle;
  QComboBox* lineWidth;
  QToolButton* lineColor;

 private:
  QToolButton* colorButton(const QString& tip, const QColor& initial,
                           void (DiagramScene::*apply)(const QColor&));
  void showSelection();
  DiagramScene* scene() const { return target_ ? target_->scene() : nullptr; }

  QPointer<DiagramView> target_;
  QMetaObject::Connection selectionConnection_;
};

}  // namespace diagram
