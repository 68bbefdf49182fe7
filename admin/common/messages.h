// How the administrator talks to its user in message boxes. Every window asks through a
// Messenger so that tests can answer and record the boxes instead of blocking on them.
// GUI thread only.
#pragma once

#include <QString>
#include <optional>

#include "reportsink.h"

class QWidget;

namespace vlt::admin {

enum class MsgKind { Information, Warning, Error, Confirmation };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

class Messenger {
 public:
  virtual ~Messenger() = default;
  // Shows `text` modally with the given buttons and returns the user's answer; closing
  // the box without a button counts as Cancel (No for Yes/No).
  virtual MsgAnswer ask(QWidget* parent, const QString& text, MsgKind kind, MsgButtons buttons) = 0;
  // Asks for one line of text; nullopt when the user cancels.
  virtual std::optional<QString> askText(QWidget* parent, const QString& title,
                                         const QString& label, const QString& initial) = 0;

  void show(QWidget* parent, const QString& text, MsgKind kind = MsgKind::Information) {
    ask(parent, text, kind, MsgButtons::Ok);
  }
  bool confirm(QWidget* parent, const QString& text) {
    return ask(parent, text, MsgKind::Confirmation, MsgButtons::YesNo) == MsgAnswer::Yes;
  }
};

// The real thing: QMessageBox and QInputDialog, titled with the application's name.
class BoxMessenger : public Messenger {
 public:
  MsgAnswer ask(QWidget* parent, const QString& text, MsgKind kind, MsgButtons buttons) override;
  std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                 const QString& initial) override;
};

// The SQL runner's reports in the administrator: an error box, waiting until it is closed.
class MessengerSink : public SqlReportSink {
 public:
  // `messenger` must outlive the sink.
  explicit MessengerSink(Messenger* messenger) : messenger_(messenger) {}
  void setMessenger(Messenger* messenger) { messenger_ = messenger; }
  void report(const std::string& text) override;

 private:
  Messenger* messenger_;
};

}  // namespace vlt::admin
