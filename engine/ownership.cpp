#include "ownership.h"

#include <cstdlib>
#include <thread>

#include "books.h"
#include "run.h"

namespace vlt::engine {
namespace {

// The instance claim's statements. Each is one write of the instance row by its key:
// on a cluster, certification lets one of two conflicting writers commit (see
// claims.h). Success is read from the affected rows (MySQL counts changed rows; every
// won write changes the owner or moves the expiry). The expiry alone says whether a
// claim lives.
constexpr const char* kClaimPending =
    "update WF_INSTANCE set STATUS = 'PND', CLAIM_OWNER = :3, CLAIM_EXPIRES = :4 where "
    "PROCESS = :1 and INSTANCE = :2 and (CLAIM_EXPIRES is null or CLAIM_EXPIRES < :5)";
// For a run of the pending scan: two agents' scans may both have read the instance as
// pending, and the engine that wins the claim after the other's walk completed it must
// not reopen it.
constexpr const char* kClaimUnlessComplete =
    "update WF_INSTANCE set STATUS = case when STATUS = 'CMP' then STATUS else 'PND' end, "
    "CLAIM_OWNER = :3, CLAIM_EXPIRES = :4 where PROCESS = :1 and INSTANCE = :2 and "
    "(CLAIM_EXPIRES is null or CLAIM_EXPIRES < :5)";
constexpr const char* kRenew =
    "update WF_INSTANCE set CLAIM_EXPIRES = :3 where PROCESS = :1 and INSTANCE = :2 and "
    "CLAIM_OWNER = :4";
constexpr const char* kOwner =
    "select CLAIM_OWNER from WF_INSTANCE where PROCESS = :1 and INSTANCE = :2";
constexpr const char* kRelease =
    "update WF_INSTANCE set CLAIM_OWNER = null, CLAIM_EXPIRES = null where PROCESS = :1 and "
    "INSTANCE = :2 and CLAIM_OWNER = :3";
constexpr const char* kClose =
    "update WF_INSTANCE set STATUS = :3, CLAIM_OWNER = null, CLAIM_EXPIRES = null where "
    "PROCESS = :1 and INSTANCE = :2 and CLAIM_OWNER = :4";
constexpr const char* kCloseKeepingCompleted =
    "update WF_INSTANCE set STATUS = case when STATUS = 'CMP' then STATUS else :3 end, "
    "CLAIM_OWNER = null, CLAIM_EXPIRES = null where PROCESS = :1 and INSTANCE = :2 and "
    "CLAIM_OWNER = :4";
// Without a claim (a host that offers none): the status alone.
constexpr const char* kCloseUnclaimedKeepingCompleted =
    "update WF_INSTANCE set STATUS = :3 where PROCESS = :1 and INSTANCE = :2 and "
    "STATUS <> 'CMP'";

std::optional<long long> positive(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (*end != '\0' || n <= 0 || n > 86400 * 7) return std::nullopt;
  return n;
}

Params withInstance(const Run& run, std::initializer_list<Param> more) {
  Params p = run.instanceKey();
  p.insert(p.end(), more);
  return p;
}

// One try of the claim: 1 when the run holds it now, 0 when another engine does (or
// the row is gone), -1 after a failure (its text in *error).
int tryClaimInstance(Run& run, std::string* error) {
  const ExecOutcome out = run.db.tryExec(
      Db::Workflow, run.pendingRun ? kClaimUnlessComplete : kClaimPending,
      withInstance(run, {Param::Text(run.owner), Param::Text(instanceClaimExpiry(run)),
                         Param::Text(utcNow().toString())}));
  if (!out.ok) {
    *error = out.message;
    return -1;
  }
  return out.affected == 1 ? 1 : 0;
}

// After a write of the instance claim did not take: without an error the claim expired
// and another engine took it over (the new owner walks the instance); with one, the
// statement failed. Either way the walk must not commit. False always.
bool noteClaimNotKept(Run& run, const ExecOutcome& out) {
  if (out.ok) {
    run.holdsInstance = false;
    run.lostInstance = true;
  } else {
    run.claimError = out.message;
  }
  return false;
}

// Finishes what the agent handed over; a failed finish gives back what is still the
// agent's, and a later tick acts on the reply.
bool finishHandedOver(Run& run, Claims& claims) {
  if (finishHandover(claims, *run.handover)) return true;
  if (!claims.lastError().empty()) {
    run.db.systemLog("The claims handed over by the agent could not be finished: " +
                     claims.lastError());
  }
  releaseHandover(claims, *run.handover);
  return false;
}

}  // namespace

std::chrono::seconds claimLifetime(Run& run) {
  if (auto n = positive(std::getenv(kClaimSecondsEnv))) return std::chrono::seconds(*n);
  const std::string text = run.db.setting("INTEGRATIONS", "CLAIMSECONDS");
  if (auto n = positive(text.c_str())) return std::chrono::seconds(*n);
  return std::chrono::seconds(kDefaultClaimSeconds);
}

std::string instanceClaimExpiry(const Run& run) { return utcNow(run.claimTtl).toString(); }

bool claimExistingInstance(Run& run) {
  Claims* claims = run.db.claims();
  // A reply's claims are finished before the instance is claimed, since claiming sets it
  // pending: a reply that another agent acts on must leave a waiting instance waiting.
  if (run.handover && !finishHandedOver(run, *claims)) return false;
  // A run for a request or a reply waits while another engine walks the instance (and
  // tries again after a failed statement, which a cluster may give for a while): the
  // agent has already let go of what it acts on. A held claim frees when that walk
  // ends, or expires when its engine died; one more second beyond the lifetime covers
  // the clocks' resolution. A run of the pending scan, or one started by hand, gives
  // way at once.
  const auto giveUp = std::chrono::steady_clock::now() + run.claimTtl + std::chrono::seconds(1);
  std::string error;
  int got = tryClaimInstance(run, &error);
  const bool rowless = got == 0 && !run.db.first(Db::Workflow, kOwner, run.instanceKey());
  if (rowless) error = "it has edge rows but no instance row";
  while (got != 1 && !rowless && run.waitsForInstance &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    got = tryClaimInstance(run, &error);
  }
  if (got == 1) {
    run.holdsInstance = true;
    run.renewedAt = std::chrono::steady_clock::now();
    return true;
  }
  if (got < 0 || rowless || run.waitsForInstance) {
    run.db.systemLog("Instance " + std::to_string(run.instance) + " of process " + run.process +
                     " could not be claimed: " +
                     (got == 0 && !rowless ? "another engine keeps walking it" : error));
  }
  // What the agent handed over is unspent again, so that a later tick can act on it.
  if (run.handover) dropHandover(*claims, *run.handover);
  return false;
}

bool keepInstanceClaim(Run& run) {
  if (!run.holdsInstance) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - run.renewedAt < run.claimTtl / 3) return true;
  const ExecOutcome out = run.db.tryExec(
      Db::Workflow, kRenew,
      withInstance(run, {Param::Text(instanceClaimExpiry(run)), Param::Text(run.owner)}));
  // Renewed within the same second, the row did not change and counts 0: the owner
  // says whether the claim is still the run's.
  const bool kept = out.ok && (out.affected == 1 || run.firstValue(Db::Workflow, kOwner,
                                                                   run.instanceKey()) == run.owner);
  if (kept) {
    run.renewedAt = now;
    return true;
  }
  // Inside the walk's transaction: the report waits for its rollback (see walk.cpp).
  return noteClaimNotKept(run, out);
}

