/*
 * Counts the user parameters in a PARMS text by its semicolons: "a;b;" gives 2, and "a;b" gives 1.
 */
#include "schema.h"

#include <algorithm>

namespace vlt::schema {

int countUserParameters(std::string_view parms) {
  return static_cast<int>(std::count(parms.begin(), parms.end(), ';'));
}

}  // namespace vlt::schema
