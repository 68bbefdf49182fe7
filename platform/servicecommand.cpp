/*
 * Parses the service program's arguments into a ServiceCommand and carries out registrations.
 * parseServiceCommand strips each switch's prefix with switchName, upper-cases it by ASCII rules
 * and collects the action switches in written order. It settles the mode only after the whole list
 * has been read, so help and version win over a conflict among the other arguments.
 * runRegistration hands an Install or Uninstall command to a ServiceControl and turns its Status
 * into a message and an exit status.
 */
#include "servicecommand.h"

#include <algorithm>
#include <utility>

#include "vltbuild.h"

namespace vlt::platform {
namespace {

// Only ASCII a to z change; every other byte, non-ASCII ones included, is kept, so a switch
// written with such letters matches no known name.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The switch's name without its "--", "-" or "/"; empty for an argument that is none.
std::string switchName(const std::string& arg) {
  // A bare "--" fails the first test and falls to the second, becoming the unknown switch "-".
  // Examples: "--Install" gives INSTALL and "/stop" gives STOP. A lone "-" or "/" counts as a
  // plain argument, but any longer argument starting with "/" is read as a switch.
  if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) return upper(arg.substr(2));
  if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/')) return upper(arg.substr(1));
  return {};
}

}  // namespace

ServiceCommand parseServiceCommand(const std::vector<std::string>& args) {
  using Mode = ServiceCommand::Mode;
  ServiceCommand c;
  bool help = false, version = false;
  // Each action keeps its spelling as written, so the conflict and missing-profile messages quote
  // the user's own form, e.g. "/start".
  std::vector<std::pair<Mode, std::string>> actions;  // the action switches, as written
  int positional = 0;
  for (const auto& arg : args) {
    const std::string name = switchName(arg);
    if (name.empty()) {
      // Only the first plain argument becomes the profile; the others are only counted, for the
      // "one profile only" check below.
      if (++positional == 1) c.profile = arg;
      continue;
    }
    if (name == "INSTALL") {
      actions.emplace_back(Mode::Install, arg);
    } else if (name == "UNINSTALL") {
      actions.emplace_back(Mode::Uninstall, arg);
    } else if (name == "START") {
      actions.emplace_back(Mode::Start, arg);
    } else if (name == "STOP") {
      actions.emplace_back(Mode::Stop, arg);
    } else if (name == "STATUS") {
      actions.emplace_back(Mode::Status, arg);
    } else if (name == "SILENT") {
      c.silent = true;
    } else if (name == "HELP" || name == "H" || name == "?") {
      help = true;
    } else if (name == "VERSION") {
      version = true;
    } else {
      // The first unknown switch ends parsing at once, before help or version are considered, so
      // "--help --bogus" is Invalid.
      c.mode = Mode::Invalid;
      c.error = "unknown switch " + arg;
      return c;
    }
  }
  // Looks only at the first action; when there are more, the mode is already Invalid before this
  // value is used.
  const bool registration = !actions.empty() && (actions[0].first == Mode::Install ||
                                                 actions[0].first == Mode::Uninstall);
  // The checks run in priority order: help, version, two or more actions, extra profiles, a stray
  // --silent, and last a missing profile. With no action and no error the mode stays Run, even
  // without a profile.
  if (help) {
    c.mode = Mode::Help;
  } else if (version) {
    c.mode = Mode::Version;
  } else if (actions.size() > 1) {
    c.mode = Mode::Invalid;
    c.error = "give only one of " + actions[0].second + " and " + actions[1].second;
  } else if (positional > 1) {
    c.mode = Mode::Invalid;
    c.error = "one profile only";
  } else if (c.silent && !registration) {
    c.mode = Mode::Invalid;
    c.error = "--silent goes with --install or --uninstall";
  } else if (!actions.empty()) {
    c.mode = actions[0].first;
    // Install may pass here without a profile and is then refused by the ServiceControl's profile
    // check. Uninstall without one means every service. Start, Stop and Status need one.
    if (c.profile.empty() && c.mode != Mode::Uninstall && c.mode != Mode::Install) {
      c.mode = Mode::Invalid;
      c.error = actions[0].second + " needs a PROFILE";
    }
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
         " --start|--stop|--status PROFILE\n"
         "       " +
         name +
         " --help|--version\n"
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
         "  --start, --stop\n"
         "               asks the service manager to start or stop the service of\n"
         "               PROFILE (which must be installed).\n"
         "  --status     prints the state of the service of PROFILE; the exit status\n"
         "               is 0 while it runs, 3 when it does not, 1 when it is not\n"
         "               installed.\n"
         "  --help       this text.\n"
         "  --version    the program's name and version.\n"
         "\n"
         "Switches may also be written -INSTALL or /install, in any letter case.\n"
         "vlt.ini is read from $VLT_CONFIG_DIR, else from " VLT_DEFAULT_CONFIG_DIR
         ".\n"
         "Errors go to syslog under \"VeltaraAgent\", and to standard error on a terminal.\n";
}

int runRegistration(const ServiceCommand& command, const std::string& program,
                    ServiceControl& control, std::ostream& out, std::ostream& err) {
  // Any mode other than Install is carried out as an uninstall, so callers pass only Install or
  // Uninstall commands.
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