bool closeInstance(Run& run, const std::string& status, bool keepCompleted) {
  if (run.lostInstance || !run.claimError.empty()) return false;
  if (!run.holdsInstance) {
    if (keepCompleted) {
      run.db.exec(Db::Workflow, kCloseUnclaimedKeepingCompleted,
                  withInstance(run, {Param::Text(status)}));
    } else {
      setInstanceStatus(run.db, run.process, run.instance, status);
    }
    return true;
  }
  // The run holds the claim until the commit is through (a rolled-back release is made
  // again by releaseInstanceClaim).
  const ExecOutcome out =
      run.db.tryExec(Db::Workflow, keepCompleted ? kCloseKeepingCompleted : kClose,
                     withInstance(run, {Param::Text(status), Param::Text(run.owner)}));
  if (out.ok && out.affected == 1) return true;
  // A transaction that can no longer commit is rolled back by its commit, which reports
  // why; the claim goes back after that.
  if (!run.db.transactionFailure().empty()) return true;
  return noteClaimNotKept(run, out);
}

void releaseInstanceClaim(Run& run) {
  if (!run.holdsInstance) return;
  run.db.tryExec(Db::Workflow, kRelease, withInstance(run, {Param::Text(run.owner)}));
  run.holdsInstance = false;
}

}  // namespace vlt::engine
