/*
 * Draws the product picture in code and builds the About dialog around it: the picture at the
 * left, three text lines at the right, and Close below, at a fixed size.
 */
#include "frame/about.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vlt::admin {
QPixmap productPicture() {
  // A 72 by 72 transparent pixmap; every coordinate below is in this space.
  QPixmap pixmap(72, 72);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 70, 120), 2));
  // The connectors are drawn first so the blocks painted after them cover their ends. The vertical
  // one starts inside the top block (y 4 to 20) and ends inside the bottom one (y 52 to 68); the
  // branch ends inside the circle (x 56 to 68).
  p.drawLine(36, 18, 36, 54);
  p.drawLine(36, 36, 60, 36);
  p.setBrush(QColor(90, 140, 210));
  p.drawRoundedRect(22, 4, 28, 16, 4, 4);
  p.drawRoundedRect(22, 52, 28, 16, 4, 4);
  // A diamond of half-width 10 centred at (36, 36), over the joint of the lines.
  QPainterPath diamond;
  diamond.moveTo(36, 26);
  diamond.lineTo(46, 36);
  diamond.lineTo(36, 46);
  diamond.lineTo(26, 36);
  diamond.closeSubpath();
  p.setBrush(QColor(240, 190, 80));
  p.drawPath(diamond);
  p.setBrush(QColor(120, 190, 120));
  p.drawEllipse(56, 30, 12, 12);
  return pixmap;
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  // The background picture: a soft vertical gradient.
  setStyleSheet(QStringLiteral(
      "#frmAbout { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, "
      "stop:1 #dde6f3); }"));
  auto* picture = new QLabel;
  picture->setPixmap(productPicture());
  lblProduct = new QLabel(QStringLiteral("VLT Administrator 4.0"));
  QFont big = lblProduct->font();
  // A 10-point default font, for example, becomes 15 points, bold.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  lblProduct->setFont(big);
  lblNotice = new QLabel(QStringLiteral("Veltara workflow system. Free software for Linux."));
  lblWeb = new QLabel(QStringLiteral("https://veltara.example.org"));
  // The address can be selected and copied but is not a link.
  lblWeb->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnClose = new QPushButton(QStringLiteral("Close"));
  btnClose->setDefault(true);
  // Close rejects the dialog; nothing here accepts it.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  auto* texts = new QVBoxLayout;
  texts->addWidget(lblProduct);
  texts->addWidget(lblNotice);
  texts->addWidget(lblWeb);
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 14);
  layout->addLayout(top);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace vlt::admin
