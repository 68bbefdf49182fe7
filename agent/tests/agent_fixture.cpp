/*
 * Implements the agent test fixture. SetUp creates the interface table REQ, points the
 * INTEGRATIONS settings at it and at a POP account, and exports a recorder directory through
 * VLT_RECORDER_DIR. startAgent builds the agent with the recording log and the mailbox in use, and
 * tick drives one timer tick and then waits for the engines it started. recorded reads back the
 * recorder's NUL-separated files. tag records a sent mail and signs a reply tag with the
 * repository key, which replyKey creates on first use.
 */
#include "agent_fixture.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "uEncrypt.h"

namespace vlt::agent::test {

std::string recorderProgram() { return VLT_ENGINE_RECORDER; }
std::string agentTestProgram() { return VLT_AGENT_TEST_PROGRAM; }

// Counts matching lines, not occurrences: a line holding the text twice counts once.
int RecordingLog::count(const std::string& text) const {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

void AgentTest::SetUp() {
  EngineE2E::SetUp();
  // Nothing is configured when the base setup has already failed fatally.
  if (HasFatalFailure()) return;
  corpSql(
      "create table REQ (PROC varchar(90) null, INST varchar(20) null, CUSTOM varbinary(200) "
      "null)");
  setting("INTERFACETABLE", "REQ");
  setting("PARMPROCESS", "PROC");
  setting("PARMINSTANCE", "INST");
  setting("PARMCUSTOM", "CUSTOM");
  setting("POPHOSTNAME", "127.0.0.1");
  setting("POPACCOUNTNAME", "agent");
  setting("POPPASSWORD", vlt::scramble("s3cret"));
  recorderDir_ = scratch_ + "/recorded";
  std::filesystem::create_directories(recorderDir_);
  // Overwrites any earlier value so the recorder, started as a child process, inherits this test's
  // directory.
  setenv("VLT_RECORDER_DIR", recorderDir_.c_str(), 1);
}

void AgentTest::TearDown() {
  // The agent goes before the base teardown runs.
  agent_.reset();  // waits for its engines
  EngineE2E::TearDown();
}

void AgentTest::setting(const std::string& id, const std::string& value,
                        const std::string& section) {
  std::string quoted;
  // Doubles each quote and backslash, so "it's" becomes "it''s" and "a\b" becomes "a\\b". The
  // value then lands literally inside the SQL string; id and section are inserted as given.
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += c;
    quoted += c;
  }
  sql("update WF_SETTINGS set VAL = '" + quoted + "' where SECTION = '" + section +
      "' and IDENTIFIER = '" + id + "'");
}

void AgentTest::quickProcess(const std::string& name, const std::string& parms) {
  process(name, parms, "S");
  node(name, "S", "Message", "", "Y");
  edge(name, "S", "");
}

void AgentTest::startAgent(bool recorder) {
  agent_ = std::make_unique<TVeltaraAgent>(
      log_, mailboxInUse_, recorder ? recorderProgram() : vlt::engine::test::engineProgram());
  // On failure the message shows the logged lines. The assertion returns from startAgent only, so
  // schedule_ stays null.
  ASSERT_TRUE(agent_->ServiceStart(wf_)) << ::testing::PrintToString(log_.lines);
  schedule_ = std::make_unique<TickSchedule>(TickSchedule::Clock::now(), std::chrono::seconds(10));
}

void AgentTest::tick() {
  agent_->Timer1Timer(*schedule_, TickSchedule::Clock::now(), std::chrono::milliseconds(60000));
  // Waiting here lets assertions right after tick see everything the engines did.
  agent_->engines().waitAll();
}

std::vector<std::vector<std::string>> AgentTest::recorded() {
  std::vector<std::vector<std::string>> out;
  for (const auto& entry : std::filesystem::directory_iterator(recorderDir_)) {
    // A recorder writes "<pid>.tmp" and renames it only after closing, so a .tmp file may still be
    // incomplete.
    if (entry.path().extension() == ".tmp") continue;
    std::vector<std::string> args;
    std::string all = vlt::engine::test::readFile(entry.path().string()), arg;
    // Every argument ends in a NUL, so "Q\0" "1\0" "\0" gives {"Q","1",""}. Any text after the
    // last NUL is dropped.
    for (char c : all) {
      if (c == '\0') {
        args.push_back(arg);
        arg.clear();
      } else {
        arg += c;
      }
    }
    out.push_back(args);
  }
  // Sorted because directory order and pid-based file names give no stable order.
  std::sort(out.begin(), out.end());
  return out;
}

std::string AgentTest::unsignedTag(const std::string& process, int instance,
                                   const std::string& db) {
  // An empty db stands for the test's own profile wf_.
  return "vlt:" +
         vlt::scramble((db.empty() ? wf_ : db) + "\\" + process + "\\" + std::to_string(instance));
}

vlt::ReplyKey AgentTest::replyKey() {
  const std::string stored =
      one("select coalesce(max(VAL), '') from WF_SETTINGS where IDENTIFIER = 'REPLYKEY'");
  // An existing stored key is reused. Otherwise a fresh key is stored, so every later tag and the
  // agent share it.
  if (auto key = vlt::readStoredReplyKey(stored)) return *key;
  vlt::ReplyKey key{};
  EXPECT_TRUE(vlt::randomReplyKey(&key));
  setting("REPLYKEY", vlt::storedReplyKey(key));
  return key;
}

std::string AgentTest::tag(const std::string& process, int instance, const std::string& db,
                           const std::string& node, int64_t validFor) {
  // One e-mail per instance, node and validity: a second one would supersede the first.
  const std::string key = process + "/" + std::to_string(instance) + "/" + db + "/" + node + "/" +
                          std::to_string(validFor);
  // A cached tag returns the same line without inserting a second sent-mail row.
  if (const auto known = tags_.find(key); known != tags_.end()) return known->second;
  vlt::MailId id{};
  EXPECT_TRUE(vlt::randomMailId(&id));
  lastMailId_ = vlt::mailIdHex(id);
  lastMessageId_ = "vlt." + lastMailId_ + "@corp.example";
  // SEQ is one more than the highest for the same process, instance and node, so the first mail
  // gets 1.
  sql("insert into WF_SENT_MAIL (MAIL_ID, MESSAGE_ID, PROCESS, INSTANCE, NODE, SEQ, SENT_DTTM) "
      "select '" +
      lastMailId_ + "', '" + lastMessageId_ + "', '" + process + "', " + std::to_string(instance) +
      ", '" + node + "', coalesce(max(SEQ), 0) + 1, now() from WF_SENT_MAIL where PROCESS = '" +
      process + "' and INSTANCE = " + std::to_string(instance) + " and NODE = '" + node + "'");
  // The expiry is now plus validFor seconds; the default 86400 means one day.
  const vlt::ReplyTag t{db.empty() ? wf_ : db, process, instance, id,
                        static_cast<int64_t>(std::time(nullptr)) + validFor};
  // If encoding fails, the line is "vlt:?".
  return tags_[key] = "vlt:" + vlt::encodeReplyTag(t, replyKey()).value_or("?");
}

}  // namespace vlt::agent::test
