#include "servicecommand.h"

#include <algorithm>

namespace vlt::platform {
namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The switch's name without its "--", "-" or "/"; empty for an argument that is none.
std::string switchName(const std::string& arg) {
  if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) return upper(arg.substr(2));
  if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/')) return upper(arg.substr(1));
  return {};
}

}  // namespace

ServiceCommand parseServiceCommand(const std::vector<std::string>& args) {
  ServiceCommand c;
  bool install = false, uninstall = false, help = false;
  int positional = 0;
  for (const auto& arg : args) {
    const std::string name = switchName(arg);
    if (name.empty()) {
      if (++positional == 1) c.profile = arg;
      continue;
    }
    if (name == "INSTALL") {
      install = true;
    } else if (name == "UNINSTALL") {
      uninstall = true;
    } else if (name == "SILENT") {
      c.silent = true;
    } else if (name == "HELP" || name == "H" || name == "?") {
      help = true;
    } else {
      c.mode = ServiceCommand::Mode::Invalid;
      c.error = "unknown switch " + arg;
      return c;
    }
  }
  if (help) {
    c.mode = ServiceCommand::Mode::Help;
  } else if (install && uninstall) {
    c.mode = ServiceCommand::Mode::Invalid;
    c.error = "give either --install or --uninstall";
  } else if (positional > 1) {
    c.mode = ServiceCommand::Mode::Invalid;
    c.error = "one profile only";
  } else if (install) {
    c.mode = ServiceCommand::Mode::Install;
  } else if (uninstall) {
    c.mode = ServiceCommand::Mode::Uninstall;
  } else if (c.silent) {
    c.mode = ServiceCommand::Mode::Invalid;
    c.error = "--silent goes with --install or --uninstall";
  }
  return c;
}

std::string serviceUsage(const std::string& name) {
  return "Usage: " + name +
         " PROFILE\n"
         "       " +
         name +
         " --install [--silent] PROFILE\n"
         "       " +
         name +
         " --uninstall [--silent] [PROFILE]\n"
         "       " +
         name +
         " --help\n"
         "\n"
         "Veltara Agent: starts vltengine for the requests of the interface table, for\n"
         "pending instances and for e-mail replies, once every DBPOLEMINS minutes.\n"
         "\n"
         "  PROFILE      the connection profile (a section of vlt.ini) that names the\n"
         "               workflow database. Without a switch the agent runs in the\n"
         "               foreground, as a service manager expects; SIGTERM stops it after\n"
         "               the current tick, SIGUSR1 pauses and SIGUSR2 continues it.\n"
         "  --install    registers the service for PROFILE: the systemd unit\n"
         "               VeltaraAgent@PROFILE.service where systemd runs, else the\n"
         "               agent's own pid-file service manager ($VLT_SERVICE_DIR, default\n"
         "               /var/lib/veltara/services).\n"
         "  --uninstall  stops and removes the service of PROFILE, or every one.\n"
         "  --silent     reports the outcome of --install or --uninstall only by the\n"
         "               exit status.\n"
         "  --help       this text.\n"
         "\n"
         "Switches may also be written -INSTALL or /install, in any letter case.\n"
         "Errors go to syslog under \"VeltaraAgent\", and to standard error on a terminal.\n";
}

int runRegistration(const ServiceCommand& command, const std::string& program,
                    ServiceControl& control, std::ostream& out, std::ostream& err) {
  const bool install = command.mode == ServiceCommand::Mode::Install;
  const Status s =
      install ? control.install(program, command.profile) : control.uninstall(command.profile);
  if (!command.silent) {
    if (s.ok()) {
      out << (install ? "Service installed successfully" : "Service uninstalled successfully")
          << "\n";
    } else {
      err << "Service \"" << kServiceName << "\" failed to " << (install ? "install" : "uninstall")
          << " with error: \"" << s.message() << "\"\n";
    }
  }
  return s.ok() ? 0 : 1;
}

}  // namespace vlt::platform
