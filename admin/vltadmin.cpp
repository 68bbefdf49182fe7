// vltadmin: the administrator's program. The main window makes the data module and
// shows the logon dialog when it first appears.
#include <QApplication>
#include <iostream>
#include <string_view>

#include "common/messages.h"
#include "frame/main.h"
#include "vltbuild.h"

namespace {

// VLT_DEFAULT_CONFIG_DIR is a string literal macro, joined to the text at compile time.
constexpr const char* kHelp =
    "Usage: vltadmin [Qt options]\n"
    "       vltadmin --help | --version\n"
    "\n"
    "The Veltara Administrator: designs processes as flowcharts and manages the\n"
    "workflow repository, its settings, users and rights, and the agent.\n"
    "\n"
    "It signs on with a connection profile, a section of vlt.ini, read from\n"
    "$VLT_CONFIG_DIR, else from " VLT_DEFAULT_CONFIG_DIR
    ". New Connection in the logon\n"
    "dialog sets up a repository and writes its profile there.\n"
    "\n"
    "  --help     this text.\n"
    "  --version  the program's name and version.\n"
    "Qt's own options are accepted too, e.g. -platform offscreen, -style NAME.\n"
    "\n"
    "Exit status: 0 when the program is closed; 2 for an unknown option.\n";

// Qt's own command-line options (QGuiApplication, QApplication, xcb), written with one
// dash or two; those in the second list take a value.
bool qtOption(std::string_view name, bool* takesValue) {
  // The name arrives without its dashes or "=value". *takesValue is set only when the function
  // returns true.
  static constexpr std::string_view kFlags[] = {"reverse", "nograb", "dograb", "sync",
                                                "widgetcount"};
  static constexpr std::string_view kValued[] = {"platform",      "platformpluginpath",
                                                 "platformtheme", "plugin",
                                                 "qmljsdebugger", "qwindowgeometry",
                                                 "qwindowicon",   "qwindowtitle",
                                                 "session",       "display",
                                                 "geometry",      "style",
                                                 "stylesheet",    "name",
                                                 "title",         "visual"};
  for (auto flag : kFlags) {
    if (name == flag) {
      *takesValue = false;
      return true;
    }
  }
  for (auto valued : kValued) {
    if (name == valued) {
      *takesValue = true;
      return true;
    }
  }
  return false;
}

}  // namespace

// A first pass answers --help or --version wherever they stand, even after an unknown option. A
// second pass rejects anything Qt would not accept, before QApplication is built.
int main(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "vltadmin " VLT_VERSION "\n";
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool takesValue = false;
    // "--platform=offscreen" yields "platform" and skips nothing, while "-style fusion" yields
    // "style" and skips "fusion". A lone "-" or any word without a dash is unexpected.
    if (arg.size() > 1 && arg[0] == '-') {
      // For "--" only one dash is stripped, leaving "-", which is unknown.
      std::string_view name = arg.substr(arg.size() > 2 && arg[1] == '-' ? 2 : 1);
      name = name.substr(0, name.find('='));
      if (qtOption(name, &takesValue)) {
        if (takesValue && arg.find('=') == std::string_view::npos) ++i;
        continue;
      }
    }
    std::cerr << "vltadmin: "
              << (!arg.empty() && arg[0] == '-' ? "unknown option " : "unexpected argument ") << arg
              << "\nTry 'vltadmin --help'.\n";
    return 2;
  }
  // QApplication gets the full argv and consumes its own options itself.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veltara Administrator"));
  QApplication::setApplicationVersion(QStringLiteral(VLT_VERSION));
  // The desktop entry's name, so the window gets its icon and menu entry.
  QApplication::setDesktopFileName(QStringLiteral("vltadmin"));
  // The messenger lives in main, so it outlives the window that uses it.
  vlt::admin::BoxMessenger messenger;
  vlt::admin::TfrmMain window(messenger);
  window.show();
  return app.exec();
}
