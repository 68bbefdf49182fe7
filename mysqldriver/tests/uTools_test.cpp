// Value rendering and conversion of the driver, without a server.
#include "uTools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace kestrix {
namespace {

using namespace std::string_literals;

// escapeBytes puts a backslash before the single quote, double quote and backslash. It writes CR,
// LF, tab and NUL as \r, \n, \t and \0. quoteBytes wraps that same text in single quotes.
TEST(EscapeTest, EscapesTheSevenSpecialBytesOnly) {
  struct Case {
    std::string in, out, why;
  } cases[] = {
      {"", "", "empty"},
      {"O'Brien", "O\\'Brien", "single quote"},
      {"say \"hi\"", "say \\\"hi\\\"", "double quotes"},
      {"a\\b", "a\\\\b", "backslash"},
      {"\r\n", "\\r\\n", "CR LF"},
      {"a\tb", "a\\tb", "tab"},
      {"x\0y"s, "x\\0y", "NUL inside"},
      {"\xc3\xa9\xff", "\xc3\xa9\xff", "bytes above 127 unchanged"},
      {"%_?:", "%_?:", "other punctuation unchanged"},
  };
  // The s suffix on the NUL case keeps the embedded zero byte, which a plain const char* literal
  // would end at.
  for (const auto& c : cases) {
    EXPECT_EQ(escapeBytes(c.in), c.out) << c.why;
    EXPECT_EQ(quoteBytes(c.in), "'" + c.out + "'") << c.why;
  }
}

// With the flag set, only a single quote changes, and it is doubled. Backslashes, control bytes
// and NUL pass through, so a backslash followed by a quote becomes a backslash and two quotes.
TEST(EscapeTest, WithoutBackslashEscapesOnlyTheQuoteIsDoubled) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"O'Brien", "O''Brien"},  {"a\\b\\", "a\\b\\"}, {"\\'", "\\''"},
      {"\r\n\t\"", "\r\n\t\""}, {"x\0y"s, "x\0y"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeBytes(c.in, true), c.out) << c.in;
    EXPECT_EQ(quoteBytes(c.in, true), "'" + c.out + "'") << c.in;
  }
}

// An inner backtick is doubled inside the delimiting backticks, so an input of two backticks
// becomes six characters.
TEST(EscapeTest, IdentifiersInBackticksWithInnerBackticksDoubled) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"", "``"},       {"order", "`order`"},     {"two words", "`two words`"}, {"a`b", "`a``b`"},
      {"``", "``````"}, {"it's \\", "`it's \\`"},  // quotes and backslashes are plain characters
                                                   // here
  };
  for (const auto& c : cases) EXPECT_EQ(quoteIdentifier(c.in), c.out) << c.in;
}

