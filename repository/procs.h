// procs: the shared data services through which every database access of the engine,
// the agent and the administrator passes: connection profiles and connections, the SQL
// runner, settings read and write, and the system log. Single threaded, on the data
// module's thread; the services share the module's queries and are not reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dm.h"
#include "vltstatus.h"

namespace vlt {

// Vendor, host, database name, user name and plain password of one connection.
struct ConnectionValues {
  std::string vendor;
  std::string host;
  std::string database;
  std::string user;
  std::string password;
  bool operator==(const ConnectionValues&) const = default;
};

// --- Connection profiles (the profile file vlt.ini, see inifile.h) ---

// The keys vendor, host, name, username and password of the section `profile`, the
// password unscrambled. Never fails: whatever is missing reads as empty.
ConnectionValues readProfile(std::string_view profile);

// The section names of the profile file in file order; empty without a file.
std::vector<std::string> listProfiles();

// Writes (adds or replaces) the section `profile` with the keys vendor, host, name,
// username and password (scrambled), in that order, keeping all other sections.
// The administrator's connection set-up is the only writer.
Status writeProfile(std::string_view profile, const ConnectionValues& values);

// --- Connections ---

// Sets the connection's properties from the vendor table, then for "SQL Server" adds
// its extra parameter. A vendor that the table does not know changes nothing.
void applyVendor(std::string_view vendor, dbx::Connection& connection);

// Disconnects, clears the parameters, applies the vendor, adds "HostName=",
// "DataBase=", "User_Name=" and "Password=" and connects. On failure the error carries
// the driver's message; the caller reports it.
Status openConnection(dbx::Connection& connection, const ConnectionValues& values);

// The corporate connection's values from the settings CONNECTIONS/CORPTYPE, CORPHOST,
// CORPNAME, CORPUSERID and CORPPASSWORD (unscrambled).
ConnectionValues corporateValues(Tdm& dm);

// --- SQL runner ---

inline constexpr std::string_view kOpen = "Open";
inline constexpr std::string_view kExecSQL = "ExecSQL";

// Closes the query, then runs it: "Open" opens it, "ExecSQL" executes it; any other
// command only closes it. Returns the rows affected for "ExecSQL", else 0. A failure is
// not raised: its report (sqlErrorReport) goes to the module's report sink and the
// query is left closed, so it reads as if it had returned no row.
int64_t runSql(Tdm& dm, dbx::Query& query, std::string_view command);
// runSql's "ExecSQL" for a caller that must tell a failure (reported as there; nullopt)
// from no rows affected.
std::optional<int64_t> execSqlChecked(Tdm& dm, dbx::Query& query);

// "An error occurred running SQL statement: " + sql trimmed + LF LF + "Message: " +
// message.
std::string sqlErrorReport(std::string_view sql, std::string_view message);

// --- Settings (WF_SETTINGS) ---

// VAL of the first row of section/identifier with surrounding blanks removed; "" when
// the row is missing or VAL is NULL.
std::string readSetting(Tdm& dm, std::string_view section, std::string_view identifier);

// Updates VAL of the existing row; a missing row is not created (administrator only).
void writeSetting(Tdm& dm, std::string_view section, std::string_view identifier,
                  std::string_view value);

// --- Texts for the repository's utf8mb4 columns ---

// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text);

// `text` as a column can store it: well-formed UTF-8 as it is, every other byte written
// as "\xNN" (two upper-case hex digits). For reports, never for values.
std::string storableText(std::string_view text);

// The delete that removes a handled request from the interface table: each configured
// item compared with its value so that NULL matches NULL ("<=>" on MySQL, the standard
// form elsewhere).
std::string requestDeleteSql(const std::string& vendor, const std::string& table,
                             const std::string& process, const std::string& instance,
                             const std::string& custom);

// --- System log (WF_SYSTEM_LOG) ---

// Writes a row with the current local time, the command-line text of this process and
// the message (both as storableText, so that bytes that are not UTF-8 cannot cost the
// row), through the log's own query. A failing insert is consumed silently:
// it is not itself logged, and no program stops for it.
void systemLog(Tdm& dm, std::string_view message);

// The report sink of the engine and the agent: each report becomes a system-log row.
class SystemLogSink : public SqlReportSink {
 public:
  // `dm` must outlive the sink.
  explicit SystemLogSink(Tdm& dm) : dm_(dm) {}
  void report(const std::string& text) override;

 private:
  Tdm& dm_;
};

// One blank before each item: " item0 item1 ...".
std::string commandLineText(const std::vector<std::string>& items);

// This process's command line as it received it: its own path (the executable's full
// path) and then its arguments after splitting.
std::vector<std::string> currentCommandLine();

// --- Instances ---

// The number for a new instance of process: one more than the largest INSTANCE of the
// process in WF_INSTANCE, 1 for the first (also when the query fails).
int64_t nextInstanceNumber(Tdm& dm, dbx::Query& query, std::string_view process);

}  // namespace vlt
