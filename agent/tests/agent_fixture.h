// Fixture of the agent's tests against the private MariaDB: the engine tests' fresh
// repository and corporate databases and process vocabulary, an interface table REQ
// configured in the INTEGRATIONS settings, an agent run in this process with the real
// vltengine (or a recorder that writes down its arguments), its event log read back,
// and an in-memory mailbox in place of the POP3 client unless a test sets another.
#pragma once

#include <map>
#include <memory>

#include "e2e_fixture.h"
#include "eventlog.h"
#include "memorymailbox.h"
#include "replytag.h"
#include "service.h"

namespace vlt::agent::test {

class RecordingLog : public platform::EventLog {
 public:
  RecordingLog() : EventLog("VeltaraAgentTest", false) {}
  void error(std::string_view message, int eventId) override {
    lines.push_back(std::string(message) + " [" + std::to_string(eventId) + "]");
  }
  // Lines that contain `text`.
  int count(const std::string& text) const;
  std::vector<std::string> lines;
};

class AgentTest : public vlt::engine::test::EngineE2E {
 protected:
  void SetUp() override;
  void TearDown() override;

  void setting(const std::string& id, const std::string& value,
               const std::string& section = "INTEGRATIONS");
  // A one-node process that completes at once; `parms` names its user parameters.
  void quickProcess(const std::string& name, const std::string& parms = "");
  // Starts the agent on the profile with the real engine (or the recorder).
  void startAgent(bool recorder = false);
  // One tick, then waits for the engines it started.
  void tick();
  // The argument lists the recorder received, sorted.
  std::vector<std::vector<std::string>> recorded();
  // A signed tag line for an e-mail of `node` of the instance, recorded as sent now
  // (the repository's reply key made when there is none yet); `db` is the profile.
  std::string tag(const std::string& process, int instance, const std::string& db = "",
                  const std::string& node = "Email1", int64_t validFor = 86400);
  // The last new tag's e-mail id (hex) and Message-ID; the tags made so far.
  std::string lastMailId_, lastMessageId_;
  std::map<std::string, std::string> tags_;
  // The older, unsigned tag line.
  std::string unsignedTag(const std::string& process, int instance, const std::string& db = "");
  vlt::ReplyKey replyKey();
  int count(const std::string& query) { return std::stoi(one(query)); }

  RecordingLog log_;
  MemoryMailbox mailbox_;
  Mailbox* mailboxInUse_ = &mailbox_;  // what startAgent hands the agent
  std::unique_ptr<TVeltaraAgent> agent_;
  std::unique_ptr<TickSchedule> schedule_;
  std::string recorderDir_;
};

std::string recorderProgram();
std::string agentTestProgram();

}  // namespace vlt::agent::test
