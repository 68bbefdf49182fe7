/*
 * Computes tick times from an anchor, the latest tick's start and the interval, without reading a
 * clock; pollMinutes parses the interval setting.
 */
#include "schedule.h"

namespace vlt::agent {

TickSchedule::TickSchedule(Clock::time_point start, Clock::duration first)
    : anchor_(start), lastStart_(start), interval_(first) {}

std::optional<TickSchedule::Clock::time_point> TickSchedule::nextDue() const {
  if (interval_ <= Clock::duration::zero()) return std::nullopt;
  // The first point of the running count after the latest tick's start.
  const auto periods = (lastStart_ - anchor_) / interval_ + 1;
  return anchor_ + periods * interval_;
}

void TickSchedule::tickStarted(Clock::time_point at) { lastStart_ = at; }

void TickSchedule::setInterval(Clock::duration interval, Clock::time_point at) {
  // An unchanged interval keeps the anchor, so the running period is not shifted.
  if (interval == interval_) return;
  interval_ = interval;
  anchor_ = at;
  lastStart_ = at;
}

std::optional<int64_t> pollMinutes(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // Six digits at most keep n below 1000000, so it cannot overflow.
  if (text.empty() || text.size() > 6) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace vlt::agent
