// TVeltaraAgent: the agent service. It opens the workflow connection from its profile
// and the corporate connection from the CONNECTIONS settings, then runs a tick whenever
// one falls due: interval, interface scan, pending scan, mail intake, deadline scan.
// Errors go to the event log; a lost server is reconnected at the next tick. Everything
// runs on the thread that made the object.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "claims.h"
#include "dm.h"
#include "engines.h"
#include "eventlog.h"
#include "mailbox.h"
#include "replies.h"
#include "replytag.h"
#include "schedule.h"
#include "signals.h"

namespace vlt::agent {

// Event IDs of the log: the agent's own reports, and errors that end a tick.
inline constexpr int kAgentEvent = 4;
inline constexpr int kTickEvent = 0;

// The longest a request's claim lives (the setting CLAIMSECONDS may make it shorter).
inline constexpr std::chrono::seconds kRequestClaimLifetime{30};

// One value a query returned, as text, with NULL told apart.
struct ItemValue {
  bool null = false;
  std::string text;
};

struct AgentTiming {
  std::chrono::milliseconds firstTick{10000};  // from the start of the running loop
  std::chrono::milliseconds minute{60000};     // the unit of DBPOLEMINS
};

class TVeltaraAgent : private SqlReportSink {
 public:
  // `log` must outlive the agent; `mailbox` may be nullptr (no mail intake) and must
  // outlive it otherwise; `enginePath` is the vltengine to start.
  TVeltaraAgent(platform::EventLog& log, Mailbox* mailbox, std::string enginePath);
  ~TVeltaraAgent() override;
  TVeltaraAgent(const TVeltaraAgent&) = delete;
  TVeltaraAgent& operator=(const TVeltaraAgent&) = delete;

  // Opens the workflow connection from `profile` (false, and the reason logged, when
  // there is no profile or it cannot connect) and tries the corporate one (a failure is
  // logged; the next tick tries again).
  bool ServiceStart(const std::string& profile);
  // Runs ticks as they fall due until a stop request; pause and continue requests
  // suspend and resume the ticks. Returns after ServiceStop.
  void ServiceExecute(platform::SignalWatch& signals, const AgentTiming& timing);
  // Waits for the engines still running and closes both connections.
  void ServiceStop();

  // One tick begun at `now`: reconnects what was lost, then the four steps. `minute`
  // is the unit of DBPOLEMINS.
  void Timer1Timer(TickSchedule& schedule, TickSchedule::Clock::time_point now,
                   std::chrono::milliseconds minute);

  // The steps, in their order (the tick runs them; tests may run one alone).
  bool refreshInterval(TickSchedule& schedule, TickSchedule::Clock::time_point now,
                       std::chrono::milliseconds minute);
  void interfaceScan();
  void pendingScan();
  void mailIntake();
  void deadlineScan();  // deadlinestep.cpp

  EngineStarter& engines() { return engines_; }
  bool paused() const { return paused_; }

 private:
  void report(const std::string& text) override;  // the SQL runner's reports
  void logError(const std::string& text, int eventId = kAgentEvent);
  void ensureConnections();
  bool alive(dbx::Query& probe);
  void readEngineLimit();
  // What the mail step reads once per tick: the keys that verify tags (the current one
  // and the one before), whether unsigned tags count, the trusted authserv-id and whether
  // the sender must be an addressee.
  struct ReplyRules {
    std::vector<ReplyKey> keys;
    bool acceptUnsigned = false;
    std::string authservId;
    bool checkSender = true;
    std::string mailbox;  // the POP3 host and account, which name the copies' UIDLs
  };
  // What one reply asks for, once it has passed every check but the replay checks.
  struct Reply {
    std::vector<std::string> args;  // the engine's arguments
    std::string mailId;             // the signed tag's e-mail id (hex); "" for an unsigned tag
    std::string tagKey;             // what identifies the tag among replies
    std::string where;              // "process P, instance N" for reports
    std::string answerKey;          // the claim key of the tag with this first line
    std::string owner;              // the claims' owner: this agent and this copy
    bool actedHere = false;         // this copy acted before: delete it, nothing more
  };
  ReplyRules readReplyRules();
  bool acceptsUnsignedTags();
  // Whether the agent acts on `message` (or, with reply->actedHere, only deletes it);
  // reports (once) why not where it is for this agent and not acted on.
  bool judgeReply(const ReceivedMessage& message, const ReplyRules& rules, Reply* reply);
  // The checks of judgeReply on the tags found in the message: true when the agent acts
  // on it; otherwise *why says why where it is for this agent ("" where it is not).
  bool checkReply(const ReceivedMessage& message, const std::vector<TagCandidate>& candidates,
                  const ReplyRules& rules, Reply* reply, std::string* why);
  // The instance's status; "" when there is no such instance.
  std::string instanceStatus(const std::string& process, const std::string& instance);
  // The recorded e-mail of the first of `ids` that this repository sent; "" for none.
  std::string sentMailAnswered(const std::vector<std::string>& ids);
  struct SentMail {
    std::string process, instance, node, seq;
  };
  std::optional<SentMail> sentMail(const std::string& mailId);
  bool superseded(const SentMail& mail);
  bool senderIsRecipient(const std::string& sender, const std::string& process,
                         const std::string& instance);
  void reportOnce(const ReceivedMessage& message, const std::string& text);
  // Claims a request of the interface scan, starts its engine and deletes it.
  void handleRequest(const ItemValue& process, const ItemValue& instance, const ItemValue& custom,
                     const std::string& deleteSql, std::chrono::seconds ttl);
  // Runs the request's delete: the rows deleted; nullopt when it failed (reported).
  std::optional<int64_t> deleteRequest(const std::string& deleteSql, const ItemValue& process,
                                       const ItemValue& instance, const ItemValue& custom);
  // Whether a finished claim of a reply was finished for this copy of it (the copy
  // that acted; true) or for another copy (a replay: reported once; false).
  bool actedHere(const ReceivedMessage& message, const Reply& reply, const std::string& finishedBy);
  // Starts the engine for a judged reply unless it has acted before or another agent
  // acts on it now; true when the reply is to be deleted (this copy acted).
  bool actOnReply(const ReceivedMessage& message, const Reply& reply);
  // The reply's two claims taken one at a time (one of them exists): both are the
  // agent's now (Taken), this copy acted before (ActedHere: it is deleted), or the reply
  // stays (Left; reported where that is for the operator).
  enum class ReplyClaim { Taken, ActedHere, Left };
  ReplyClaim claimOneByOne(const ReceivedMessage& message, const Reply& reply,
                           const std::string& key);

  platform::EventLog& log_;
  Mailbox* mailbox_;
  std::string profile_;
  Tdm dm_;
  dbx::Query sqlCORPGeneral2_{dm_.CORP};  // the request delete, beside the scan's query
  EngineStarter engines_;
  // Claims of requests and replies (claims.h), so that several agents over one
  // repository act on each once; the lifetime is read with the engine limit.
  Claims claims_{dm_.VLT};
  std::string owner_ = claimOwner("agent");
  std::chrono::seconds claimTtl_{kDefaultClaimSeconds};
  std::chrono::steady_clock::time_point purgedAt_{};  // the last purge of request claims
  bool paused_ = false;
  std::set<std::string> reported_;  // replies already reported in this run
};

// The owner of a reply's claims: the agent's owner name and, behind "#", a name of the
// copy (the mailbox and the copy's id), so that the copy that acted is told from other
// copies of the same message, also by the other agents reading the mailbox.
std::string replyClaimOwner(const std::string& owner, const std::string& mailbox,
                            const std::string& copyId);

}  // namespace vlt::agent
