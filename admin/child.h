// TfrmChild: the designer window of one process inside the main window, captioned with
// the process name. This is the frame's stand-in until the flowchart designer takes its
// place: it holds no drawing, but it carries the new-process and unsaved-changes marks,
// saves and loads the process row, and asks before closing with unsaved changes.
// GUI thread only.
#pragma once

#include <QWidget>

#include "processes.h"

namespace vlt::admin {

class TfrmChild : public QWidget {
  Q_OBJECT
 public:
  // `dm` must outlive the window.
  explicit TfrmChild(TdmAdmin& dm, QWidget* parent = nullptr);

  QString processName() const { return windowTitle(); }
  // Set for a window made by New: its first Save asks for a name.
  bool isNewProcess = false;
  bool modified() const { return modified_; }
  void setModified(bool on);

  // Shows the process row (header.diagram is empty while there is no designer).
  void setHeader(const ProcessHeader& header) { header_ = header; }
  const ProcessHeader& header() const { return header_; }

  // Stores the process under its caption, clears the unsaved-changes mark and emits
  // saved(); the SQL runner reports failing statements.
  void save();

 signals:
  void saved(const QString& name);
  void modifiedChanged(bool on);

 protected:
  // With unsaved changes asks "Do you want to save the changes?": Yes saves and closes,
  // No closes, Cancel keeps the window.
  void closeEvent(QCloseEvent* event) override;

 private:
  TdmAdmin& dm_;
  ProcessHeader header_;
  bool modified_ = false;
};

}  // namespace vlt::admin
