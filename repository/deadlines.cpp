#include "deadlines.h"

#include <cstdlib>

#include "procs.h"

namespace vlt {
namespace {

// Missed targets not recorded before. Elapsed time runs from the full date and time of
// the "from" node's latest completion; each metric is compared with its own HOURS. A
// target counts while the instance runs and its "to" node has no completed edge.
constexpr const char* kMissed =
    "select T.PROCESS, T.INSTANCE, T.FROM_NODE, T.TO_NODE, T.HANDLE_NODE, T.HOURS, T.SECS, "
    "cast(T.FROM_DONE as char(19)), I.PARMETC from ("
    "select M.PROCESS, A.INSTANCE, M.FROM_NODE, M.TO_NODE, M.HANDLE_NODE, M.HOURS, "
    "max(A.COMPLETED) as FROM_DONE, timestampdiff(SECOND, max(A.COMPLETED), now()) as SECS "
    "from WF_PROCESS_METRIC M join WF_INSTANCE_NODE A on A.PROCESS = M.PROCESS and "
    "A.NODE = M.FROM_NODE and A.NODE_STATUS = 'CMP' where M.HOURS > 0 "
    "group by M.PROCESS, A.INSTANCE, M.FROM_NODE, M.TO_NODE, M.HANDLE_NODE, M.HOURS) T "
    "join WF_INSTANCE I on I.PROCESS = T.PROCESS and I.INSTANCE = T.INSTANCE "
    "where I.STATUS <> 'CMP' and T.SECS > T.HOURS * 3600 "
    "and not exists (select 1 from WF_INSTANCE_NODE B where B.PROCESS = T.PROCESS and "
    "B.INSTANCE = T.INSTANCE and B.NODE = T.TO_NODE and B.NODE_STATUS = 'CMP') "
    "and not exists (select 1 from WF_METRIC_HIT H where H.PROCESS = T.PROCESS and "
    "H.INSTANCE = T.INSTANCE and H.FROM_NODE = T.FROM_NODE and H.TO_NODE = T.TO_NODE and "
    "H.HOURS = T.HOURS and H.FROM_DONE = T.FROM_DONE) "
    "order by T.PROCESS, T.INSTANCE, T.FROM_NODE, T.TO_NODE, T.HOURS";

constexpr const char* kRecord =
    "insert into WF_METRIC_HIT (PROCESS, INSTANCE, FROM_NODE, TO_NODE, HOURS, FROM_DONE, "
    "HANDLE_NODE, FIRED) values (:1, :2, :3, :4, :5, :6, :7, now())";
constexpr const char* kKey =
    " where PROCESS = :1 and INSTANCE = :2 and FROM_NODE = :3 and TO_NODE = :4 and "
    "HOURS = :5 and FROM_DONE = :6";
constexpr const char* kUnstarted =
    "select H.PROCESS, H.INSTANCE, H.FROM_NODE, H.TO_NODE, H.HANDLE_NODE, H.HOURS, "
    "timestampdiff(SECOND, H.FROM_DONE, now()), cast(H.FROM_DONE as char(19)), I.PARMETC "
    "from WF_METRIC_HIT H join WF_INSTANCE I on I.PROCESS = H.PROCESS and "
    "I.INSTANCE = H.INSTANCE where H.STARTED is null and H.HANDLE_NODE is not null and "
    "I.STATUS <> 'CMP' order by H.FIRED, H.PROCESS, H.INSTANCE";

void bindKey(dbx::Query& q, const DeadlineHit& hit) {
  q.bindString(1, hit.process);
  q.bindInt(2, hit.instance);
  q.bindString(3, hit.fromNode);
  q.bindString(4, hit.toNode);
  q.bindInt(5, hit.hours);
  q.bindString(6, hit.fromCompleted);
}

long long number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

void report(Tdm& dm, const std::string& sql, const char* message) {
  if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(sql, message));
}

// The hits a query with the nine columns of kMissed returns.
std::vector<DeadlineHit> readHits(Tdm& dm, const char* sql) {
  std::vector<DeadlineHit> out;
  dbx::Query q(dm.VLT);
  try {
    q.setSql(sql);
    runSql(dm, q, kOpen);
    for (; q.active() && !q.eof(); q.next()) {
      auto text = [&](int i) { return q.isNull(i) ? std::string() : q.asString(i); };
      out.push_back({text(0), number(text(1)), text(2), text(3), text(4), number(text(5)),
                     number(text(6)), text(7), text(8)});
    }
  } catch (const std::exception& e) {
    report(dm, sql, e.what());
  }
  q.close();
  return out;
}

bool recorded(Tdm& dm, const DeadlineHit& hit) {
  dbx::Query q(dm.VLT);
  try {
    q.setSql(std::string("select 1 from WF_METRIC_HIT") + kKey);
    bindKey(q, hit);
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

// False when another scanner recorded the target first (the insert lost on the key) or
// the insert failed (reported; the target stays for the next scan).
bool record(Tdm& dm, const DeadlineHit& hit) {
  dbx::Query q(dm.VLT);
  try {
    q.setSql(kRecord);
    bindKey(q, hit);
    if (hit.handleNode.empty()) {
      q.bindNull(7);
    } else {
      q.bindString(7, hit.handleNode);
    }
    return q.execSql() == 1;
  } catch (const std::exception& e) {
    // Losing the insert to another scanner is the normal end of a race, not a fault.
    if (!recorded(dm, hit)) report(dm, kRecord, e.what());
    return false;
  }
}

// Sets STARTED from `from` to `to` ("null" or "now()"); true when this call changed it.
bool setStarted(Tdm& dm, const DeadlineHit& hit, const char* to, const char* from) {
  dbx::Query q(dm.VLT);
  const std::string sql =
      std::string("update WF_METRIC_HIT set STARTED = ") + to + kKey + " and STARTED is " + from;
  try {
    q.setSql(sql);
    bindKey(q, hit);
    return q.execSql() == 1;
  } catch (const std::exception& e) {
    report(dm, sql, e.what());
    return false;
  }
}

}  // namespace

std::vector<DeadlineHit> runDeadlineScan(Tdm& dm) {
  std::vector<DeadlineHit> fired;
  for (DeadlineHit& hit : readHits(dm, kMissed)) {
    if (record(dm, hit)) fired.push_back(std::move(hit));
  }
  return fired;
}

std::vector<DeadlineHit> claimHandlerRuns(Tdm& dm) {
  std::vector<DeadlineHit> claimed;
  for (DeadlineHit& hit : readHits(dm, kUnstarted)) {
    if (setStarted(dm, hit, "now()", "null")) claimed.push_back(std::move(hit));
  }
  return claimed;
}

void releaseHandlerRun(Tdm& dm, const DeadlineHit& hit) { setStarted(dm, hit, "null", "not null"); }

std::string describeHit(const DeadlineHit& hit) {
  // Names are stored text: a line break in one must not start a line of its own.
  auto flat = [](std::string text) {
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
  };
  const long long tenths = hit.elapsedSeconds / 360;
  std::string line = "Process " + flat(hit.process) + ", instance " + std::to_string(hit.instance) +
                     ": from " + flat(hit.fromNode) + " to " + flat(hit.toNode) +
                     " took longer than " + std::to_string(hit.hours) + " hour(s) (" +
                     std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " since " +
                     flat(hit.fromCompleted) + "); ";
  line += hit.handleNode.empty() ? std::string("no handling node.")
                                 : "handling node " + flat(hit.handleNode) + " to run.";
  return line;
}

}  // namespace vlt
