/*
 * Converts DateTime to and from the current local time, day numbers, millisecond counts,
 * TSQLTimeStamp and text. parse accepts a date "YYYY-MM-DD", optionally followed by a space or "T"
 * and a time, or a time "HH:MM:SS" alone, with an optional fraction read as milliseconds. toString
 * writes seconds precision only.
 */
#include "datetime.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace dbx {

DateTime DateTime::now() {
  using namespace std::chrono;
  auto t = system_clock::now();
  std::time_t secs = system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // Milliseconds come from the same instant `t` as the seconds, so the two always agree.
  int ms = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

DateTime DateTime::fromDayNumber(int32_t dayNumber) {
  CivilDate c = decodeDate(dayNumber);
  return {c.year, static_cast<int>(c.month), static_cast<int>(c.day), 0, 0, 0, 0};
}

DateTime DateTime::fromMilliseconds(int64_t ms) {
  DateTime d;
  // Hours do not wrap at 24: 3723456 ms gives 1:02:03.456 (3723456/3600000 = 1, 62 % 60 = 2, 3723
  // % 60 = 3, remainder 456).
  d.hour = static_cast<int>(ms / 3600000);
  d.minute = static_cast<int>(ms / 60000 % 60);
  d.second = static_cast<int>(ms / 1000 % 60);
  d.millisecond = static_cast<int>(ms % 1000);
  return d;
}

DateTime DateTime::fromTimeStamp(const TSQLTimeStamp& ts) {
  return {ts.year,
          ts.month,
          ts.day,
          ts.hour,
          ts.minute,
          ts.second,
          static_cast<int>(ts.fractions)};  // fractions are milliseconds
}

TSQLTimeStamp DateTime::toTimeStamp() const {
  TSQLTimeStamp ts;
  ts.year = static_cast<int16_t>(year);
  ts.month = static_cast<uint16_t>(month);
  ts.day = static_cast<uint16_t>(day);
  ts.hour = static_cast<uint16_t>(hour);
  ts.minute = static_cast<uint16_t>(minute);
  ts.second = static_cast<uint16_t>(second);
  // Milliseconds go into fractions, mirroring fromTimeStamp; each field is narrowed without a
  // range check.
  ts.fractions = static_cast<uint32_t>(millisecond);
  return ts;
}

std::string DateTime::toString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return buf;
}

namespace {

// Reads exactly `width` digits at text[pos]; false if they are not all digits.
bool digits(std::string_view text, size_t pos, size_t width, int& out) {
  // The bounds check comes first so that every index read below is within the text.
  if (pos + width > text.size()) return false;
  for (size_t i = pos; i < pos + width; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // Every character is already known to be a digit and width is at most 4, so from_chars cannot
  // fail or overflow here.
  std::from_chars(text.data() + pos, text.data() + pos + width, out);
  return true;
}

bool parseTime(std::string_view t, DateTime& d) {
  if (t.size() < 8 || t[2] != ':' || t[5] != ':') return false;
  if (!digits(t, 0, 2, d.hour) || !digits(t, 3, 2, d.minute) || !digits(t, 6, 2, d.second))
    return false;
  if (t.size() == 8) return true;
  // A dot must be followed by at least one digit.
  if (t[8] != '.' || t.size() == 9) return false;
  int ms = 0, scale = 100;
  // Fraction digits are weighted 100, 10, 1 and then 0: ".5" gives 500 and ".1234" gives 123.
  for (size_t i = 9; i < t.size(); ++i, scale /= 10) {
    if (t[i] < '0' || t[i] > '9') return false;
    ms += (t[i] - '0') * scale;
  }
  d.millisecond = ms;
  return true;
}

}  // namespace

bool DateTime::parse(std::string_view text, DateTime& out) {
  DateTime d;
  // A colon at index 2 marks a time-only text; a date has its first '-' at index 4.
  if (text.size() >= 8 && text[2] == ':') {
    if (!parseTime(text, d)) return false;
    out = d;
    return true;
  }
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  if (!digits(text, 0, 4, d.year) || !digits(text, 5, 2, d.month) || !digits(text, 8, 2, d.day))
    return false;
  if (text.size() > 10 && (text[10] != ' ' && text[10] != 'T')) return false;
  // "YYYY-MM-DD " followed by nothing yields an empty time, which parseTime rejects because it is
  // shorter than 8.
  if (text.size() > 10 && !parseTime(text.substr(11), d)) return false;
  // `out` is assigned only on success and left unchanged on failure.
  out = d;
  return true;
}

}  // namespace dbx
