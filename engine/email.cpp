#include "email.h"

namespace vlt::engine {

bool sendTemplateEmail(Run&, const std::string&, const std::string&) { return false; }

}  // namespace vlt::engine
