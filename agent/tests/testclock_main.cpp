// vltagent with a timing that tests choose: the first tick after
// $VLT_AGENT_TEST_FIRST_TICK_MS and a DBPOLEMINS unit of $VLT_AGENT_TEST_MINUTE_MS
// milliseconds. Built for the tests only; the product keeps 10 seconds and minutes.
#include <cstdlib>

#include "agentprogram.h"
#include "popmailbox.h"

namespace {

std::chrono::milliseconds fromEnv(const char* name, std::chrono::milliseconds fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::chrono::milliseconds(std::atoll(v)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  vlt::agent::AgentTiming timing;
  timing.firstTick = fromEnv("VLT_AGENT_TEST_FIRST_TICK_MS", timing.firstTick);
  timing.minute = fromEnv("VLT_AGENT_TEST_MINUTE_MS", timing.minute);
  vlt::agent::Pop3Mailbox mailbox;
  return vlt::agent::runAgentProgram(std::vector<std::string>(argv + 1, argv + argc), timing,
                                     &mailbox);
}
