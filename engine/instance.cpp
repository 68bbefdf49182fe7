#include "instance.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "books.h"
#include "claims.h"
#include "ownership.h"
#include "procs.h"
#include "request.h"
#include "retry.h"
#include "step.h"
#include "text.h"

namespace vlt::engine {
namespace {

constexpr int kNumberAttempts = 1000;

long long parseNumber(const std::string& text) {
  return std::strtoll(trim(text).c_str(), nullptr, 10);
}

long long nextNumber(EngineDb& db, const std::string& process) {
  const std::vector<Row> rows =
      db.open(Db::Workflow, "select max(INSTANCE) from WF_INSTANCE where PROCESS = :1",
              {Param::Text(process)});
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return 1;
  return parseNumber(*rows[0][0]) + 1;
}

bool numberTaken(EngineDb& db, const std::string& process, long long number) {
  return !db.open(Db::Workflow,
                  "select INSTANCE from WF_INSTANCE where PROCESS = :1 and INSTANCE = :2",
                  {Param::Text(process), Param::Int(number)})
              .empty();
}

void seedEdges(EngineDb& db, const std::string& process, long long number,
               const std::string& startNode) {
  const Params params = {Param::Int(number), Param::Text(process), Param::Text(startNode)};
  // A row without a NEXT_NODE is no edge and is never taken: it is never pending either,
  // or the instance would look pending to the agent for ever.
  db.exec(Db::Workflow,
          "insert into WF_INSTANCE_NODE select PROCESS, :1, NODE, case when NEXT_NODE is null "
          "then 'INI' else 'PND' end, NEXT_NODE, '' from WF_PROCESS_SEQ where PROCESS = :2 and "
          "NODE = :3",
          params);
  db.exec(Db::Workflow,
          "insert into WF_INSTANCE_NODE select PROCESS, :1, NODE, 'INI', NEXT_NODE, '' from "
          "WF_PROCESS_SEQ where PROCESS = :2 and NODE <> :3",
          params);
}

}  // namespace

int countParms(const std::string& parms) {
  return static_cast<int>(cutTerminated(parms, ';').size());
}

std::string parmetcOf(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 4; i < args.size(); ++i) out += args[i] + " ";
  return out;
}

long long createInstance(EngineDb& db, const NewInstance& in, std::string* failure) {
  const auto report = [&](const std::string& text) {
    if (failure) {
      *failure = text;
    } else {
      db.systemLog(text);
    }
  };
  static const std::string kInsert =
      "insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,PRIOR_PROCESS,PRIOR_INSTANCE,"
      "STATUS_DTTM) values (:1,:2,:3,:4,:5,:6,:7)";
  static const std::string kInsertClaimed =
      "insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,PRIOR_PROCESS,PRIOR_INSTANCE,"
      "STATUS_DTTM,CLAIM_OWNER,CLAIM_EXPIRES) values (:1,:2,:3,:4,:5,:6,:7,:8,:9)";
  const bool claimed = !in.claimOwner.empty();
  const std::string& insert = claimed ? kInsertClaimed : kInsert;
  // Engines started together race for "one more than the largest": the key on
  // (PROCESS, INSTANCE) lets exactly one of them have each number, and the others
  // move on to the next before any edge row is written.
  long long number = nextNumber(db, in.process);
  for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
    Params params = {Param::Text(in.process),
                     Param::Int(number),
                     Param::Text(in.parmetc),
                     Param::Text("PND"),
                     Param::Text(in.priorProcess),
                     Param::Int(in.priorInstance),
                     Param::Now()};
    if (claimed) {
      params.push_back(Param::Text(in.claimOwner));
      params.push_back(Param::Text(in.claimExpires));
    }
    const ExecOutcome done = db.tryExec(Db::Workflow, insert, params);
    if (done.ok && done.affected == 1) {
      seedEdges(db, in.process, number, in.startNode);
      return number;
    }
    // A number that another engine took in the meantime now has its row. Any other
    // failure is reported, and nothing is written for an instance that does not exist:
    // edge rows and log rows without it would be lost to every later run.
    // MySQL says so itself (1062); the read is for servers that word it otherwise (on
    // the cluster the read was seen to miss the row that the duplicate check had met).
    const bool taken = !done.ok && (done.message.find("\"1062\"") != std::string::npos ||
                                    numberTaken(db, in.process, number));
    if (!taken) {
      report(sqlErrorReport(insert, done.ok ? "no row inserted" : done.message));
      return 0;
    }
    number = std::max(number + 1, nextNumber(db, in.process));
  }
  report(sqlErrorReport(insert, "no free instance number"));
  return 0;
}

namespace {

// An argument that is not UTF-8 text cannot be stored in the repository's columns, and
// changing it would run the process with a value nobody gave: the run is refused.
bool argumentsAreText(Run& run) {
  for (size_t i = 1; i < run.args.size(); ++i) {
    if (isUtf8(run.args[i])) continue;
    run.db.systemLog("Argument " + std::to_string(i) + " is not valid UTF-8 text: \"" +
                     storableText(run.args[i]) + "\". The run is refused.");
    return false;
  }
  return true;
}

// Steps 6 to 8: the arguments and the parameter count; false after a logged refusal.
bool checkArguments(Run& run, std::string& startNode) {
  if (!argumentsAreText(run)) return false;
  if (run.argAt(2).empty()) {
    run.db.systemLog("Missing process parameter.");
    return false;
  }
  if (run.argAt(3).empty()) {
    run.db.systemLog("Missing instance parameter.  Specify 0 (zero) for a new instance.");
    return false;
  }
  const std::vector<Row> rows =
      run.db.open(Db::Workflow, "select PARMS, START_NODE from WF_PROCESS where PROCESS = :1",
                  {Param::Text(run.process)});
  if (rows.empty()) {
    run.db.systemLog(run.process + " not found.");
    return false;
  }
  const int n = countParms(rows[0].size() > 0 ? rows[0][0].value_or("") : "");
  startNode = rows[0].size() > 1 ? rows[0][1].value_or("") : "";
  const int g = static_cast<int>(run.args.size()) - 4;
  if (g < n) {
    run.db.systemLog("Process " + run.process + " requires " + std::to_string(n - g) +
                     " additional parameter(s).");
    return false;
  }
  if (g > n) {
    run.db.systemLog("Process " + run.process + " only requires " + std::to_string(n) +
                     " user defined parameter(s).  Extra parameter(s) ignored.");
  }
  return true;
}

}  // namespace

