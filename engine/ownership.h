// The engine's claims: the instance it walks, held in the instance's own row
// (CLAIM_OWNER, CLAIM_EXPIRES) so that no other engine walks it at the same time, and
// the claims an agent hands over when it starts the engine for a reply (claims.h),
// finished by the run that acts on it. Used by the start-up, the walk and the end of a
// run; single-threaded.
#pragma once
#include <chrono>
#include <string>

#include "claims.h"

namespace vlt::engine {

struct Run;

// The claim lifetime from the agent's environment or, without one, the setting
// INTEGRATIONS/CLAIMSECONDS; kDefaultClaimSeconds when neither is a positive number.
std::chrono::seconds claimLifetime(Run& run);
// The expiry a claim taken now gets, as the claim column stores it (UTC text).
std::string instanceClaimExpiry(const Run& run);

// Claims an existing instance and sets it pending in one statement (a pending-scan run
// leaves a completed one complete), then finishes a hand-over; false (the run ends)
// when another engine walks it or the hand-over was no longer ours.
bool claimExistingInstance(Run& run);
// Renews the instance claim when a third of its lifetime has passed; false when it
// was lost (the walk stops: another engine may have taken over).
bool keepInstanceClaim(Run& run);
// The walk's last write: the instance's status (a completed instance stays complete
// when `keepCompleted`), with the claim given back in the same statement while it is
// still the run's. False when the claim was lost or the statement failed: the caller
// rolls the walk back.
bool closeInstance(Run& run, const std::string& status, bool keepCompleted);
// Releases the instance claim at the end of the run, where the walk did not.
void releaseInstanceClaim(Run& run);

}  // namespace vlt::engine
