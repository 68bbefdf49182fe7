// A decision node's definition text and the matching of its items. Pure functions.
// Form: test ":" then per edge next-node "=" value ";".
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlt::engine {

struct DecisionDefinition {
  std::string test;                // bind reference before the first ":" (may be empty)
  std::vector<std::string> items;  // pieces after the first ":", each ended by ";"
};

DecisionDefinition parseDecision(std::string_view definition);

// The value of the first item that names `next` (as a substring) and whose value holds
// the non-empty `testValue` or equals it; nullopt when no item matches.
std::optional<std::string> matchDecision(const DecisionDefinition& decision, std::string_view next,
                                         std::string_view testValue);

}  // namespace vlt::engine
