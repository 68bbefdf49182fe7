// Rotating the repository's reply key (INTEGRATIONS/REPLYKEY): the key in use becomes
// the previous key (REPLYKEYPREV), with which the agent still verifies the tags it
// signed until they expire, and a new random key signs from now on. Neither key is ever
// shown. On the data module's thread.
#pragma once

#include "dm.h"
#include "vltstatus.h"

namespace vlt {

// Rotates the key. Error, with nothing changed, when a settings row is missing, the
// random source or the database fails, or another rotation changed the key meanwhile.
// The key before the previous one (if any) stops counting at once.
Status rotateReplyKey(Tdm& dm);

}  // namespace vlt
