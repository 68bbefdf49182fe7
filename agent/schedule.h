// When the agent's ticks fall due. The first comes `first` after the start; a tick that
// sets a different interval restarts the count at its own start; an unchanged interval
// keeps the running period; an interval of 0 stops the ticks. A tick that outlasts the
// interval delays the next one, which then runs at once; ticks that fell due meanwhile
// are not made up. Pure arithmetic on time points, so tests need no clock; one object
// per loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlt::agent {

class TickSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  TickSchedule(Clock::time_point start, Clock::duration first);

  // When the next tick is due; nullopt when the interval is 0.
  std::optional<Clock::time_point> nextDue() const;
  // A tick began at `at` (also a tick skipped while paused).
  void tickStarted(Clock::time_point at);
  // The interval read by the tick that began at `at`.
  void setInterval(Clock::duration interval, Clock::time_point at);
  Clock::duration interval() const { return interval_; }

 private:
  Clock::time_point anchor_;     // where the running count started
  Clock::time_point lastStart_;  // the start of the latest tick
  Clock::duration interval_;
};

// DBPOLEMINS as a number of minutes: decimal digits with an optional "+", 0 to 999999;
// nullopt for anything else (empty, negative, letters, blanks inside, too large).
std::optional<int64_t> pollMinutes(std::string_view text);

}  // namespace vlt::agent
