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
    if (run.handover) claims->release(run.handover->kind, run.handover->key, run.handover->owner);
    return false;
  }
  run.holdsInstance = true;
  run.renewedAt = std::chrono::steady_clock::now();
  if (run.handover && !claims->finish(run.handover->kind, run.handover->key, run.handover->owner)) {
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
  run.holdsInstance = false;
  run.db.systemLog("Instance " + std::to_string(run.instance) + " of process " + run.process +
                   " was taken over by another engine; this run stops.");
  return false;
}

bool releaseInstanceClaimInStep(Run& run) {
  Claims* claims = run.db.claims();
  if (claims == nullptr || !run.holdsInstance) return false;
  return claims->release(kClaimInstance, instanceClaimKey(run.process, run.instance), run.owner);
}

void releaseInstanceClaim(Run& run) {
  Claims* claims = run.db.claims();
  if (claims == nullptr || !run.holdsInstance) return;
  claims->release(kClaimInstance, instanceClaimKey(run.process, run.instance), run.owner);
  run.holdsInstance = false;
}

}  // namespace vlt::engine
