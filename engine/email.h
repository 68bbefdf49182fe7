// The Email node's action: the message built from a template, sent, and its own log
// row. Called by the node executor on the run's thread.
#pragma once
#include <string>

#include "run.h"

namespace vlt::engine {

// Sends the message that `definition` (template id ":" To ";" Cc ";") describes and
// writes its log row; false when the template does not exist. Until the mail layer is
// in place it sends nothing, writes no log row and answers false; the executor keeps
// the node's books either way.
bool sendTemplateEmail(Run& run, const std::string& node, const std::string& definition);

}  // namespace vlt::engine
