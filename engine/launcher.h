// Starts the program or document of a Script node without a shell and without waiting.
// Any thread; the started process is never left as a zombie of the caller.
#pragma once
#include <string>

namespace vlt::engine {

// Starts `path`: an executable file is run with no arguments, anything else is handed
// to xdg-open. The child's working directory is the path's directory (the text up to
// its last "/" or "\"), else the caller's. Returns false when no process could be
// started at all; the started program's own failure goes unnoticed.
bool startScript(const std::string& path);

}  // namespace vlt::engine
