/*
 * Builds the console banner and usage lines as function-local statics, made on the first call and
 * returned by reference afterwards. Each boxed line sits five spaces in, between two "|" sides.
 * centred() builds such a line for a text whose padding is computed rather than typed.
 */
#include "banner.h"

namespace vlt::engine {
namespace {

// Five spaces of indent, two sides and 49 inner columns make the 56-character lines.
constexpr int kInnerWidth = 49;  // between the two box sides

std::string centred(const std::string& text) {
  // An odd remainder puts the extra space on the right: a 20-character text leaves 29, so left is
  // 14 and right is 15.
  const int left = (kInnerWidth - static_cast<int>(text.size())) / 2;
  const int right = kInnerWidth - static_cast<int>(text.size()) - left;
  return "     |" + std::string(left, ' ') + text + std::string(right, ' ') + "|";
}

}  // namespace

// The C++ standard makes the first initialisation of a local static happen once, even when calls
// race.
const std::vector<std::string>& bannerLines() {
  static const std::vector<std::string> lines = {
      "     +-------------------------------------------------+",
      "     |                 VLT Engine v4.0                 |",
      centred("https://veltara.org"),
      "     +-------------------------------------------------+",
  };
  return lines;
}

const std::vector<std::string>& usageLines() {
  static const std::vector<std::string> lines = {
      "     | vltengine :1 :2 :3 :etc                         |",
      "     |   :1 = Database                                 |",
      "     |   :2 = Process                                  |",
      "     |   :3 = Instance (zero for a new instance)       |",
      "     | :etc = user defined parameters (optional)       |",
      "     |                                                 |",
      "     | Use double quotes to wrap multiple words as one |",
      "     | parameter.  The first four parameters are       |",
      "     | required, the rest optional (based on how the   |",
      "     | process has been defined in the Administrator). |",
      "     +-------------------------------------------------+",
  };
  return lines;
}

}  // namespace vlt::engine
