// An engine the agent starts for a request of the interface table acts only once the
// request is gone from that table, so that the request is neither lost nor started
// twice: the agent deletes it and says so on the engine's standard input ("y"), or says
// that it found it gone ("n": the run does nothing). Without a word (the agent ended, or
// its delete failed and may or may not have taken effect) the engine takes the agent's
// claim on the request over, deletes the request itself on its corporate connection and
// acts when that worked; when another agent holds the claim by then, it does nothing.
// On the run's thread.
#pragma once

namespace vlt::engine {

struct Run;

// Waits for the agent's word; true when the run is to act on its request.
bool takeRequest(Run& run);

}  // namespace vlt::engine
