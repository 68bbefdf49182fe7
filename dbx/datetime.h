// dbx::DateTime: the date-time value that queries bind and read. Plain calendar
// fields, no time zone; helpers convert from the driver's records. Any thread.
#pragma once

#include <compare>
#include <string>

#include "sqlintf.h"

namespace dbx {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  auto operator<=>(const DateTime&) const = default;

  // The current local date-time (milliseconds included).
  static DateTime now();
  // From a day number of the driver's date encoding (time 00:00:00).
  static DateTime fromDayNumber(int32_t dayNumber);
  // From milliseconds since midnight (date fields 0).
  static DateTime fromMilliseconds(int64_t milliseconds);
  static DateTime fromTimeStamp(const TSQLTimeStamp& ts);
  TSQLTimeStamp toTimeStamp() const;
  // "YYYY-MM-DD HH:MM:SS" (milliseconds left out).
  std::string toString() const;
  // Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.fraction]" or "HH:MM:SS"; false if the
  // text has none of these forms (out is then unchanged).
  static bool parse(std::string_view text, DateTime& out);
};

}  // namespace dbx
