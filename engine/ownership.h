// The engine's claims (see claims.h): the instance it walks, so that no other engine
// walks it at the same time, and the claim an agent hands over when it starts the
// engine for a request or a reply, finished by the run that acts on it. Used by the
// start-up, the walk and the end of a run; single-threaded.
#pragma once
#include <chrono>

#include "claims.h"

namespace vlt::engine {

struct Run;

// The claim lifetime from the agent's hand-over environment or, without one, the setting
// INTEGRATIONS/CLAIMSECONDS; kDefaultClaimSeconds when neither is a positive number.
std::chrono::seconds claimLifetime(Run& run);

// Claims the run's instance for an existing instance and finishes a hand-over; false
// (the run ends) when another engine walks it or the hand-over was no longer ours.
bool claimExistingInstance(Run& run);
// Renews the instance claim when a third of its lifetime has passed; false when it
// was lost (the walk stops: another engine may have taken over).
bool keepInstanceClaim(Run& run);
// Gives the instance claim back as the last write of the walk's transaction, so that
// the walk counts only while the claim is still the run's: false when the claim was
// lost or its statements failed (the caller rolls the walk back).
bool giveBackInstanceClaim(Run& run);
// Releases the instance claim at the end of the run, where the walk did not.
void releaseInstanceClaim(Run& run);

}  // namespace vlt::engine
