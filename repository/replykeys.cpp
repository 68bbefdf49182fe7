/*
 * Rotates the repository's reply key through two compare-and-set updates on the INTEGRATIONS rows
 * of WF_SETTINGS. rotateReplyKey checks that both rows exist, reads both keys, draws a fresh key,
 * moves the current key into REPLYKEYPREV and then writes the fresh one. rowExists and swap share
 * dm.sqlSettings, so they run one at a time, and each closes the query before returning.
 */
#include "replykeys.h"

#include "procs.h"
#include "replytag.h"
#include "schema.h"

namespace vlt {
namespace {

bool rowExists(Tdm& dm, std::string_view identifier) {
  dbx::Query& q = dm.sqlSettings;
  bool found = false;
  try {
    q.setSql("select 1 from WF_SETTINGS where SECTION = :1 and IDENTIFIER = :2");
    q.bindString(1, schema::kIntegrations);
    q.bindString(2, identifier);
    runSql(dm, q, kOpen);
    // A row found leaves the query open and not at its end. Any exception leaves found false, so a
    // failing database reads as a missing row.
    found = q.active() && !q.eof();
  } catch (const std::exception& e) {
    if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return found;
}

// Sets `identifier` to `value` where it still holds `expected`; the rows changed.
int64_t swap(Tdm& dm, std::string_view identifier, const std::string& value,
             const std::string& expected) {
  dbx::Query& q = dm.sqlSettings;
  int64_t changed = 0;
  try {
    // The trimmed, NULL-as-empty comparison with :4 makes the update apply only while the row
    // still holds the value read earlier.
    q.setSql(
        "update WF_SETTINGS set VAL = :1 where SECTION = :2 and IDENTIFIER = :3 and "
        "trim(coalesce(VAL, '')) = :4");
    q.bindString(1, value);
    q.bindString(2, schema::kIntegrations);
    q.bindString(3, identifier);
    q.bindString(4, expected);
    changed = runSql(dm, q, kExecSQL);
  } catch (const std::exception& e) {
    if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return changed;
}

}  // namespace

Status rotateReplyKey(Tdm& dm) {
  for (auto id : {schema::kReplyKey, schema::kReplyKeyPrevious}) {
    if (!rowExists(dm, id)) {
      return Status::Error("The setting INTEGRATIONS/" + std::string(id) +
                           " is missing: run the install script again first.");
    }
  }
  const std::string current = readSetting(dm, schema::kIntegrations, schema::kReplyKey);
  const std::string previous = readSetting(dm, schema::kIntegrations, schema::kReplyKeyPrevious);
  ReplyKey fresh{};
  if (!randomReplyKey(&fresh)) return Status::Error("The system has no random source.");
  // For example, with current C and previous P, REPLYKEYPREV becomes C only where it still holds
  // P. An empty current key, or one equal to the previous, skips this step.
  if (!current.empty() && current != previous &&
      swap(dm, schema::kReplyKeyPrevious, current, previous) != 1) {
    return Status::Error(
        "The reply key could not be rotated (the previous key changed "
        "meanwhile, or the database refused).");
  }
  // Compared against the current value read above, so a rotation that ran meanwhile makes this
  // change zero rows, and that is an error.
  if (swap(dm, schema::kReplyKey, storedReplyKey(fresh), current) != 1) {
    return Status::Error(
        "The reply key could not be rotated (it changed meanwhile, or the "
        "database refused).");
  }
  return Status::Ok();
}

}  // namespace vlt
