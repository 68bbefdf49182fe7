// vltdemo: connects to the private MariaDB with our own wire-protocol client, stores a
// few rows holding every common column type in vlt_demo.every_type, reads them back and
// prints them with each column's field record. Exit status 1 with a message on failure.
#include <uMysqlClient.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kestrix::dm::TMysqlClient;
using kestrix::dm::TMysqlField;
using kestrix::dm::TMysqlResult;

// printSession tests this bit of the negotiated capabilities, so it reports what the session uses
// rather than what was requested.
constexpr uint32_t kCompressCapability = 0x20;
// Field records with this charset are binary. typeName then renames TEXT, VARCHAR and CHAR, and
// shown() hex-prints any value holding a byte at or above 0x80.
constexpr uint32_t kBinaryCharset = 63;

// The table is dropped and recreated on each run, so its columns may change here as long as
// kInsertRows supplies values in the same order.
const char* const kCreateTable =
    "CREATE TABLE every_type ("
    " id INT NOT NULL PRIMARY KEY, c_tinyint TINYINT, c_smallint SMALLINT,"
    " c_mediumint MEDIUMINT, c_int INT, c_bigint BIGINT, c_ubigint BIGINT UNSIGNED,"
    " c_decimal DECIMAL(12,3), c_float FLOAT, c_double DOUBLE, c_date DATE, c_time TIME,"
    " c_datetime DATETIME, c_timestamp TIMESTAMP NULL DEFAULT NULL, c_year YEAR,"
    " c_char CHAR(8), c_varchar VARCHAR(40), c_text TEXT, c_blob BLOB,"
    " c_enum ENUM('draft','active','done'), c_set SET('mail','sql','script'), c_bit BIT(12))";

// Typical values, the extremes (and empty strings, which are not NULL), and all NULLs.
const char* const kInsertRows =
    "INSERT INTO every_type VALUES"
    " (1, 12, 1234, 123456, 1234567890, 9007199254740993, 18446744073709551615, 12345.678,"
    "  3.25, 2.718281828459045, '2026-12-13', '13:45:30', '2026-12-13 13:45:30',"
    "  '2026-12-13 13:45:30', 2026, 'ab', 'Veltara', 'text with ''quotes''', X'00FF10',"
    "  'active', 'mail,sql', b'101010101010'),"
    " (2, -128, -32768, -8388608, -2147483648, -9223372036854775808, 0, -999999999.999,"
    "  -0.5, 1e300, '1000-01-01', '-838:59:59', '9999-12-31 23:59:59',"
    "  '2000-01-01 00:00:00', 1901, '', 'Grüße', '', '', 'draft', '', b'0'),"
    " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
    "  NULL, NULL, NULL, NULL, NULL, NULL, NULL)";

// port 0 counts as unset and is rejected. compression is only a request; printSession reports
// whether the server agreed.
struct Settings {
  std::string host, user, password;
  uint32_t port = 0;
  bool compression = true;
};

// Ends the process with status 1, so no caller needs an error path after it.
[[noreturn]] void fail(const std::string& what) {
  std::cerr << "vltdemo: " << what << '\n';
  std::exit(1);
}

// Appends the client's last error, e.g. "storing the rows failed: error N: message".
[[noreturn]] void fail(const std::string& what, const TMysqlClient& client) {
  fail(what + " failed: error " + std::to_string(client.errorNumber()) + ": " +
       client.errorMessage());
}

Settings settingsFromEnvironment(int argc, char** argv) {
  // An unset variable reads as an empty string, which the check below treats as missing.
  auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  Settings s{get("VLT_MYSQL_HOST"), get("VLT_MYSQL_USER"), get("VLT_MYSQL_PASSWORD")};
  // strtoul gives 0 for an empty or non-numeric value, so a bad port fails the check below just
  // like a missing one.
  s.port = uint32_t(std::strtoul(get("VLT_MYSQL_PORT").c_str(), nullptr, 10));
  // The only accepted argument is --no-compression; any other ends the program before it connects.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-compression")
      s.compression = false;
    else
      fail(std::string("unknown option ") + argv[i] + " (known: --no-compression)");
  }
  // An empty password is allowed; host, port and user are not.
  if (s.host.empty() || s.port == 0 || s.user.empty())
    fail("VLT_MYSQL_HOST, VLT_MYSQL_PORT and VLT_MYSQL_USER are not set; use ./run demo");
  return s;
}

