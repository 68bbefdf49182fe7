// The sign-on: opens the repository connection from a profile, checks the user, the
// repository's set-up and the corporate connection, loads the data module's datasets,
// records the sign-on and reads the user's function rights. Messages go through the
// data module's messenger. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "data/admindm.h"

namespace vlt::admin {

// What a sign-on switches in the main window.
class SignOnTarget {
 public:
  virtual ~SignOnTarget() = default;
  virtual void setConnected(bool on) = 0;
  // "ON" ticks Workflow On, "OFF" Workflow Off; other values tick neither.
  virtual void setSystemStatus(const QString& value) = 0;
  virtual void setStatusText(const QString& text) = 0;
  virtual void setFunctionRights(const QStringList& rights) = 0;
};

enum class SignOnResult {
  Ok,             // signed on (possibly without a corporate connection)
  ConnectFailed,  // the repository connection failed; its message was shown
  Invalid,        // unknown user, wrong password or expired account
  NotSetUp,       // SYSTEM/STATUS is empty; the message was shown
};

inline constexpr const char* kNotSetUpText =
    "Veltara system table WF_SETTINGS has not been populated with values using SQL.  Please "
    "see installation instructions.";
inline constexpr const char* kCorpFailedText =
    "Unable to connect to the corporate database.  Please check your settings under "
    "Connections.";

// Runs every step in order. `parent` owns the message boxes.
SignOnResult signOn(TdmAdmin& dm, SignOnTarget& target, const QString& profile,
                    const QString& userId, const QString& password, QWidget* parent = nullptr);

}  // namespace vlt::admin
