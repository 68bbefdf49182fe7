// vltagent: the Veltara Agent service; see --help.
#include "agentprogram.h"
#include "popmailbox.h"

int main(int argc, char** argv) {
  vlt::agent::Pop3Mailbox mailbox;
  return vlt::agent::runAgentProgram(std::vector<std::string>(argv + 1, argv + argc),
                                     vlt::agent::AgentTiming{}, &mailbox);
}
