/*
 * Cuts an install script into statements at empty lines and maps a vendor name to its script path;
 * both functions are pure and share no state.
 */
#include "installscript.h"

namespace vlt {

std::vector<std::string> splitInstallScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string statement;
  // finish moves the gathered text out and clears it, so a run of empty lines adds nothing: "a",
  // two empty lines, "b" give the statements "a" and "b".
  const auto finish = [&] {
    if (!statement.empty()) statements.push_back(std::move(statement));
    statement.clear();
  };
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      finish();
    } else {
      if (!statement.empty()) statement += '\n';
      statement += line;
    }
    start = end + 1;
  }
  finish();
  return statements;
}

std::string installScriptPath(std::string_view vendor) {
  if (vendor == "DB2") return "scripts/vlt_db2.sql";
  if (vendor == "MySQL") return "scripts/vlt_mysql.sql";
  if (vendor == "Oracle") return "scripts/vlt_oracle.sql";
  if (vendor == "SQL Server") return "scripts/vlt_sqlserver.sql";
  return {};
}

}  // namespace vlt
