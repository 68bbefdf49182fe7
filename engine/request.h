// An engine the agent starts for a request of the interface table acts only once the
// request is gone from that table, so that the request is neither lost nor started
// twice: the agent deletes it and says so on the engine's standard input ("y"), or says
// that it could not ("n": the run does nothing, and the request stays for a later tick).
// Without a word (the agent ended first) the engine deletes the request itself, on its
// corporate connection, and acts when that worked. On the run's thread.
#pragma once

namespace vlt::engine {

struct Run;

// Waits for the agent's word; true when the run is to act on its request.
bool takeRequest(Run& run);

}  // namespace vlt::engine
