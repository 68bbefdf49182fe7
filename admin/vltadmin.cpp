// vltadmin: the administrator's program. The main window makes the data module and
// shows the logon dialog when it first appears.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltara Administrator"));
  return 0;
}