// Runs one statement; on failure prints what failed and exits.
std::unique_ptr<TMysqlResult> run(TMysqlClient& client, const std::string& what,
                                  const std::string& sql) {
  std::unique_ptr<TMysqlResult> result;
  // The result pointer may stay empty, which is why the SELECT caller checks it; any failure exits
  // here with the step's name.
  if (!client.Query(sql, result)) fail(what, client);
  return result;
}

// The SQL type a field record describes, as far as the record tells: the protocol's
// type code, refined by the flags (enum, set, unsigned) and the binary character set.
std::string typeName(const TMysqlField& f) {
  // Keys are protocol type codes; a code not listed prints as "type N". Some codes share a name,
  // such as 10 and 14, which both map to DATE.
  static const std::map<uint32_t, std::string> kNames = {
      {0, "DECIMAL"},  {1, "TINYINT"}, {2, "SMALLINT"},  {3, "INT"},    {4, "FLOAT"},
      {5, "DOUBLE"},   {6, "NULL"},    {7, "TIMESTAMP"}, {8, "BIGINT"}, {9, "MEDIUMINT"},
      {10, "DATE"},    {11, "TIME"},   {12, "DATETIME"}, {13, "YEAR"},  {14, "DATE"},
      {15, "VARCHAR"}, {16, "BIT"},    {246, "DECIMAL"}, {249, "TEXT"}, {250, "TEXT"},
      {251, "TEXT"},   {252, "TEXT"},  {253, "VARCHAR"}, {254, "CHAR"}, {255, "GEOMETRY"}};
  static const std::map<std::string, std::string> kBinaryNames = {
      {"TEXT", "BLOB"}, {"VARCHAR", "VARBINARY"}, {"CHAR", "BINARY"}};
  static const std::set<uint32_t> kNumericTypes = {0, 1, 2, 3, 4, 5, 8, 9, 246};
  // The flags win over the type code: an ENUM or SET column returns here, so it never gets the
  // binary renaming or UNSIGNED.
  if (f.flags & 0x100) return "ENUM";
  if (f.flags & 0x800) return "SET";
  auto it = kNames.find(f.type);
  std::string name = it == kNames.end() ? "type " + std::to_string(f.type) : it->second;
  // Example: a BLOB column arrives with code 252, is looked up as TEXT, and becomes BLOB because
  // its charset is 63.
  if (f.charsetnr == kBinaryCharset && kBinaryNames.count(name)) name = kBinaryNames.at(name);
  // UNSIGNED is added only for the codes in kNumericTypes; the flag is ignored on other types.
  if ((f.flags & 0x20) && kNumericTypes.count(f.type)) name += " UNSIGNED";
  return name;
}

// A value as text: NULL, '' for the empty string, hex for bytes that are not text,
// long values shortened.
std::string shown(const char* value, uint32_t length, const TMysqlField& f) {
  // A null pointer is SQL NULL, while a non-null value of length zero is the empty string, so the
  // two print differently.
  if (!value) return "NULL";
  if (length == 0) return "''";
  // Type 16 (BIT) is always shown as hex.
  bool text = f.type != 16;
  for (uint32_t i = 0; i < length && text; ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    // A control byte forces hex for any charset, but bytes from 0x80 up force it only under the
    // binary charset. So 'Grüße' prints as text, while X'00FF10' prints as 0x00FF10.
    text = c >= 0x20 && c != 0x7f && (c < 0x80 || f.charsetnr != kBinaryCharset);
  }
  std::string out;
  if (text) {
    out.assign(value, length);
  } else {
    out = "0x";
    char hex[3];
    for (uint32_t i = 0; i < length; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(value[i]));
      out += hex;
    }
  }
  // A value longer than 24 characters keeps its first 21 and gains "...", so every cell is at most
  // 24 long.
  return out.size() > 24 ? out.substr(0, 21) + "..." : out;
}

// Width on a terminal: UTF-8 continuation bytes take no column of their own.
size_t displayWidth(const std::string& s) {
  size_t width = 0;
  // Counts every byte except those of the form 10xxxxxx: "Grüße" is 7 bytes but 5 columns wide.
  for (unsigned char c : s) width += (c & 0xC0) != 0x80;
  return width;
}

