// vltagent: the Veltara Agent service; see --help.
#include "agentprogram.h"

int main(int argc, char** argv) {
  // The mail layer's POP3 client is wired in here once it is there; until then the
  // agent runs without the mail intake.
  return vlt::agent::runAgentProgram(std::vector<std::string>(argv + 1, argv + argc),
                                     vlt::agent::AgentTiming{}, nullptr);
}
