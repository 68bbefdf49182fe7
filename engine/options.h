// The engine's conventional options, answered before any run: --help and --version.
// Any other first argument that begins with "--" is refused. Used by main(); any thread.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vlt::engine {

// For args (args[0] is the program's path): the exit status when the command line is
// one of the options (help and version text on `out`, status 0; an unknown option on
// `err`, status 2), or nullopt when it is a run, which the engine's usual rules then govern.
std::optional<int> answerOption(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

// The text of --help.
std::string helpText();

}  // namespace vlt::engine