void printTable(const std::vector<std::vector<std::string>>& cells) {
  std::vector<size_t> widths;
  for (const auto& line : cells)
    for (size_t i = 0; i < line.size(); ++i) {
      // widths grows as needed, so lines of different lengths still line up; each column takes its
      // widest cell.
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], displayWidth(line[i]));
    }
  for (size_t n = 0; n < cells.size(); ++n) {
    std::string out;
    for (size_t i = 0; i < cells[n].size(); ++i)
      out += cells[n][i] + std::string(widths[i] - displayWidth(cells[n][i]) + 2, ' ');
    // The trailing blanks of the last cell are cut; a line of blanks only prints as empty.
    std::cout << out.substr(0, out.find_last_not_of(' ') + 1) << '\n';
    if (n == 0) {
      size_t total = 0;
      for (size_t w : widths) total += w + 2;
      // The rule under the header spans all columns and their gaps, less the last gap.
      std::cout << std::string(total - 2, '-') << '\n';
    }
  }
}

// One line per column: its field record, then its value in each row.
void printResult(TMysqlResult& result) {
  // The table is transposed. Each result column becomes a printed line and each row a printed
  // column, headed "row 1", "row 2"… up to rowCount().
  std::vector<std::vector<std::string>> cells{{"column", "type", "code", "length", "max"}};
  for (uint64_t r = 1; r <= result.rowCount(); ++r) cells[0].push_back("row " + std::to_string(r));
  for (uint32_t i = 0; i < result.fieldCount(); ++i) {
    const TMysqlField& f = *result.field(i);
    cells.push_back({f.name, typeName(f), std::to_string(f.type), std::to_string(f.length),
                     std::to_string(f.maxLength)});
  }
  for (result.first(); !result.eof(); result.next())
    for (uint32_t i = 0; i < result.fieldCount(); ++i)
      cells[i + 1].push_back(shown(result.value(i), result.length(i), *result.field(i)));
  printTable(cells);
}

void printSession(const TMysqlClient& client, const Settings& s) {
  // With compression requested but absent from the capabilities, this prints "not offered by the
  // server"; with it not requested, "not used".
  bool compressed = client.clientCapabilities() & kCompressCapability;
  std::cout << "server:      MariaDB at " << s.host << ':' << s.port << ", version "
            << client.serverVersion() << "\nclient:      Veltara's own wire-protocol client, user "
            << s.user << ", thread " << client.threadId() << "\ncompression: "
            << (compressed      ? "used"
                : s.compression ? "not offered by the server"
                                : "not used")
            << "\n\n";
}

}  // namespace

// The connection settings must be set before Connect. The database must exist before setDatabase,
// and the table before the INSERT.
int main(int argc, char** argv) {
  Settings s = settingsFromEnvironment(argc, argv);
  TMysqlClient client;
  client.setHost(s.host);
  client.setPort(s.port);
  client.setUser(s.user);
  client.setPassword(s.password);
  client.setCompression(s.compression);
  if (!client.Connect())
    fail("connecting to " + s.host + ':' + std::to_string(s.port) + " as " + s.user, client);
  printSession(client, s);
  // IF NOT EXISTS lets reruns reuse the database, while the table is dropped so each run holds
  // only the three rows below.
  run(client, "creating database vlt_demo", "CREATE DATABASE IF NOT EXISTS vlt_demo");
  if (!client.setDatabase("vlt_demo")) fail("selecting database vlt_demo", client);
  run(client, "dropping the old table", "DROP TABLE IF EXISTS every_type");
  run(client, "creating table every_type", kCreateTable);
  run(client, "storing the rows", kInsertRows);
  // affectedRows describes the last statement, so it must be read right after the INSERT and
  // before the SELECT; with the rows above it reports 3.
  std::cout << "Stored " << client.affectedRows() << " rows in vlt_demo.every_type; read back:\n\n";
  auto result = run(client, "reading the rows back", "SELECT * FROM every_type ORDER BY id");
  // The SELECT must give a result set; an empty pointer here is a failure too.
  if (!result) fail("reading the rows back returned no result set");
  printResult(*result);
  client.Close();
  return 0;
}
