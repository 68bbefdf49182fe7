#include "decision.h"

#include "text.h"

namespace vlt::engine {

DecisionDefinition parseDecision(std::string_view definition) {
  DecisionDefinition d;
  d.test = before(definition, ':');
  d.items = cutTerminated(after(definition, ':'), ';');
  return d;
}

std::optional<std::string> matchDecision(const DecisionDefinition& decision, std::string_view next,
                                         std::string_view testValue) {
  for (const std::string& item : decision.items) {
    if (item.find(next) == std::string::npos) continue;
    const std::string value = itemValue(item);
    // An empty test value is no substring of anything: it matches only an empty value.
    const bool holds = !testValue.empty() && value.find(testValue) != std::string::npos;
    if (holds || value == testValue) return value;
  }
  return std::nullopt;
}

}  // namespace vlt::engine
