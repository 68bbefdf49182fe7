// vltadmin: the administrator's program. The main window makes the data module and
// shows the logon dialog when it first appears.
#include <QApplication>

#include "common/messages.h"
#include "frame/main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltara Administrator"));
  vlt::admin::BoxMessenger messenger;
  vlt::admin::TfrmMain window(messenger);
  window.show();
  return app.exec();
}
