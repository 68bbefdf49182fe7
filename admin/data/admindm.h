// TdmAdmin: the administrator's data module. It is the shared Tdm (connections VLT and
// CORP, their queries, the SQL runner reporting in a modal error box) with the cached
// datasets of the administrator and its delete-confirmation flag. One per program,
// made by the main window; GUI thread only.
#pragma once

#include <array>

#include "common/messages.h"
#include "data/cacheddataset.h"
#include "dm.h"

namespace vlt::admin {

class TdmAdmin : public Tdm {
 public:
  // `messenger` shows the runner's reports and the datasets' questions and must outlive
  // the module (or be replaced with setMessenger first).
  explicit TdmAdmin(Messenger& messenger);
  TdmAdmin(const TdmAdmin&) = delete;
  TdmAdmin& operator=(const TdmAdmin&) = delete;

  Messenger& messenger() const { return *messenger_; }
  void setMessenger(Messenger& messenger);

  // Whether deletions in the cached datasets ask first: set at sign-on and by the
  // options, read by every dataset at the moment of the delete.
  bool deleteConfirm = true;

  CachedDataset cdsWF_PROCESS{*this, "WF_PROCESS", {"PROCESS"}, deleteConfirm};
  CachedDataset cdsWF_SQL_HDR{*this, "WF_SQL_HDR", {"SQL_ID"}, deleteConfirm};
  CachedDataset cdsWF_EMAIL_HDR{*this, "WF_EMAIL_HDR", {"EMAIL_ID"}, deleteConfirm};
  CachedDataset cdsWF_INSTANCE{*this, "WF_INSTANCE", {"PROCESS", "INSTANCE"}, deleteConfirm};
  CachedDataset cdsWF_INSTANCE_LOG{*this, "WF_INSTANCE_LOG", {}, deleteConfirm};
  CachedDataset cdsWF_SYSTEM_LOG{*this, "WF_SYSTEM_LOG", {}, deleteConfirm};

  // The six datasets in the order the sign-on opens them.
  std::array<CachedDataset*, 6> datasets() {
    return {&cdsWF_PROCESS,  &cdsWF_SQL_HDR,      &cdsWF_EMAIL_HDR,
            &cdsWF_INSTANCE, &cdsWF_INSTANCE_LOG, &cdsWF_SYSTEM_LOG};
  }
  void openDatasets();
  // Closes VLT, CORP and then the datasets.
  void closeAll();

 private:
  Messenger* messenger_;
  MessengerSink sink_;
};

}  // namespace vlt::admin
