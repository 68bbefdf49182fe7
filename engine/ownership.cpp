#include "ownership.h"

#include <cstdlib>
#include <thread>

#include "claims.h"
#include "run.h"

namespace vlt::engine {
namespace {

std::optional<long long> positive(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (*end != '\0' || n <= 0 || n > 86400 * 7) return std::nullopt;
  return n;
}

// Finishes what the agent handed over. Two claims (a reply's Message-ID and its answer)
// finish in one transaction: both or neither, so that neither is spent without the
// other. A failed finish gives both back, and a later tick acts on the reply.
bool finishHandedOver(Run& run, Claims& claims) {
  const Handover& h = *run.handover;
  if (h.alsoKind.empty()) return finishHandover(claims, h);
  const ExecOutcome began = run.db.begin();
  if (began.ok && finishHandover(claims, h)) {
    const ExecOutcome committed = run.db.commit();
    if (committed.ok) return true;
    run.db.systemLog("The claims handed over by the agent could not be finished: " +
                     committed.message);
  } else {
    if (!began.ok) {
      run.db.systemLog("The claims handed over by the agent could not be finished: " +
                       began.message);
    }
    run.db.rollback();
  }
  releaseHandover(claims, h);
  return false;
}

// After a renew or release of the instance claim did not take: without an error the
// claim expired and another engine took it over (the new owner walks the instance);
// with one, the statement failed. Either way the walk must not commit. False always.
bool noteClaimNotKept(Run& run, const Claims& claims) {
  if (claims.lastError().empty()) {
    run.holdsInstance = false;
    run.lostInstance = true;
  } else {
    run.claimError = claims.lastError();
  }
  return false;
}

}  // namespace

std::chrono::seconds claimLifetime(Run& run) {
  if (auto n = positive(std::getenv(kClaimSecondsEnv))) return std::chrono::seconds(*n);
  const std::string text = run.db.setting("INTEGRATIONS", "CLAIMSECONDS");
  if (auto n = positive(text.c_str())) return std::chrono::seconds(*n);
  return std::chrono::seconds(kDefaultClaimSeconds);
}

bool claimExistingInstance(Run& run) {
  Claims* claims = run.db.claims();
  if (claims == nullptr) return true;
  const std::string key = instanceClaimKey(run.process, run.instance);
  // A run for a request or a reply waits while another engine walks the instance: the
  // agent has already let go of what it acts on. A held claim frees when that walk
  // ends, or expires when its engine died; one more second beyond the lifetime covers
  // the clocks' resolution. A run of the pending scan gives way at once.
  const auto giveUp = std::chrono::steady_clock::now() + run.claimTtl + std::chrono::seconds(1);
  ClaimResult r = claims->tryClaim(kClaimInstance, key, run.owner, run.claimTtl);
  while (r.status == ClaimStatus::Held && run.handover &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    r = claims->tryClaim(kClaimInstance, key, run.owner, run.claimTtl);
  }
  if (r.status == ClaimStatus::Failed || (r.status == ClaimStatus::Held && run.handover)) {
    run.db.systemLog(
        "Instance " + std::to_string(run.instance) + " of process " + run.process +
        " could not be claimed: " +
        (r.status == ClaimStatus::Held ? "another engine keeps walking it" : claims->lastError()));
  }
  if (r.status != ClaimStatus::Claimed) {
    // What the agent handed over goes back, so that a later tick acts on it.
    if (run.handover) releaseHandover(*claims, *run.handover);
    return false;
  }
  run.holdsInstance = true;
  run.renewedAt = std::chrono::steady_clock::now();
  if (run.handover && !finishHandedOver(run, *claims)) {
    // The agent's claim expired and another agent took it over: that one acts on it.
    releaseInstanceClaim(run);
    return false;
  }
  return true;
}

bool keepInstanceClaim(Run& run) {
  Claims* claims = run.db.claims();
  if (claims == nullptr || !run.holdsInstance) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - run.renewedAt < run.claimTtl / 3) return true;
  if (claims->renew(kClaimInstance, instanceClaimKey(run.process, run.instance), run.owner,
                    run.claimTtl)) {
    run.renewedAt = now;
    return true;
  }
  // Inside the walk's transaction: the report waits for its rollback (see walk.cpp).
  return noteClaimNotKept(run, *claims);
}

bool giveBackInstanceClaim(Run& run) {
  Claims* claims = run.db.claims();
  if (claims == nullptr) return true;
  if (run.lostInstance || !run.claimError.empty()) return false;
  if (!run.holdsInstance) return true;
  // A transaction that can no longer commit is rolled back by its commit; the claim
  // goes back after that.
  if (!run.db.transactionFailure().empty()) return true;
  // The run holds the claim until the commit is through (a rolled-back release is made
  // again by releaseInstanceClaim).
  if (claims->release(kClaimInstance, instanceClaimKey(run.process, run.instance), run.owner)) {
    return true;
  }
  return noteClaimNotKept(run, *claims);
}

void releaseInstanceClaim(Run& run) {
  Claims* claims = run.db.claims();
  if (claims == nullptr || !run.holdsInstance) return;
  claims->release(kClaimInstance, instanceClaimKey(run.process, run.instance), run.owner);
  run.holdsInstance = false;
}

}  // namespace vlt::engine
