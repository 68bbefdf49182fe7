// The deadline scan: finds the metric targets of running instances that were missed
// (the "from" node completed longer ago than the metric's HOURS and the "to" node has
// no completed edge) and records each one once in WF_METRIC_HIT. The table's key lets
// exactly one of several scanners (agents on a cluster, an administrator) record a
// target. A recorded target with a handling node is then claimed by one agent
// (STARTED), which starts the engine; that engine takes it (RAN) and runs the handling
// node's path. MySQL/MariaDB dialect. On the data module's thread.
#pragma once

#include <string>
#include <vector>

#include "dm.h"

namespace vlt {

// One missed target.
struct DeadlineHit {
  std::string process;
  long long instance = 0;
  std::string fromNode, toNode, handleNode;
  long long hours = 0;           // the metric's target
  long long elapsedSeconds = 0;  // from the "from" node's completion to the scan
  std::string fromCompleted;     // "yyyy-mm-dd hh:mm:ss": the completion measured from
  std::string parmetc;           // the instance's parameters, for starting its engine
};

// Scans every metric of every process and records the missed targets not recorded
// before. Returns the targets this call recorded. SQL failures go to the module's
// report sink; a target whose insert fails is left for the next scan.
std::vector<DeadlineHit> runDeadlineScan(Tdm& dm);

// Claims the recorded targets with a handling node whose engine nobody has started,
// of instances that have not completed. Returns those this call claimed.
std::vector<DeadlineHit> claimHandlerRuns(Tdm& dm);
// Gives a claim back (its engine could not be started), for a later claim.
void releaseHandlerRun(Tdm& dm, const DeadlineHit& hit);

// One line for a hit, for lists and logs.
std::string describeHit(const DeadlineHit& hit);

}  // namespace vlt
