#include "agentprogram.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "eventlog.h"
#include "process.h"
#include "servicecommand.h"
#include "servicecontrol.h"
#include "signals.h"

namespace vlt::agent {
namespace {

std::string ownPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n))
                                                       : std::string("vltagent");
}

}  // namespace

int runAgentProgram(const std::vector<std::string>& args, const AgentTiming& timing,
                    Mailbox* mailbox) {
  using Mode = platform::ServiceCommand::Mode;
  const platform::ServiceCommand command = platform::parseServiceCommand(args);
  switch (command.mode) {
    case Mode::Help:
      std::cout << platform::serviceUsage("vltagent");
      return 0;
    case Mode::Invalid:
      std::cerr << "vltagent: " << command.error << "\n\n" << platform::serviceUsage("vltagent");
      return 2;
    case Mode::Install:
    case Mode::Uninstall: {
      const auto control = platform::makeServiceControl();
      return platform::runRegistration(command, ownPath(), *control, std::cout, std::cerr);
    }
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
