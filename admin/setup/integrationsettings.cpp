/*
 * Converts the integration settings rows to and from IntegrationSettings and tests the table the
 * agent reads. readIntegrationSettings reads each identifier through readSetting, fails only when
 * the poll interval is not a whole integer, and normalises the other values.
 * writeIntegrationSettings writes all twelve back, scrambling the password. testIntegrationTable
 * runs integrationTestStatement on the data module's corporate query.
 */
#include "setup/integrationsettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "error.h"
#include "procs.h"
#include "schema.h"
#include "uEncrypt.h"

namespace vlt::admin {
namespace {

// A whole decimal integer with an optional sign, as a stored number is written.
std::optional<int> toInt(const std::string& text) {
  // from_chars rejects a leading '+', so it is stripped first, and the whole text must be used:
  // "12" gives 12, "+5" gives 5 and "-3" gives -3, while "", "1.5", "12 " or a value too big for
  // int give nothing.
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

Status readIntegrationSettings(TdmAdmin& dm, IntegrationSettings* out) {
  using namespace schema;
  auto get = [&dm](std::string_view id) { return readSetting(dm, kIntegrations, id); };
  IntegrationSettings s;
  const std::string poll = get(kDbPoleMins);
  const std::optional<int> minutes = toInt(poll);
  // For a stored "abc" the message reads "'abc' is not a valid integer value"; nothing is written
  // to *out.
  if (!minutes) return Status::Error("'" + poll + "' is not a valid integer value");
  s.pollMinutes = *minutes;
  s.table = get(kInterfaceTable);
  s.process = get(kParmProcess);
  s.instance = get(kParmInstance);
  s.custom = get(kParmCustom);
  s.popHost = get(kPopHostName);
  s.popAccount = get(kPopAccountName);
  s.popPassword = unscramble(get(kPopPassword));
  const std::optional<int> engines = toInt(get(kMaxEngines));
  // Missing, non-numeric or non-positive values give 4; 2000 becomes 1000 and 7 stays 7.
  s.maxEngines = engines && *engines > 0 ? std::min(*engines, 1000) : 4;
  // The agent checks senders unless the value is OFF.
  std::string check = get(kReplySenderCheck);
  // Upper-cased so "off" also counts as off; any other value, an empty one included, turns the
  // check on.
  for (char& c : check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.replySenderCheck = check != "OFF";
  s.popTls = get(kPopTls);
  for (char& c : s.popTls) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty TLS value becomes OFF; any other value is kept upper-cased, even one outside OFF, TRY
  // and ON.
  if (s.popTls.empty()) s.popTls = "OFF";
  s.popCaFile = get(kPopCaFile);
  *out = s;
  return Status::Ok();
}

// With process P, instance I, custom C and table T this gives "select P,I,C from T where 1=2": the
// condition is never true, so no rows come back and only an error matters.
std::string integrationTestStatement(const IntegrationSettings& s) {
  return "select " + s.process + "," + s.instance + "," + s.custom + " from " + s.table +
         " where 1=2";
}

Status testIntegrationTable(TdmAdmin& dm, const IntegrationSettings& s) {
  dbx::Query& q = dm.sqlCORP;
  Status result;
  try {
    // The items are the administrator's own SQL: a ":" in them is text, as the agent
    // reads it.
    q.setParamCheck(false);
    q.setSql(integrationTestStatement(s));
    q.open();
  } catch (const dbx::Error& e) {
    result = Status::Error(e.message());
  } catch (const std::exception& e) {
    result = Status::Error(e.what());
  }
  // Runs on success and on failure alike, so the corporate query is closed and checks parameters
  // again for its next use.
  q.close();
  q.setParamCheck(true);
  return result;
}

void writeIntegrationSettings(TdmAdmin& dm, const IntegrationSettings& s) {
  using namespace schema;
  const std::pair<std::string_view, std::string> values[] = {
      {kDbPoleMins, std::to_string(s.pollMinutes)},
      {kInterfaceTable, s.table},
      {kParmProcess, s.process},
      {kParmInstance, s.instance},
      {kParmCustom, s.custom},
      {kPopHostName, s.popHost},
      {kPopAccountName, s.popAccount},
      {kPopPassword, scramble(s.popPassword)},
      {kMaxEngines, std::to_string(s.maxEngines)},
      {kReplySenderCheck, s.replySenderCheck ? "ON" : "OFF"},
      {kPopTls, s.popTls},
      {kPopCaFile, s.popCaFile}};
  // Each value goes through writeSetting in the order listed; the password is written scrambled.
  for (const auto& [id, value] : values) writeSetting(dm, kIntegrations, id, value);
}

// Exactly 1 gives the singular; 0 and every other value give the plural.
const char* minutesText(int minutes) { return minutes == 1 ? "minute." : "minutes."; }

}  // namespace vlt::admin
