// Parameters of the SQL text a query is given: ":1", ":2", ... and ":name" become the
// "?" markers the driver takes. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbx {

struct ParsedSql {
  std::string driverSql;             // the text with each parameter replaced by "?"
  std::vector<std::string> markers;  // the parameter name of each "?", in text order
  std::vector<std::string> names;    // distinct names (ignoring case), first use first
  // A "?" of the original text (in a string, comment or elsewhere): the driver would
  // take it for a marker, so such a text cannot be run with parameters.
  bool hasQuestionMark = false;
};

// A parameter is ":" followed by letters, digits or "_" (its name). Not parameters:
// anything inside '...', "..." or `...` (backslash escapes and doubled quotes
// honoured), inside comments ("-- " or "#" to the end of the line, "/* ... */"), a
// "::" (kept as it is), or a ":" followed by no name character (":=").
ParsedSql parseSqlParams(std::string_view sql);

// ASCII case-insensitive equality (parameter and field names).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Index in names of the name given, ignoring ASCII case; -1 when absent.
int findParamName(const std::vector<std::string>& names, std::string_view name);

}  // namespace dbx
