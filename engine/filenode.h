// Writes a File node's contents. Any thread.
#pragma once
#include <string>

namespace vlt::engine {

// Writes `contents` and then a line break (CR LF) to `path`: a new file when `create`,
// else appended (a missing file is created). Returns the empty text on success, else
// "<reason>" as the system reports it.
std::string writeFileNode(const std::string& path, const std::string& contents, bool create);

}  // namespace vlt::engine
