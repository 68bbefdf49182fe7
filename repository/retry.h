// Whole-transaction retry for writes that a Galera cluster may refuse at COMMIT
// (certification conflict, error 1213): the caller's attempt runs from BEGIN to COMMIT
// and says whether it committed, failed for good, or met a conflict; conflicts are
// retried a bounded number of times after a random pause that grows with each try.
// Header-only; any thread (the attempt decides what it touches).
#pragma once

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace vlt {

enum class Attempt {
  Done,      // committed (or nothing to do)
  Conflict,  // rolled back after a refusal that another try may overcome
  Failed,    // rolled back for a reason another try would not change
};

inline constexpr int kCommitAttempts = 20;

// Runs `attempt` until it returns Done or Failed, or until `attempts` tries met a
// conflict; between tries sleeps a random 0..(base * 2^try) with a cap of two seconds.
// Returns the last outcome (Conflict when every try met one).
template <class F>
Attempt retryOnConflict(F&& attempt, int attempts = kCommitAttempts,
                        std::chrono::milliseconds base = std::chrono::milliseconds(10)) {
  thread_local std::minstd_rand jitter(std::random_device{}());
  Attempt outcome = Attempt::Conflict;
  for (int i = 0; i < attempts; ++i) {
    outcome = attempt();
    if (outcome != Attempt::Conflict) return outcome;
    if (i + 1 == attempts) break;
    const long long cap = std::min<long long>(2000, base.count() << (i < 8 ? i : 8));
    std::uniform_int_distribution<long long> pause(0, cap);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(jitter)));
  }
  return outcome;
}

}  // namespace vlt
