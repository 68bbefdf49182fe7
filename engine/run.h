// What one engine run knows: its connections, its command line, the process and the
// instance number. Built by start-up, read by the walk, the executor and the binds.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enginedb.h"
#include "ownership.h"

namespace vlt::engine {

class MailModule;

struct Run {
  EngineDb& db;
  std::vector<std::string> args;  // args[0] is the program's own path
  std::string process;            // argument 2
  long long instance = 0;         // set by start-up
  // The mail module: loaded by the run's first Email node, kept to the run's end.
  std::shared_ptr<MailModule> mail = nullptr;
  // Claims (ownership.h): this run's name as an owner, the claims' lifetime, the
  // agent's hand-over, and whether the run holds its instance's claim (since when).
  std::string owner = {};
  std::chrono::seconds claimTtl = std::chrono::seconds(0);
  std::optional<Handover> handover = std::nullopt;
  // Started by the agent for a request of the interface table (request.h).
  std::optional<RequestValues> request = std::nullopt;
  bool holdsInstance = false;
  // Set when the walk found its claim taken over, or a claim statement failed inside the
  // walk's transaction (its text): the walk is undone.
  bool lostInstance = false;
  std::string claimError = {};
  // Set when the walk did something outside the workflow database (an SQL node's
  // statement, a file, a program, an e-mail): a refused commit of such a walk is not
  // tried again within the run, which would do it twice.
  bool outsideEffects = false;
  // Started by the agent's pending scan: the instance is resumed only while it is not
  // complete (the scan may have read it just before another engine completed it).
  bool pendingRun = false;
  // Started by the agent for a request or a reply: the run waits while another engine
  // walks the instance, instead of giving way.
  bool waitsForInstance = false;
  std::chrono::steady_clock::time_point renewedAt = {};

  // The command-line argument at `position` (1 = profile, 3 = instance as passed,
  // 4... user parameters); the empty text beyond the last.
  std::string argAt(int position) const;

  // Parameters :1 (PROCESS) and :2 (INSTANCE) naming this instance, with :3 (NODE) one
  // node of it, and with :4 (NEXT_NODE) one edge, as the statements on its rows take them.
  Params instanceKey() const;
  Params nodeKey(const std::string& node) const;
  Params edgeKey(const std::string& node, const std::string& next) const;

  // First column of the first row as text: "" for no row or NULL.
  std::string firstValue(Db which, const std::string& sql, const Params& params) const;
};

}  // namespace vlt::engine
