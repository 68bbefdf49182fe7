/*
 * Wires the data module to its messenger: runner reports go through the sink, and every cached
 * dataset's questions go to a Yes/No box over the active window.
 */
#include "data/admindm.h"

#include <QApplication>

namespace vlt::admin {

TdmAdmin::TdmAdmin(Messenger& messenger) : messenger_(&messenger), sink_(&messenger) {
  setReportSink(&sink_);
  for (CachedDataset* cds : datasets())
    cds->setConfirm([this](const std::string& question) {
      // Reads messenger_ at call time, so setMessenger also redirects the datasets' questions.
      return messenger_->confirm(QApplication::activeWindow(), QString::fromStdString(question));
    });
}

void TdmAdmin::setMessenger(Messenger& messenger) {
  messenger_ = &messenger;
  sink_.setMessenger(&messenger);
}

void TdmAdmin::openDatasets() {
  for (CachedDataset* cds : datasets()) cds->open();
}

void TdmAdmin::closeAll() {
  VLT.close();
  CORP.close();
  for (CachedDataset* cds : datasets()) cds->close();
}

}  // namespace vlt::admin
