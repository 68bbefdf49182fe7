// Instance start: the argument checks, instance numbering with its edge seeding, and
// the resumption of an existing instance. Called on the run's thread.
#pragma once
#include <string>
#include <vector>

#include "run.h"

namespace vlt::engine {

// The number of ";"-terminated names in PARMS; text after the last ";" is ignored.
int countParms(const std::string& parms);

// Every argument from the fourth on, each followed by one blank.
std::string parmetcOf(const std::vector<std::string>& args);

struct NewInstance {
  std::string process;
  std::string parmetc;
  std::string priorProcess;  // empty for an instance started from the command line
  long long priorInstance = 0;
  std::string startNode;
  // The run's claim on the new instance, written with its row (empty: none).
  std::string claimOwner = {};
  std::string claimExpires = {};  // UTC, as the claim columns store it
};

// Inserts the instance with the next free number (one more than the largest; on a
// duplicate key, the next one) and then seeds its edge rows. Returns the number, or 0
// when the instance could not be inserted (reported in the system log, or, when
// `failure` is given, handed back there unreported; no edge row is written then).
long long createInstance(EngineDb& db, const NewInstance& instance, std::string* failure = nullptr);

// Steps after both connections: checks (an argument that is not UTF-8 text refuses the
// run), then a new or resumed instance. Sets run.instance and returns true when the
// walk is to follow; false after a logged refusal or a failed instance insert.
bool startInstance(Run& run);

}  // namespace vlt::engine
