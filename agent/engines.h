// The engines the agent has started: at most a set number run at once, never two for
// the same instance, and every one is reaped. Starting waits (blocking the tick) until
// the bound and the instance allow it. Main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "vltstatus.h"

namespace vlt::agent {

inline constexpr int kDefaultMaxEngines = 4;

class EngineStarter {
 public:
  // `engine` is the path of vltengine.
  explicit EngineStarter(std::string engine) : engine_(std::move(engine)) {}
  ~EngineStarter();  // waits for the engines still running
  EngineStarter(const EngineStarter&) = delete;
  EngineStarter& operator=(const EngineStarter&) = delete;

  const std::string& enginePath() const { return engine_; }
  // The bound; values below 1 count as 1.
  void setLimit(int maxEngines) { limit_ = maxEngines < 1 ? 1 : maxEngines; }
  int limit() const { return limit_; }

  // Starts the engine with `args` (after its own path). First waits until fewer than the
  // bound run and, when `instance` is not empty, until no engine started for that
  // instance runs. `fromRequest` marks engines whose instance is not known yet (see
  // waitForRequests). Error: the program could not be started.
  // `env` holds "NAME=value" entries added to the engine's environment; `input`, when a
  // descriptor, becomes its standard input.
  Status start(const std::vector<std::string>& args, const std::string& instance,
               bool fromRequest = false, const std::vector<std::string>& env = {}, int input = -1);

  // Whether an engine started for `instance` still runs (ended ones are reaped first).
  bool runs(const std::string& instance);
  // Waits until fewer engines than the bound run.
  void waitForRoom();
  // Waits until every engine marked fromRequest has ended.
  void waitForRequests();
  // Waits until every engine has ended.
  void waitAll();
  // Reaps the engines that have ended, without waiting.
  void reap();
  size_t running() const { return children_.size(); }

  // The key of an instance: process and instance number (leading zeros dropped).
  static std::string key(const std::string& process, const std::string& instance);

 private:
  struct Child {
    pid_t pid;
    int pidfd;  // -1 when the kernel gives none; then the wait blocks on this child alone
    std::string instance;
    bool fromRequest;
  };
  // Blocks until one of the children for which `which` holds has ended, then reaps.
  template <typename Pred>
  void waitForAnyOf(Pred which);
  // Blocks until no child for which `which` holds runs.
  template <typename Pred>
  void waitUntilNone(Pred which);

  std::string engine_;
  int limit_ = kDefaultMaxEngines;
  std::vector<Child> children_;
};

}  // namespace vlt::agent