namespace {

enum class Made { Yes, No, Unknown };

// Whether the instance row with this run's claim exists, after a COMMIT that failed. A
// read that fails (the server restarting, say) is made again for a few seconds.
Made madeByThisRun(Run& run, const std::string& process, long long number) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto found = run.db.tryOpen(
        Db::Workflow,
        "select 1 from WF_INSTANCE where PROCESS = :1 and INSTANCE = :2 and CLAIM_OWNER = :3",
        {Param::Text(process), Param::Int(number), Param::Text(run.owner)});
    if (found) return found->empty() ? Made::No : Made::Yes;
  }
  return Made::Unknown;
}

// One try of a new instance as one transaction: its number, its row (claimed by the run
// as it is written), its edge rows and the finish of the agent's hand-over. A cluster
// that refuses the COMMIT (another node took the number, or wrote one of the rows)
// undoes all of it; so does any failed statement, after which nothing else runs in the
// try.
Attempt tryNewInstance(Run& run, Claims& claims, NewInstance in, std::string& failure) {
  const ExecOutcome began = run.db.begin();
  if (!began.ok) {
    failure = "A new instance of process " + in.process + " could not be begun: " + began.message;
    return Attempt::Conflict;
  }
  in.claimOwner = run.owner;
  in.claimExpires = instanceClaimExpiry(run);
  // Reports written inside the transaction would go with a rollback: the one that
  // counts is written after it.
  const long long number = createInstance(run.db, in, &failure);
  const auto undo = [&](std::string why) {
    run.db.rollback();
    failure = std::move(why);
    return Attempt::Conflict;
  };
  if (number == 0) {
    // Refused by the cluster, or by a node that stopped taking work or a session that was
    // lost (the transaction is gone and the next try reconnects, to the next server of a
    // list): another try. The agent has already let go of the request, so giving up here
    // would lose it. Refused for good (a trigger, a full disk): reported as it is.
    if (isCommitConflict(failure) || !run.db.transactionFailure().empty()) return undo(failure);
    run.db.rollback();
    return Attempt::Failed;
  }
  // The claims' statements bypass the host's checks: after a refused statement they
  // would commit on their own.
  if (std::string why = run.db.transactionFailure(); !why.empty()) return undo(why);
  if (run.handover && !finishHandover(claims, *run.handover)) {
    if (!claims.lastError().empty()) {
      return undo("The claim handed over by the agent could not be finished: " +
                  claims.lastError());
    }
    run.db.rollback();
    failure.clear();  // another agent took the request over and starts it
    return Attempt::Failed;
  }
  const ExecOutcome committed = run.db.commit();
  if (!committed.ok) {
    const Attempt again = undo("A new instance of process " + in.process +
                               " could not be committed: " + committed.message);
    // A session lost while the COMMIT was under way leaves open whether the server
    // committed: the row with this run's claim says so (and a second try would make a
    // second instance). When nobody can say, the run stops: an instance that was made
    // is claimed by this run and left to the pending scan once the claim expires.
    const Made made = madeByThisRun(run, in.process, number);
    if (made == Made::No) return again;
    if (made == Made::Unknown) {
      failure += "; whether it was made could not be read, so it is not made again";
      return Attempt::Failed;
    }
    failure.clear();
  }
  run.instance = number;
  run.holdsInstance = true;
  run.renewedAt = std::chrono::steady_clock::now();
  return Attempt::Done;
}

bool startNewInstance(Run& run, const std::string& startNode) {
  const NewInstance in{run.process, parmetcOf(run.args), "", 0, startNode};
  Claims* claims = run.db.claims();
  if (claims == nullptr) {
    // The instance row and its edge rows appear together or not at all.
    long long number = 0;
    const bool committed = runStep(run.db, [&] { number = createInstance(run.db, in); });
    run.instance = committed ? number : 0;
    return run.instance != 0;
  }
  std::string failure;
  const Attempt a = retryOnConflict([&] { return tryNewInstance(run, *claims, in, failure); });
  if (a == Attempt::Done) return true;
  if (!failure.empty()) run.db.systemLog(failure);
  return false;
}

}  // namespace

bool startInstance(Run& run) {
  std::string startNode;
  if (!checkArguments(run, startNode)) return false;
  const std::optional<Row> existing = run.db.first(
      Db::Workflow, "select NODE from WF_INSTANCE_NODE where PROCESS = :1 and INSTANCE = :2",
      {Param::Text(run.process), Param::Text(run.argAt(3))});
  // A request's run acts only once its request has left the interface table; what it
  // read so far went on while the agent deleted the request.
  if (run.request && !takeRequest(run)) return false;
  if (!existing) return startNewInstance(run, startNode);
  run.instance = parseNumber(run.argAt(3));
  if (run.db.claims() != nullptr) return claimExistingInstance(run);
  setInstanceStatus(run.db, run.process, run.instance, "PND");
  return true;
}

}  // namespace vlt::engine
