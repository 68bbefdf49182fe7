// The engine's console texts: the banner printed at every start and the usage text
// printed when the command line holds no argument. Every line is 56 characters wide.
#pragma once
#include <string>
#include <vector>

namespace vlt::engine {

// The four banner lines, without line ends.
const std::vector<std::string>& bannerLines();

// The eleven usage lines, without line ends.
const std::vector<std::string>& usageLines();

}  // namespace vlt::engine