// The extremes of each width render exactly, including INT64_MIN, whose magnitude does not fit in
// int64_t.
TEST(RenderTest, Integers) {
  EXPECT_EQ(renderSigned(-1), "-1");
  EXPECT_EQ(renderSigned(int16_t(-32768)), "-32768");
  EXPECT_EQ(renderSigned(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(renderUnsigned(uint16_t(65535)), "65535");
  EXPECT_EQ(renderUnsigned(uint32_t(4294967295u)), "4294967295");
  EXPECT_EQ(renderUnsigned(UINT64_MAX), "18446744073709551615");
}

// At most fifteen significant digits are kept: 1/3 gives fifteen 3s, and 123456789012345678 rounds
// to 1.23456789012346e+17. Large values take exponent form, and NaN and infinity give no value.
TEST(RenderTest, Floats) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {100, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {1e20, "1e+20"},
      {0, "0"},
      {123456789012345678.0, "1.23456789012346e+17"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderFloat(c.in).value_or("?"), c.out) << c.out;
  EXPECT_FALSE(renderFloat(std::nan("")));
  EXPECT_FALSE(renderFloat(HUGE_VAL));
}

// The locale is process-wide; this test sets and restores it and runs in its own process
// (gtest_discover_tests runs one test per process).
TEST(RenderTest, FloatsIgnoreACommaDecimalSeparator) {
  // Saved first so that the end of the test can put the locale back.
  std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale really uses a comma";
  // Both the rendering and the parse must use a dot whatever LC_NUMERIC says, without changing the
  // locale themselves.
  EXPECT_EQ(renderFloat(1.5).value_or("?"), "1.5");
  EXPECT_EQ(parseDouble("2.75"), 2.75);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8") << "separator left alone";
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(RenderTest, DatesAndTimes) {
  // Dates are day numbers, quoted on output: kDateDelta renders as 1899-12-30 and day 1 as
  // 0001-01-01. Day 0 and years past 9999 have no rendering.
  EXPECT_EQ(renderDate(dbx::kDateDelta).value_or("?"), "'1899-12-30'");
  EXPECT_EQ(renderDate(dbx::encodeDate(2004, 3, 15)).value_or("?"), "'2004-03-15'");
  EXPECT_EQ(renderDate(1).value_or("?"), "'0001-01-01'");
  EXPECT_FALSE(renderDate(0));
  EXPECT_FALSE(renderDate(dbx::encodeDate(10000, 1, 1)));

  // Times are milliseconds. Hours do not wrap at 24, the 999 ms are dropped rather than rounded,
  // and a negative value takes a leading minus: -(3600000 + 1000) is -01:00:01.
  EXPECT_EQ(renderTime(25 * 3600000), "'25:00:00'");
  EXPECT_EQ(renderTime(0), "'00:00:00'");
  EXPECT_EQ(renderTime(12 * 3600000 + 30 * 60000 + 45 * 1000 + 999), "'12:30:45'");
  EXPECT_EQ(renderTime(-(3600000 + 1000)), "'-01:00:01'");
  EXPECT_EQ(renderTime(500 * 3600000 + 59 * 60000 + 59000), "'500:59:59'");
}

TEST(RenderTest, TimeStamps) {
  // day is the millisecond count at midnight of 2004-03-15. Adding 45045000 ms, which is 12.5
  // hours plus 45 s, gives 12:30:45.
  const double day = double(dbx::encodeDate(2004, 3, 15)) * dbx::kMSecsPerDay;
  EXPECT_EQ(renderTimeStampMs(day + 45045000).value_or("?"), "'2004-03-15 12:30:45'");
  // 86399999.6 rounds to 86400000, a whole day, so the date moves on. Below, -0.4 rounds to 0 and
  // stays on the same day.
  EXPECT_EQ(renderTimeStampMs(day + 86399999.6).value_or("?"), "'2004-03-16 00:00:00'")
      << "rounded to the millisecond first";
  EXPECT_EQ(renderTimeStampMs(day - 0.4).value_or("?"), "'2004-03-15 00:00:00'");
  // Zero, negative, huge and NaN inputs give no value.
  EXPECT_FALSE(renderTimeStampMs(0));
  EXPECT_FALSE(renderTimeStampMs(-5));
  EXPECT_FALSE(renderTimeStampMs(1e300));
  EXPECT_FALSE(renderTimeStampMs(std::nan("")));

  dbx::TSQLTimeStamp ts{2004, 3, 15, 12, 30, 45, 123};
  // The fraction field of 123 is not rendered, and a default stamp renders as all zeros.
  EXPECT_EQ(renderSqlTimeStamp(ts), "'2004-03-15 12:30:45'");
  EXPECT_EQ(renderSqlTimeStamp(dbx::TSQLTimeStamp{}), "'0000-00-00 00:00:00'");
}

// Packs the decimal digits two per byte, high nibble first, so 1234 gives fraction bytes 0x12 and
// 0x34. As the cases show, signSpecialPlaces holds the sign in its top bit and the count of places
// below it: 0x82 with 12345 is -123.45.
dbx::TBcd bcd(uint8_t precision, uint8_t signPlaces, std::string digits) {
  dbx::TBcd b;
  b.precision = precision;
  b.signSpecialPlaces = signPlaces;
  for (size_t i = 0; i < digits.size(); ++i) {
    uint8_t d = uint8_t(digits[i] - '0');
    b.fraction[i / 2] |= uint8_t(i % 2 == 0 ? d << 4 : d);
  }
  return b;
}

// Precision counts all digits and places counts those after the point. Trailing fractional zeros
// drop, but one fractional digit always stays, so 42 with no places reads 42.0.
TEST(BcdTest, RecordToText) {
  struct Case {
    dbx::TBcd in;
    const char* out;
    const char* why;
  } cases[] = {
      {bcd(6, 4, "123400"), "12.34", "trailing zeros dropped"},
      {bcd(2, 2, "00"), "0.0", "zero with two places keeps one digit"},
      {bcd(1, 0x81, "5"), "-0.5", "negative, no integer digits"},
      {bcd(2, 0x81, "05"), "-0.5", "leading zero dropped"},
      {bcd(2, 0, "42"), "42.0", "integer gets .0"},
      {bcd(0, 0, ""), "0.0", "empty record"},
      {bcd(5, 0x82, "12345"), "-123.45", "negative with places"},
      {bcd(4, 0, "0007"), "7.0", "leading zeros"},
      {bcd(38, 0, std::string(38, '9')), "99999999999999999999999999999999999999.0", "38 digits"},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_EQ(bcdToText(c.in, text), BcdTextError::None) << c.why;
    EXPECT_EQ(text, c.out) << c.why;
  }
  std::string text;
  // Precision 39 or more is too many digits, even at 64. Places above precision, or a digit nibble
  // above 9 such as the 0x0c added here, make a bad record.
  EXPECT_EQ(bcdToText(bcd(39, 0, std::string(39, '1')), text), BcdTextError::TooManyDigits);
  EXPECT_EQ(bcdToText(bcd(64, 2, std::string(64, '1')), text), BcdTextError::TooManyDigits);
  EXPECT_EQ(bcdToText(bcd(2, 3, "12"), text), BcdTextError::BadRecord) << "places > precision";
  dbx::TBcd badNibble = bcd(2, 0, "1");
  badNibble.fraction[0] |= 0x0c;
  EXPECT_EQ(bcdToText(badNibble, text), BcdTextError::BadRecord);
}

// Unpacks precision nibbles back to digits, reversing what bcd packs.
std::string digitsOf(const dbx::TBcd& b) {
  std::string s;
  for (int i = 0; i < b.precision; ++i) {
    s += char('0' + ((i % 2 == 0) ? b.fraction[i / 2] >> 4 : b.fraction[i / 2] & 0x0f));
  }
  return s;
}

// Every written digit is kept, leading and trailing zeros included: .5 becomes digits 05 with
// precision 2 and one place, and 12.50 keeps its 0. Surrounding blanks, one sign and thousands
// commas are accepted, and -0.00 keeps its sign.
TEST(BcdTest, TextToRecord) {
  struct Case {
    const char* in;
    int precision, signPlaces;
    const char* digits;
  } cases[] = {
      {"42", 2, 0, "42"},         {"-123.45", 5, 0x82, "12345"},
      {"+7", 1, 0, "7"},          {"  12.50\t", 4, 2, "1250"},
      {".5", 2, 1, "05"},         {"-.5", 2, 0x81, "05"},
      {"0", 1, 0, "0"},           {"", 0, 0, ""},
      {"1,234.5", 5, 1, "12345"}, {"9223372036854775807", 19, 0, "9223372036854775807"},
      {"-0.00", 3, 0x82, "000"},
  };
  for (const auto& c : cases) {
    dbx::TBcd b;
    ASSERT_EQ(textToBcd(c.in, b), BcdParse::Ok) << c.in;
    EXPECT_EQ(b.precision, c.precision) << c.in;
    EXPECT_EQ(b.signSpecialPlaces, c.signPlaces) << c.in;
    EXPECT_EQ(digitsOf(b), c.digits) << c.in;
  }
  dbx::TBcd b;
  // Set to 9 beforehand so the checks prove that a refused exponent resets the record rather than
  // leaving it.
  b.precision = 9;
  for (const char* exp : {"1.5e3", "1E3", "e"}) {
    EXPECT_EQ(textToBcd(exp, b), BcdParse::Exponent) << exp;
    EXPECT_EQ(b.precision, 0);
    EXPECT_EQ(std::memcmp(&b, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                          sizeof b),
              0);
  }
  // 64 digits are accepted and 65 refused, which resets precision to 0. 0. followed by 63 ones
  // gives 63 places.
  EXPECT_EQ(textToBcd(std::string(64, '9'), b), BcdParse::Ok);
  EXPECT_EQ(b.precision, 64);
  EXPECT_EQ(textToBcd(std::string(65, '9'), b), BcdParse::TooManyDigits) << "DECIMAL(65)";
  EXPECT_EQ(b.precision, 0);
  EXPECT_EQ(textToBcd("0." + std::string(63, '1'), b), BcdParse::Ok);
  EXPECT_EQ(b.signSpecialPlaces, 63);
}

TEST(MarkerTest, Substitution) {
  using L = std::vector<std::optional<std::string_view>>;
  struct Case {
    const char* sql;
    L literals;
    const char* out;
    const char* why;
  } cases[] = {
      {"INSERT INTO t VALUES (?, ?)",
       {"'O\\'Brien'", std::nullopt},
       "INSERT INTO t VALUES ('O\\'Brien', NULL)",
       "literal and NULL"},
      {"SELECT ?", {}, "SELECT ?", "no parameters: marker stays"},
      {"SELECT ?, ?, ?", {"1"}, "SELECT 1, ?, ?", "markers after the last parameter stay"},
      {"SELECT ?", {"1", "2", "3"}, "SELECT 1", "surplus parameters ignored"},
      {"SELECT 1", {"'x'"}, "SELECT 1", "no markers at all"},
      {"SELECT 'why?', ?", {"7"}, "SELECT 'why?', 7", "? in a single-quoted string"},
      {"SELECT \"a?\", `b?`, ?", {"7"}, "SELECT \"a?\", `b?`, 7", "double quotes, backticks"},
      {"SELECT 'it\\'s?', ?", {"7"}, "SELECT 'it\\'s?', 7", "escaped quote inside"},
      {"SELECT 'it''s?', ?", {"7"}, "SELECT 'it''s?', 7", "doubled quote inside"},
      {"SELECT ? -- what?\n, ?", {"1", "2"}, "SELECT 1 -- what?\n, 2", "dash comment"},
      {"SELECT ?--?", {"1", "2"}, "SELECT 1--2", "-- without a blank is no comment"},
      {"SELECT /* ? */ ? # ?", {"1", "2"}, "SELECT /* ? */ 1 # ?", "block and hash comments"},
      {"SELECT 'open ?", {"1"}, "SELECT 'open ?", "unterminated quote"},
      {"??", {"'a'", "'b'"}, "'a''b'", "adjacent markers"},
  };
  for (const auto& c : cases) EXPECT_EQ(substituteMarkers(c.sql, c.literals), c.out) << c.why;
}

// Surrounding blanks and one sign are allowed. Any other character, a fraction, or a value outside
// int64 gives nullopt, while both exact limits parse.
TEST(ParseTest, Integers) {
  struct Case {
    const char* in;
    std::optional<int64_t> out;
  } cases[] = {
      {"42", 42},
      {"-32768", -32768},
      {" +7 ", 7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1.5", std::nullopt},
      {"+-1", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger(c.in), c.out) << c.in;
}

// Text that does not parse, a comma decimal included, yields 0.0 rather than a distinct failure
// value.
TEST(ParseTest, Doubles) {
  EXPECT_EQ(parseDouble("1.5"), 1.5);
  EXPECT_EQ(parseDouble("-2.5e3"), -2500.0);
  EXPECT_EQ(parseDouble(" +3 "), 3.0);
  EXPECT_EQ(parseDouble("1,5"), 0.0) << "comma is not a decimal point";
  EXPECT_EQ(parseDouble("abc"), 0.0);
  EXPECT_EQ(parseDouble(""), 0.0);
}

// Digit strings are split by their length: two-digit years for 2, 4, 6, 10 and 12 characters, and
// four-digit years for 8 and 14. Dashed forms read YYYY-MM-DD HH:MM:SS with any fraction dropped.
// Unreadable date fields read as 1, and empty or three-character text gives all zeros.
TEST(ParseTest, TimeStampByLength) {
  struct Case {
    const char* in;
    dbx::TSQLTimeStamp out;
  } cases[] = {
      {"04", {4, 0, 0, 0, 0, 0, 0}},
      {"0403", {4, 3, 0, 0, 0, 0, 0}},
      {"040315", {4, 3, 15, 0, 0, 0, 0}},
      {"20040315", {2004, 3, 15, 0, 0, 0, 0}},
      {"0403151230", {4, 3, 15, 12, 30, 0, 0}},
      {"040315123045", {4, 3, 15, 12, 30, 45, 0}},
      {"20040315123045", {2004, 3, 15, 12, 30, 45, 0}},
      {"2004-03-15 12:30:45", {2004, 3, 15, 12, 30, 45, 0}},
      {"2004-03-15 12:30:45.123456", {2004, 3, 15, 12, 30, 45, 0}},
      {"2004-03-15 12:30:45.1", {2004, 3, 15, 12, 30, 45, 0}},
      {"0000-00-00 00:00:00", {0, 0, 0, 0, 0, 0, 0}},
      {"xxxx-yy-zz aa:bb:cc", {1, 1, 1, 0, 0, 0, 0}},
      {"2004-03-15", {20, 4, 1, 0, 15, 0, 0}},  // ten characters read as YYMMDDHHMM
      {"", {0, 0, 0, 0, 0, 0, 0}},
      {"123", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    dbx::TSQLTimeStamp ts = parseTimeStamp(c.in);
    // memcmp compares the whole record, so the fraction field must be 0 in every case too.
    EXPECT_EQ(std::memcmp(&ts, &c.out, sizeof ts), 0)
        << c.in << " -> " << ts.year << "-" << ts.month << "-" << ts.day << " " << ts.hour << ":"
        << ts.minute << ":" << ts.second;
  }
}

// Only HH:MM:SS with an hour below 24 and minutes and seconds below 60 counts, and extra text such
// as .5 gives 0. A full timestamp gives its time part, and a non-numeric hour reads as 0: aa:30:00
// is 1800000.
TEST(ParseTest, Times) {
  struct Case {
    const char* in;
    int32_t ms;
  } cases[] = {
      {"12:30:00", 45000000},
      {"23:59:59", 86399000},
      {"25:00:00", 0},
      {"12:60:00", 0},
      {"12:00:60", 0},
      {"1:00", 0},
      {"", 0},
      {"2004-03-15 12:30:45", 45045000},
      {"aa:30:00", 1800000},
      {"12:30:00.5", 0},
      {"2004-03-15", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTime(c.in), c.ms) << c.in;
}

// Impossible calendar dates, 1900-02-29 among them, are Invalid and give day 0. A date without a
// day is Ok with 0, and xxxx-xx-xx reads as day 1.
TEST(ParseTest, Dates) {
  struct Case {
    const char* in;
    DateParse status;
    int32_t day;
  } cases[] = {
      {"1899-12-30", DateParse::Ok, dbx::kDateDelta},
      {"2004-03-15", DateParse::Ok, dbx::encodeDate(2004, 3, 15)},
      {"2004-03-15 12:30:45", DateParse::Ok, dbx::encodeDate(2004, 3, 15)},
      {"2000-02-29", DateParse::Ok, dbx::encodeDate(2000, 2, 29)},
      {"xxxx-xx-xx", DateParse::Ok, 1},
      {"2004-03", DateParse::Ok, 0},
      {"0000-00-00", DateParse::Invalid, 0},
      {"2004-02-30", DateParse::Invalid, 0},
      {"1900-02-29", DateParse::Invalid, 0},
      {"2004-13-01", DateParse::Invalid, 0},
  };
  for (const auto& c : cases) {
    // Preset to -1 so every case proves that parseDate writes day, also when it answers Invalid.
    int32_t day = -1;
    EXPECT_EQ(parseDate(c.in, day), c.status) << c.in;
    EXPECT_EQ(day, c.day) << c.in;
  }
}

// Items split at commas or blanks outside double quotes and are trimmed. A quoted item keeps its
// blanks and commas, with a doubled quote standing for one, and empty items are kept.
// commaTextItem quotes an item holding a blank, comma, quote or tab, and every round trip gives
// the item back.
TEST(OptionTextTest, CommaText) {
  using V = std::vector<std::string>;
  struct Case {
    const char* in;
    V items;
  } cases[] = {
      {"", {}},
      {"Compressed=False,UseSSL=True", {"Compressed=False", "UseSSL=True"}},
      {"  a=1 , b=2 ", {"a=1", "b=2"}},
      {"a=1 b=2", {"a=1", "b=2"}},
      {"\"Cipher=AES256 SHA\",x=1", {"Cipher=AES256 SHA", "x=1"}},
      {"\"k=say \"\"hi\"\"\"", {"k=say \"hi\""}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCommaText(c.in), c.items) << c.in;
  EXPECT_EQ(commaTextItem("UseSSL=True"), "UseSSL=True");
  EXPECT_EQ(commaTextItem("Cipher=A B"), "\"Cipher=A B\"");
  EXPECT_EQ(commaTextItem("k=a,b"), "\"k=a,b\"");
  EXPECT_EQ(commaTextItem("k=\"q\""), "\"k=\"\"q\"\"\"");
  EXPECT_EQ(commaTextItem("CAFile=a\tb"), "\"CAFile=a\tb\"");
  for (std::string item :
       {"Cipher=A B", "k=a,b", "k=\"q\"", "plain", "CAFile=\n", "k=a\tb", "k=\x01x\x1F"}) {
    EXPECT_EQ(splitCommaText(commaTextItem(item)), V{item}) << "round trip " << item;
  }
}

// True and False match in any letter case. Other text that parses as an integer is true unless it
// is 0, and anything else gives nullopt.
TEST(OptionTextTest, Booleans) {
  EXPECT_EQ(parseBool("True"), true);
  EXPECT_EQ(parseBool("FALSE"), false);
  EXPECT_EQ(parseBool("tRuE"), true);
  EXPECT_EQ(parseBool("0"), false);
  EXPECT_EQ(parseBool("2"), true);
  EXPECT_EQ(parseBool("-1"), true);
  EXPECT_EQ(parseBool("yes"), std::nullopt);
  EXPECT_EQ(parseBool(""), std::nullopt);
}

// The unsigned flag picks the unsigned integer type, auto increment adds fldstAUTOINC except for
// YEAR, and the binary flag tells BLOB from TEXT. The codes for JSON, GEOMETRY and 15 map to
// fldUNKNOWN.
TEST(ColumnTest, TypeTable) {
  struct Case {
    uint32_t type, flags;
    uint16_t logical, sub;
    const char* why;
  } cases[] = {
      {0, 0, dbx::fldBCD, 0, "DECIMAL"},
      {8, 0, dbx::fldBCD, 0, "BIGINT"},
      {1, 0, dbx::fldINT16, 0, "TINYINT"},
      {1, kUnsignedFlag, dbx::fldUINT16, 0, "TINYINT UNSIGNED"},
      {2, 0, dbx::fldINT16, 0, "SMALLINT"},
      {3, 0, dbx::fldINT32, 0, "INT"},
      {3, kUnsignedFlag | kAutoIncrementFlag, dbx::fldUINT32, dbx::fldstAUTOINC, "INT UNSIGNED AI"},
      {9, kAutoIncrementFlag, dbx::fldINT32, dbx::fldstAUTOINC, "MEDIUMINT AI"},
      {4, 0, dbx::fldFLOAT, 0, "FLOAT"},
      {5, 0, dbx::fldFLOAT, 0, "DOUBLE"},
      {6, 0, dbx::fldZSTRING, 0, "NULL"},
      {7, 0, dbx::fldDATETIME, 0, "TIMESTAMP"},
      {12, 0, dbx::fldDATETIME, 0, "DATETIME"},
      {14, 0, dbx::fldDATETIME, 0, "NEWDATE"},
      {10, 0, dbx::fldDATE, 0, "DATE"},
      {11, 0, dbx::fldTIME, 0, "TIME"},
      {13, 0, dbx::fldINT32, 0, "YEAR"},
      {13, kUnsignedFlag, dbx::fldUINT32, 0, "YEAR UNSIGNED"},
      {13, kAutoIncrementFlag, dbx::fldINT32, 0, "YEAR: no auto-increment sub type"},
      {15, 0, dbx::fldUNKNOWN, 0, "VARCHAR code 15"},
      {246, 0, dbx::fldBCD, 0, "NEWDECIMAL, as today's servers send DECIMAL"},
      {245, 0, dbx::fldUNKNOWN, 0, "JSON"},
      {247, 0, dbx::fldZSTRING, 0, "ENUM"},
      {248, 0, dbx::fldZSTRING, 0, "SET"},
      {253, 0, dbx::fldZSTRING, 0, "VAR_STRING"},
      {254, kBinaryFlag, dbx::fldZSTRING, 0, "STRING"},
      {252, 0, dbx::fldBLOB, dbx::fldstMEMO, "TEXT"},
      {252, kBinaryFlag, dbx::fldBLOB, dbx::fldstBINARY, "BLOB"},
      {249, kBinaryFlag, dbx::fldBLOB, dbx::fldstBINARY, "TINYBLOB"},
      {251, 0, dbx::fldBLOB, dbx::fldstMEMO, "LONGTEXT"},
      {255, 0, dbx::fldUNKNOWN, 0, "GEOMETRY"},
  };
  for (const auto& c : cases) {
    ColumnType t = mapColumnType(c.type, c.flags);
    EXPECT_EQ(t.logical, c.logical) << c.why;
    EXPECT_EQ(t.sub, c.sub) << c.why;
  }
}

// Fixed-size types ignore the maxLength of 9, and codes 0, 8 and 246 take 34. Other codes take
// maxLength plus one for a terminator: 253 with 12 gives 13, and 6 with 0 gives 1.
TEST(ColumnTest, SizeTable) {
  struct Case {
    uint32_t type, maxLength, size;
  } cases[] = {
      {0, 9, 34},    {8, 9, 34},      {1, 9, 2},   {2, 9, 2},   {4, 9, 8},    {5, 9, 8},
      {7, 9, 16},    {12, 9, 16},     {14, 9, 16}, {3, 9, 4},   {9, 9, 4},    {10, 9, 4},
      {11, 9, 4},    {13, 9, 4},      {6, 0, 1},   {15, 9, 10}, {246, 9, 34}, {253, 0, 1},
      {253, 12, 13}, {252, 100, 101}, {255, 3, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(columnSize(c.type, c.maxLength), c.size) << c.type;
}

// columnPrecision caps at 32767 and lifts 0 to 1, and columnScale caps at 32767 too. declaredChars
// divides bytes by the charset's bytes per character, so 160 bytes in utf8mb4 are 40. Types 5, 252
// and 6 with the key flags shown are not searchable, while types 3 and 253 stay searchable.
TEST(ColumnTest, PrecisionScaleSearchable) {
  EXPECT_EQ(columnPrecision(40), 40);
  EXPECT_EQ(columnPrecision(32766), 32766);
  EXPECT_EQ(columnPrecision(32767), 32767);
  EXPECT_EQ(columnPrecision(65535), 32767);
  EXPECT_EQ(columnPrecision(0), 1);
  EXPECT_EQ(declaredChars(160, 45), 40u) << "utf8mb4";
  EXPECT_EQ(declaredChars(120, 33), 40u) << "utf8mb3";
  EXPECT_EQ(declaredChars(40, 8), 40u) << "latin1";
  EXPECT_EQ(declaredChars(11, 63), 11u) << "binary (numbers)";
  EXPECT_EQ(declaredChars(80, 35), 40u) << "ucs2";
  EXPECT_EQ(columnScale(2), 2);
  EXPECT_EQ(columnScale(40000), 32767);
  EXPECT_TRUE(columnSearchable(5, 0));
  EXPECT_FALSE(columnSearchable(5, kPriKeyFlag));
  EXPECT_FALSE(columnSearchable(252, kMultipleKeyFlag));
  EXPECT_FALSE(columnSearchable(6, kUniqueKeyFlag));
  EXPECT_TRUE(columnSearchable(3, kPriKeyFlag));
  EXPECT_TRUE(columnSearchable(253, kUniqueKeyFlag));
}

}  // namespace
}  // namespace kestrix
