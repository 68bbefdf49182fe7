// TfrmAbout, "About": the product's name and version with a notice line and the web
// address; "Close" is the default and the cancel button. GUI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPixmap;
class QPushButton;

namespace vlt::admin {

// The product picture (three linked flowchart blocks), also the windows' icon.
QPixmap productPicture();

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QLabel* lblProduct;
  QLabel* lblNotice;
  QLabel* lblWeb;
  QPushButton* btnClose;
};

}  // namespace vlt::admin
