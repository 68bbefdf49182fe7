/*
 * Carries out the shared data services: profiles through IniFile, connections through the vendor
 * table, an SQL runner that turns driver exceptions into error text, settings in WF_SETTINGS, the
 * system log, UTF-8 checks and request deletes. Every database call goes through run, which closes
 * the query first; runSql and execSqlChecked pass its error text to the module's report sink.
 * Settings use the module's sqlSettings query and the log uses sqlLog, and each service closes its
 * query before returning, so the next user finds it closed.
 */
#include "procs.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "error.h"
#include "inifile.h"
#include "schema.h"
#include "uEncrypt.h"
#include "vendors.h"

namespace vlt {
namespace {

// Blanks as the programs trim them: every control character and the space.
std::string_view trimBlanks(std::string_view s) {
  // Bytes are compared unsigned, so tab, CR, LF and NUL count as blanks while bytes above 0x7F do
  // not: a tab, "ab" and an LF trim to "ab".
  size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

// Runs the command; the error text of a failure, or "" (rows affected into *affected).
std::string run(dbx::Query& query, std::string_view command, int64_t* affected) {
  *affected = 0;
  // Closing first means every run starts from a closed query, whatever a previous caller left
  // open.
  query.close();
  try {
    // Commands are matched exactly; any other text only closes the query and returns no error with
    // 0 affected.
    if (command == kOpen) query.open();
    if (command == kExecSQL) *affected = query.execSql();
    return {};
  } catch (const std::exception& e) {  // dbx::Error carries the driver's words
    // The failed query is closed again so callers checking active() see no row; an empty exception
    // text is replaced so the report always has a message.
    query.close();
    return *e.what() ? std::string(e.what()) : std::string("Unknown error");
  }
}

// Hands the runner's report of a failed statement to the module's sink, if it has one.
void reportSqlError(Tdm& dm, const dbx::Query& query, std::string_view message) {
  // Without a sink the report is dropped.
  if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(query.sql(), message));
}

// A file that cannot be opened gives the empty text.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// All keys come from one load of the file; missing keys give "", and the password is unscrambled
// after reading.
ConnectionValues readProfile(std::string_view profile) {
  const IniFile file = IniFile::load(profileFilePath());
  return {file.value(profile, "vendor"), file.value(profile, "host"), file.value(profile, "name"),
          file.value(profile, "username"), unscramble(file.value(profile, "password"))};
}

std::vector<std::string> listProfiles() { return IniFile::load(profileFilePath()).sections(); }

// setValue replaces each key in place or appends it, so other sections and lines survive; save
// then replaces the file as a whole.
Status writeProfile(std::string_view profile, const ConnectionValues& values) {
  const std::string path = profileFilePath();
  IniFile file = IniFile::load(path);
  file.setValue(profile, "vendor", values.vendor);
  file.setValue(profile, "host", values.host);
  file.setValue(profile, "name", values.database);
  file.setValue(profile, "username", values.user);
  file.setValue(profile, "password", scramble(values.password));
  return file.save(path);
}

// An unknown vendor returns before any property changes. The connection name is set only when the
// row has one, else the current name stays; the extra parameter goes into params, which
// openConnection clears beforehand.
void applyVendor(std::string_view vendor, dbx::Connection& connection) {
  const VendorDriver* row = findVendor(vendor);
  if (row == nullptr) return;
  if (!row->connectionName.empty()) connection.setConnectionName(std::string(row->connectionName));
  connection.setDriverName(std::string(row->driverName));
  connection.setGetDriverFunc(std::string(row->getDriverFunc));
  connection.setLibraryName(std::string(row->libraryName));
  connection.setVendorLib(std::string(row->vendorLib));
  if (!row->extraParameter.empty()) connection.params().emplace_back(row->extraParameter);
}

// Closing comes before clearing the parameters, and the vendor's extra parameter is added first,
// so for "SQL Server" the list is that parameter, then HostName=, DataBase=, User_Name= and
// Password=.
Status openConnection(dbx::Connection& connection, const ConnectionValues& values) {
  connection.close();
  connection.params().clear();
  applyVendor(values.vendor, connection);
  connection.params().push_back("HostName=" + values.host);
  connection.params().push_back("DataBase=" + values.database);
  connection.params().push_back("User_Name=" + values.user);
  connection.params().push_back("Password=" + values.password);
  try {
    connection.open();
    return Status::Ok();
  } catch (const std::exception& e) {  // dbx::Error carries the driver's words
    return Status::Error(e.what());
  }
}

ConnectionValues corporateValues(Tdm& dm) {
  using namespace schema;
  // Five separate settings reads, each through sqlSettings; a missing setting reads as "".
  return {readSetting(dm, kConnections, kCorpType), readSetting(dm, kConnections, kCorpHost),
          readSetting(dm, kConnections, kCorpName), readSetting(dm, kConnections, kCorpUserId),
          unscramble(readSetting(dm, kConnections, kCorpPassword))};
}

std::string sqlErrorReport(std::string_view sql, std::string_view message) {
  // e.g. sql "  select 1" with a trailing LF and message "x" give "An error occurred running SQL
  // statement: select 1", two LFs and "Message: x".
  return "An error occurred running SQL statement: " + std::string(trimBlanks(sql)) +
         "\n\nMessage: " + std::string(message);
}

// A failure also returns 0, so 0 cannot tell a failure from no rows; execSqlChecked returns
// nullopt instead.
int64_t runSql(Tdm& dm, dbx::Query& query, std::string_view command) {
  int64_t affected = 0;
  const std::string error = run(query, command, &affected);
  if (error.empty()) return affected;
  reportSqlError(dm, query, error);
  return 0;
}

std::optional<int64_t> execSqlChecked(Tdm& dm, dbx::Query& query) {
  int64_t affected = 0;
  const std::string error = run(query, kExecSQL, &affected);
  if (error.empty()) return affected;
  reportSqlError(dm, query, error);
  return std::nullopt;
}

std::string readSetting(Tdm& dm, std::string_view section, std::string_view identifier) {
  dbx::Query& q = dm.sqlSettings;
  std::string value;
  try {
    // A failure in setSql or the binds is caught below and reported like a runner failure.
    q.setSql("select VAL from WF_SETTINGS where SECTION = :1 and IDENTIFIER = :2");
    q.bindString(1, section);
    q.bindString(2, identifier);
    runSql(dm, q, kOpen);
    // A failed open leaves the query closed, so active() is false and value stays ""; only the
    // first row counts.
    if (q.active() && !q.eof() && !q.isNull(0)) value = trimBlanks(q.text(0));
  } catch (const std::exception& e) {
    // Reading the row failed after the statement ran; report it as the runner would.
    reportSqlError(dm, q, e.what());
  }
  q.close();
  return value;
}

void writeSetting(Tdm& dm, std::string_view section, std::string_view identifier,
                  std::string_view value) {
  dbx::Query& q = dm.sqlSettings;
  try {
    // A missing row is simply updated zero times, which runSql does not report.
    q.setSql("update WF_SETTINGS set VAL = :1 where SECTION = :2 and IDENTIFIER = :3");
    q.bindString(1, value);
    q.bindString(2, section);
    q.bindString(3, identifier);
    runSql(dm, q, kExecSQL);
  } catch (const std::exception& e) {
    reportSqlError(dm, q, e.what());
  }
  q.close();
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t utf8SequenceAt(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  size_t length = 0;
  // low and high narrow the second byte per lead byte: E0 80 80 fails since 0x80 is below 0xA0
  // (overlong), ED A0 80 fails since 0xA0 is above 0x9F (surrogate).
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0, C1, F5 to FF and stray continuation bytes 80 to BF fall to the last branch and return 0.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // overlong
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;   // overlong
    if (b == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text returns 0 before any byte past the end is read.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool isUtf8(std::string_view text) {
  // The empty text counts as well-formed.
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string storableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceAt(text, i);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Only one byte is escaped per failure, so valid bytes after it are kept: C3 followed by "A"
    // gives "\xC3A".
    const auto b = static_cast<unsigned char>(text[i++]);
    out += "\\x";
    out += "0123456789ABCDEF"[b >> 4];
    out += "0123456789ABCDEF"[b & 15];
  }
  return out;
}

void systemLog(Tdm& dm, std::string_view message) {
  dbx::Query& q = dm.sqlLog;
  try {
    q.setSql("insert into WF_SYSTEM_LOG (LOG_DATETIME, PARMS, LOG_MESSAGE) values (:1,:2,:3)");
    q.bindDateTime(1, dbx::DateTime::now());
    // commandLineText starts with a blank, as in " /path arg".
    q.bindString(2, storableText(commandLineText(currentCommandLine())));
    q.bindString(3, storableText(message));
    // Not through the reporting runner: a failing log row must not be logged again.
    int64_t affected = 0;
    (void)run(q, kExecSQL, &affected);
  } catch (const std::exception&) {
    // Consumed: no program stops because the log cannot be written.
  }
  q.close();
}

// systemLog runs its insert through run, not runSql, so a failing log row never comes back to this
// sink and cannot loop.
void SystemLogSink::report(const std::string& text) { systemLog(dm_, text); }

std::string commandLineText(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += " " + item;
  return text;
}

std::vector<std::string> currentCommandLine() {
  std::vector<std::string> items;
  // The kernel separates items with NUL and ends the last with one; "a", NUL, "b", NUL yields two
  // items, the final NUL adding none.
  const std::string raw = readFile("/proc/self/cmdline");
  for (size_t start = 0; start < raw.size();) {
    const size_t end = std::min(raw.find('\0', start), raw.size());
    items.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  char path[4096];
  // readlink adds no terminator, so n is the length; a result that fills the buffer may be cut and
  // is ignored, leaving the first item as the kernel gave it.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n > 0 && static_cast<size_t>(n) < sizeof path) {
    if (items.empty()) items.emplace_back();
    items[0].assign(path, static_cast<size_t>(n));
  }
  return items;
}

int64_t nextInstanceNumber(Tdm& dm, dbx::Query& query, std::string_view process) {
  int64_t next = 1;
  try {
    query.setSql("select max(INSTANCE) from WF_INSTANCE where PROCESS = :1");
    query.bindString(1, process);
    runSql(dm, query, kOpen);
    // max over no rows is NULL, so the first instance gets 1; a largest INSTANCE of 7 gives 8.
    if (query.active() && !query.eof() && !query.isNull(0)) next = query.asInt(0) + 1;
  } catch (const std::exception& e) {
    reportSqlError(dm, query, e.what());
  }
  query.close();
  return next;
}

namespace {

// e.g. item "PROCESS" and n 1 give "(PROCESS = :1 or (PROCESS is null and :1 is null))".
std::string nulItem(std::string_view item, int n) {
  // Built by appending: "literal" + std::to_string() draws a false -Wrestrict from GCC 12.
  std::string p = ":";
  p += std::to_string(n);
  std::string out = "(";
  out.append(item).append(" = ").append(p).append(" or (").append(item);
  out.append(" is null and ").append(p).append(" is null))");
  return out;
}

}  // namespace

std::string requestDeleteSql(const std::string& vendor, const std::string& table,
                             const std::string& process, const std::string& instance,
                             const std::string& custom) {
  // The vendor table treats an empty or unknown vendor as MySQL.
  const bool mysql = vendor.empty() || vendor == "MySQL";
  const std::string items[] = {process, instance, custom};
  // Items are joined with "and"; on MySQL, table T and items P, I, C give "delete from T where P
  // <=> :1 and I <=> :2 and C <=> :3".
  std::string sql = "delete from " + table + " where ";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) sql += " and ";
    sql += mysql ? items[i] + " <=> :" + std::to_string(i + 1) : nulItem(items[i], i + 1);
  }
  return sql;
}

}  // namespace vlt
