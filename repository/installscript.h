// Install scripts (scripts/vlt_mysql.sql and siblings): plain text in which statements
// are separated by empty lines. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlt {

// The statements of a script, cut the way the administrator runs it: each non-empty
// line is appended to the statement (lines joined by LF), an empty line ends it, and
// what remains after the last line is the last statement. A line holding only a CR
// (a CR LF file) counts as empty. Statements with no text (two empty lines in a row)
// are left out, since running them could only fail.
std::vector<std::string> splitInstallScript(std::string_view script);

// The install script of a vendor, relative to the administrator's working directory:
// "scripts/vlt_db2.sql", "scripts/vlt_mysql.sql", "scripts/vlt_oracle.sql" or
// "scripts/vlt_sqlserver.sql"; "" for any other vendor.
std::string installScriptPath(std::string_view vendor);

}  // namespace vlt
