// The service program's command line: the switches INSTALL, UNINSTALL, START, STOP,
// STATUS (one of them at most), SILENT, HELP and VERSION, each written after "--", "-" or
// "/" in any letter case, and at most one other argument, the profile. Used by vltagent's main();
// pure parsing plus one function that carries out a registration through a ServiceControl. Any
// thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "servicecontrol.h"

namespace vlt::platform {

struct ServiceCommand {
  enum class Mode { Run, Install, Uninstall, Start, Stop, Status, Help, Version, Invalid };
  Mode mode = Mode::Run;
  bool silent = false;
  std::string profile;  // the start parameter; empty when none was given
  std::string error;    // what is wrong, for Mode::Invalid
};

// Parses the arguments after the program's name.
ServiceCommand parseServiceCommand(const std::vector<std::string>& args);

// The help text for the program `name`.
std::string serviceUsage(const std::string& name);

// Installs or uninstalls through `control` and reports the outcome, unless silent:
// "Service installed successfully" / "Service uninstalled successfully" on `out`, or
// "Service \"VeltaraAgent\" failed to install with error: \"...\"" (uninstall alike) on
// `err`. Returns the exit status: 0 on success, 1 on failure.
int runRegistration(const ServiceCommand& command, const std::string& program,
                    ServiceControl& control, std::ostream& out, std::ostream& err);

}  // namespace vlt::platform
