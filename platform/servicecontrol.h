// Registering and controlling the agent service, one instance per connection profile:
// install, uninstall, start, stop, pause, continue and query, behind one interface with
// two back ends: systemd (a template unit "VeltaraAgent@.service" whose instance name is
// the profile) where systemd runs, else a small pid-file manager of our own. Used by
// vltagent's switches and by the administrator. One object per thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vltstatus.h"

namespace vlt::platform {

inline constexpr std::string_view kServiceName = "VeltaraAgent";
inline constexpr std::string_view kServiceDisplayName = "Veltara Agent";

// The service states as the administrator shows them, by code.
enum class ServiceState : int {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

// "Stopped", "Starting", "Stopping", "Running", "Continue Pending", "Pause Pending",
// "Paused".
std::string_view serviceStateText(ServiceState state);

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Registers the service for `profile`, started as `program profile`, to start with the
  // machine. Error: an empty or unusable profile, or the back end's own error text.
  virtual Status install(const std::string& program, const std::string& profile) = 0;
  // Stops and removes the registration of `profile`; an empty profile removes every one.
  virtual Status uninstall(const std::string& profile) = 0;
  // Asks the service to start, stop, pause or continue; returns once asked (a stop
  // completes when the running tick has ended). Error: not installed, not running (stop,
  // pause, continue), already running (start), or the back end's text.
  virtual Status start(const std::string& profile) = 0;
  virtual Status stop(const std::string& profile) = 0;
  virtual Status pause(const std::string& profile) = 0;
  virtual Status resume(const std::string& profile) = 0;
  // The state of the service of `profile`; error when it is not installed.
  virtual Status query(const std::string& profile, ServiceState* state) = 0;
};

// Whether systemd manages this machine (the directory /run/systemd/system exists).
bool systemdRuns();

// The systemd back end where systemd runs, else the pid-file back end.
std::unique_ptr<ServiceControl> makeServiceControl();

// The systemd back end: unit files in `unitDirectory`, commands through `systemctl`
// (a path or a name on PATH), always as an argument vector. Where
// `packagedUnitDirectory` holds the packages' template unit, install only enables.
std::unique_ptr<ServiceControl> makeSystemdServiceControl(
    const std::string& systemctl = "systemctl",
    const std::string& unitDirectory = "/etc/systemd/system",
    const std::string& packagedUnitDirectory = "");

// The pid-file back end, keeping its files in `directory`.
std::unique_ptr<ServiceControl> makePidFileServiceControl(const std::string& directory);

// The pid-file back end's directory: $VLT_SERVICE_DIR when set, else
// "/var/lib/veltara/services".
std::string pidFileServiceDirectory();

// "VeltaraAgent@" + profile + ".service" (a usable profile needs no escaping).
std::string systemdUnitName(std::string_view profile);

// The template unit's text for `program` (quoted for ExecStart).
std::string systemdUnitText(const std::string& program);

// Profiles that can name a service: letters, digits, "_", "." and ":", not beginning
// with ".". Such a name is its own unit instance name and file name, so nothing in it
// can change a path or a command line.
bool usableProfile(std::string_view profile);

}  // namespace vlt::platform
