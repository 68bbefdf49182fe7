/*
 * Checks the date helpers in both directions. encodeDate and DateTime::fromDayNumber must turn
 * each listed calendar date into the listed day number and back. DateTime::parse must accept only
 * the date, date-time, fractional date-time and time-only forms. toString and fromMilliseconds
 * must format and split values as shown.
 */
#include "datetime.h"

#include <gtest/gtest.h>

namespace dbx {
namespace {

TEST(DateEncoding, KnownDays) {
  struct {
    int y, m, d;
    int32_t day;
  } cases[] = {
      {1899, 12, 30, 693594},        {1, 1, 1, 1},
      {1970, 1, 1, 693594 + 25569},  {2004, 3, 15, 693594 + 38061},
      {2000, 2, 29, 693594 + 36585}, {1900, 3, 1, 693594 + 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    // Leap days count: 2000-02-29 must come out as 693594 + 36585, where 693594 is the table's
    // number for 1899-12-30.
    EXPECT_EQ(encodeDate(c.y, static_cast<unsigned>(c.m), static_cast<unsigned>(c.d)), c.day);
    DateTime back = DateTime::fromDayNumber(c.day);
    // A day number carries no time, so the decoded value is expected at midnight with zero
    // milliseconds.
    EXPECT_EQ(back, (DateTime{c.y, c.m, c.d, 0, 0, 0, 0}));
  }
}

TEST(DateTimeText, ParsesForms) {
  struct {
    const char* text;
    bool ok;
    DateTime want;
  } cases[] = {
      {"2004-03-15", true, {2004, 3, 15}},
      {"2004-03-15 12:30:45", true, {2004, 3, 15, 12, 30, 45, 0}},
      {"2004-03-15 12:30:45.25", true, {2004, 3, 15, 12, 30, 45, 250}},
      {"12:30:45", true, {0, 0, 0, 12, 30, 45, 0}},
      {"2004-03-15x", false, {}},
      {"2004-3-15", false, {}},
      {"12:30", false, {}},
      {"", false, {}},
      {"2004-03-15 12:30:45.", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DateTime got;
    EXPECT_EQ(DateTime::parse(c.text, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ((DateTime{2004, 3, 5, 7, 8, 9, 0}.toString()), "2004-03-05 07:08:09");
  // The 25 * 3600000 + 61001 ms split into 25 h, 1 min, 1 s, 1 ms: the hours do not wrap into a
  // day and the date parts stay zero.
  EXPECT_EQ(DateTime::fromMilliseconds(25 * 3600000 + 61001), (DateTime{0, 0, 0, 25, 1, 1, 1}));
}

}  // namespace
}  // namespace dbx
