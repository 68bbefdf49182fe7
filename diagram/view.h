// The flowchart widget a designer window embeds: the scene in a graphics view with a
// left and a top ruler in centimetres, zoom from 10% to 300%, copy as image and printing
// through Qt's print support. GUI thread only.
#pragma once

#include <QGraphicsView>
#include <QWidget>
#include <memory>

#include "scene.h"

class QPrinter;

namespace diagram {

class Ruler;

class DiagramView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 300;
  static constexpr qreal kPixelsPerCm = DiagramScene::kGridSpacing * 5;

  explicit DiagramView(QWidget* parent = nullptr);
  ~DiagramView() override;

  DiagramScene* scene() const { return scene_; }
  QGraphicsView* graphicsView() const { return view_; }

  int zoom() const { return zoom_; }
  // Sets the zoom in percent, held to 10..300; returns the zoom now in force.
  int setZoom(int percent);

  bool leftRulerVisible() const;
  bool topRulerVisible() const;
  void setLeftRulerVisible(bool on);
  void setTopRulerVisible(bool on);

  // Puts an image of the drawing on the clipboard; false for an empty drawing.
  bool copyAsImage();

  // The printer shared by the set-up, preview and print of this view (created on first use).
  QPrinter* printer();
  // Prints the drawing on one page, at its real size (96 pixels an inch) when it fits and
  // shrunk to the page when it does not.
  void print(QPrinter* printer);
  // The dialogs; each returns false when the user cancels.
  bool printWithDialog();
  bool printPreview();
  bool printerSetup();

 signals:
  void zoomChanged(int percent);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool shown_ = false;
  DiagramScene* scene_;
  QGraphicsView* view_;
  Ruler* leftRuler_;
  Ruler* topRuler_;
  int zoom_ = 100;
  std::unique_ptr<QPrinter> printer_;
};

// A ruler along one side of the view, marked in centimetres and millimetres from the
// scene's origin; follows scrolling and zoom.
class Ruler : public QWidget {
  Q_OBJECT

 public:
  Ruler(Qt::Orientation orientation, QGraphicsView* view, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Qt::Orientation orientation_;
  QGraphicsView* view_;
};

}  // namespace diagram
