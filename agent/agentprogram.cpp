#include "agentprogram.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "eventlog.h"
#include "process.h"
#include "procs.h"
#include "replykeys.h"
#include "servicecommand.h"
#include "servicecontrol.h"
#include "signals.h"
#include "vltbuild.h"

namespace vlt::agent {
namespace {

std::string ownPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n))
                                                       : std::string("vltagent");
}

// vltagent --rotate-reply-key PROFILE: a new reply key for the profile's repository; the
// keys themselves are never printed.
int rotateKey(const std::string& profile) {
  Tdm dm;
  struct Sink : SqlReportSink {
    void report(const std::string& text) override { std::cerr << "vltagent: " << text << "\n"; }
  } sink;
  dm.setReportSink(&sink);
  if (const Status s = openConnection(dm.VLT, readProfile(profile)); !s.ok()) {
    std::cerr << "vltagent: " << s.message() << "\n";
    return 1;
  }
  const Status s = rotateReplyKey(dm);
  dm.VLT.close();
  if (!s.ok()) {
    std::cerr << "vltagent: " << s.message() << "\n";
    return 1;
  }
  std::cout << "A new reply key signs the tags of e-mails from now on; tags signed with the "
               "key before it stay valid until they expire.\n";
  return 0;
}

// --start, --stop and --status through the machine's service manager. The status's
// exit codes are those of an init script's status: 0 running, 3 not running.
int controlService(const platform::ServiceCommand& command, std::ostream& out, std::ostream& err) {
  using Mode = platform::ServiceCommand::Mode;
  const auto control = platform::makeServiceControl();
  const std::string& profile = command.profile;
  if (command.mode == Mode::Status) {
    platform::ServiceState state{};
    if (const Status s = control->query(profile, &state); !s.ok()) {
      err << "vltagent: " << platform::systemdUnitName(profile) << ": " << s.message() << "\n";
      return 1;
    }
    out << platform::systemdUnitName(profile) << ": " << platform::serviceStateText(state) << "\n";
    return state == platform::ServiceState::Stopped ? 3 : 0;
  }
  const Status s = command.mode == Mode::Start ? control->start(profile) : control->stop(profile);
  if (!s.ok()) {
    err << "vltagent: " << platform::systemdUnitName(profile) << ": " << s.message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int runAgentProgram(const std::vector<std::string>& args, const AgentTiming& timing,
                    Mailbox* mailbox) {
  using Mode = platform::ServiceCommand::Mode;
  if (args.size() == 2 && args[0] == "--rotate-reply-key") return rotateKey(args[1]);
  const platform::ServiceCommand command = platform::parseServiceCommand(args);
  switch (command.mode) {
    case Mode::Help:
      std::cout << platform::serviceUsage("vltagent");
      return 0;
    case Mode::Invalid:
      std::cerr << "vltagent: " << command.error << "\n\n" << platform::serviceUsage("vltagent");
      return 2;
    case Mode::Version:
      std::cout << "vltagent " VLT_VERSION "\n";
      return 0;
    case Mode::Install:
    case Mode::Uninstall: {
      const auto control = platform::makeServiceControl();
      return platform::runRegistration(command, ownPath(), *control, std::cout, std::cerr);
    }
    case Mode::Start:
    case Mode::Stop:
    case Mode::Status:
      return controlService(command, std::cout, std::cerr);
    case Mode::Run:
      break;
  }
  // The signals are blocked before anything else, so a stop that comes early waits for
  // the loop instead of killing the agent half-way through its start.
  platform::SignalWatch signals;
  signal(SIGPIPE, SIG_IGN);
  // Without a syslog daemon (a container, a minimal machine) reports would be lost:
  // standard error keeps them (under systemd that is the journal).
  platform::EventLog log(std::string(platform::kServiceName),
                         platform::stderrIsTerminal() || !platform::syslogListening());
  const std::string dir = platform::ownDirectory();
  std::string engine = platform::findProgram("vltengine", dir);
  if (engine.empty()) {
    engine = dir + "/vltengine";
    log.error("vltengine was found neither in " + dir + " nor on PATH.", kAgentEvent);
  }
  TVeltaraAgent agent(log, mailbox, engine);
  if (!agent.ServiceStart(command.profile)) return 1;
  agent.ServiceExecute(signals, timing);
  return 0;
}

}  // namespace vlt::agent
