/*
 * Conversions shared across the driver: escaping and quoting values and identifiers for SQL text,
 * rendering numbers, dates, times and timestamps as literals, substituting ? markers outside
 * quoted runs and comments, and parsing server text back into integers, doubles, BCD records,
 * dates, times, timestamps and comma lists. It also maps the server's column type codes, lengths,
 * character set numbers and flags to the framework's types, sizes, precisions and searchability.
 * The functions keep no state between calls; renderers return nullopt where a value has no literal
 * form, and parsers report unreadable text through their return value.
 */
#include "uTools.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrix {
namespace {

// Upper bound for renderDate and renderTimeStampMs; both also refuse day numbers below 1.
constexpr int32_t kMaxDayNumber = dbx::encodeDate(9999, 12, 31);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; a newline or carriage return stays part of the text.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Characters [from, from+count) (1-based) as an unsigned number made of digits only;
// nullopt when they are not all digits or lie outside the text.
std::optional<int> digitsAt(std::string_view text, size_t from, size_t count) {
  // The whole span must lie inside the text: from 9 with count 2 on a 10-character "YYYY-MM-DD"
  // reads indices 8 and 9, while from 10 with count 2 returns nullopt.
  if (from < 1 || from - 1 + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = from - 1; i < from - 1 + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool isCalendarDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // February gains a day only in leap years: 1900 gives 28, since it is divisible by 100 but not
  // 400, while 2000 gives 29.
  int last = kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day <= last;
}

std::string formatDate(int32_t dayNumber) {
  dbx::CivilDate date = dbx::decodeDate(dayNumber);
  char buf[48];
  // A precision on an integer conversion pads with zeros, so year 5 prints as 0005 and month 3 as
  // 03.
  std::snprintf(buf, sizeof buf, "%.4d-%.2u-%.2u", date.year, date.month, date.day);
  return buf;
}

// The bytes that the default mode writes with a backslash in front.
bool isSpecialByte(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '\\';
}

}  // namespace

std::string escapeBytes(std::string_view bytes, bool noBackslashEscapes) {
  if (noBackslashEscapes) {
    // The server reads a backslash as itself here: a quote can only be written twice.
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
      // Doubling the quote is the only change in this mode: it's becomes it''s, and NUL or
      // backslash bytes pass unchanged.
      if (c == '\'') out += c;
      out += c;
    }
    return out;
  }
  // Each special byte grows by exactly one character, so the reserve is exact.
  size_t extra = 0;
  for (char c : bytes) extra += isSpecialByte(c) ? 1 : 0;
  std::string out;
  out.reserve(bytes.size() + extra);
  for (char c : bytes) {
    switch (c) {
      // Control bytes become their letter escapes, so none of them appears raw inside the literal.
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
      case '\'':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Quoting appends rather than writing "'" + text: GCC 12 warns (-Wrestrict) on that form.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// quoted only adds the surrounding quotes; this is the form that escapes the content first.
std::string quoteBytes(std::string_view bytes, bool noBackslashEscapes) {
  return quoted(escapeBytes(bytes, noBackslashEscapes));
}

std::string quoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    // A backtick is the only character escaped, by doubling: a`b becomes `a``b`.
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

std::string renderSigned(int64_t value) {
  // 24 bytes hold the longest 64-bit value, 20 characters for the minimum with its sign, so
  // to_chars cannot run out of room here or in renderUnsigned.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string renderUnsigned(uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::optional<std::string> renderFloat(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // to_chars never consults the locale, so no process-wide separator is switched.
  char buf[40];
  // General format with 15 significant digits drops trailing zeros and switches to an exponent for
  // large values: 0.1 renders as 0.1, 1e20 as 1e+20.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (r.ec != std::errc()) return std::nullopt;
  return std::string(buf, r.ptr);
}

std::optional<std::string> renderDate(int32_t dayNumber) {
  // Zero, negative numbers and days past 9999-12-31 have no literal and return nullopt.
  if (dayNumber < 1 || dayNumber > kMaxDayNumber) return std::nullopt;
  return quoted(formatDate(dayNumber));
}

std::string renderTime(int32_t milliseconds) {
  // Widened before negating, so even the most negative int32 turns positive without overflow.
  int64_t ms = milliseconds;
  const char* sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  char buf[32];
  // Hours are not wrapped at 24 and milliseconds are dropped, not rounded: 90000000 gives
  // '25:00:00', and -1500 gives '-00:00:01'.
  std::snprintf(buf, sizeof buf, "'%s%.2lld:%.2lld:%.2lld'", sign,
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60));
  return buf;
}

std::optional<std::string> renderTimeStampMs(double milliseconds) {
  if (!std::isfinite(milliseconds)) return std::nullopt;
  // Rounded to whole milliseconds before the range check, which admits day 1 up to the last
  // millisecond of kMaxDayNumber.
  double rounded = std::round(milliseconds);
  if (rounded < double(dbx::kMSecsPerDay) ||
      rounded >= double(int64_t{kMaxDayNumber} + 1) * double(dbx::kMSecsPerDay)) {
    return std::nullopt;
  }
  auto ms = static_cast<int64_t>(rounded);
  // The day count and the remaining time are split apart: 2.5 days of milliseconds gives day 2 and
  // half a day, printed as 12:00:00; fractions of a second are not written.
  auto day = static_cast<int32_t>(ms / dbx::kMSecsPerDay);
  int64_t time = ms % dbx::kMSecsPerDay;
  char buf[24];
  std::snprintf(buf, sizeof buf, " %.2d:%.2d:%.2d'", int(time / 3600000), int(time / 60000 % 60),
                int(time / 1000 % 60));
  std::string out(1, '\'');
  out += formatDate(day);
  out += buf;
  return out;
}

std::string renderSqlTimeStamp(const dbx::TSQLTimeStamp& ts) {
  char buf[64];
  // The fields are printed as stored, without any range or calendar check.
  std::snprintf(buf, sizeof buf, "'%.4d-%.2u-%.2u %.2u:%.2u:%.2u'", int{ts.year},
                unsigned{ts.month}, unsigned{ts.day}, unsigned{ts.hour}, unsigned{ts.minute},
                unsigned{ts.second});
  return buf;
}

BcdTextError bcdToText(const dbx::TBcd& bcd, std::string& text) {
  const int precision = bcd.precision;
  // The low six bits hold the decimal places and bit 0x80 the sign.
  const int places = bcd.signSpecialPlaces & 0x3f;
  if (precision > kMaxRenderedBcdDigits) return BcdTextError::TooManyDigits;
  if (places > precision) return BcdTextError::BadRecord;
  std::string digits;
  for (int i = 0; i < precision; ++i) {
    // Digits are packed two per byte, high nibble first: fraction {0x12, 0x30} with precision 3
    // and places 1 reads 1, 2, 3 and gives "12.3".
    uint8_t byte = bcd.fraction[i / 2];
    int nibble = (i % 2 == 0) ? byte >> 4 : byte & 0x0f;
    if (nibble > 9) return BcdTextError::BadRecord;
    digits += char('0' + nibble);
  }
  std::string_view intPart(digits.data(), precision - places);
  while (!intPart.empty() && intPart.front() == '0') intPart.remove_prefix(1);
  text.clear();
  if (bcd.signSpecialPlaces & 0x80) text += '-';
  // Leading zeros of the integer part are dropped, but at least "0" stays before the point.
  text += intPart.empty() ? std::string_view("0") : intPart;
  text += '.';
  text.append(digits, precision - places, places);
  // At least one digit always follows the point: places 0 on "50" gives "50.0", and trailing zeros
  // are cut down to one, so "2.000" becomes "2.0" and "1.500" becomes "1.5".
  if (text.back() == '.') text += '0';
  while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return BcdTextError::None;
}

namespace {

// Length of the quoted run or comment that starts at sql[i], or 0 when none starts there.
size_t skippableAt(std::string_view sql, size_t i) {
  char c = sql[i];
  if (c == '\'' || c == '"' || c == '`') {
    size_t j = i + 1;
    while (j < sql.size()) {
      // A backslash skips the next character in quote runs but not in backtick identifiers, so \'
      // does not close a string.
      if (sql[j] == '\\' && c != '`') {
        j += 2;
      } else if (sql[j] == c) {
        // A doubled quote character stays inside the run instead of closing it.
        if (j + 1 < sql.size() && sql[j + 1] == c) {
          j += 2;  // doubled quote inside the run
        } else {
          return j + 1 - i;
        }
      } else {
        ++j;
      }
    }
    // A run without its closing quote takes the rest of the text, so no marker after it is
    // replaced.
    return sql.size() - i;
  }
  // "--" opens a comment only when a blank or the end of the line follows it.
  bool dashComment =
      sql.substr(i).starts_with("--") &&
      (i + 2 == sql.size() || isBlank(sql[i + 2]) || sql[i + 2] == '\n' || sql[i + 2] == '\r');
  if (c == '#' || dashComment) {
    // A line comment ends before the newline, which is then copied as ordinary text.
    size_t end = sql.find('\n', i);
    return (end == std::string_view::npos ? sql.size() : end) - i;
  }
  if (sql.substr(i).starts_with("/*")) {
    size_t end = sql.find("*/", i + 2);
    return (end == std::string_view::npos ? sql.size() : end + 2) - i;
  }
  return 0;
}

}  // namespace

std::string substituteMarkers(std::string_view sql,
                              std::span<const std::optional<std::string_view>> literals) {
  size_t extra = 0;
  // Reserves four characters for each absent literal, the length of the NULL written in its place.
  for (const auto& lit : literals) extra += lit ? lit->size() : 4;
  std::string out;
  out.reserve(sql.size() + extra);
  size_t next = 0;
  for (size_t i = 0; i < sql.size();) {
    // Quoted runs and comments are copied whole, so a ? inside them is never counted as a marker.
    if (size_t skip = skippableAt(sql, i)) {
      out.append(sql, i, skip);
      i += skip;
    } else if (sql[i] == '?' && next < literals.size()) {
      const auto& lit = literals[next++];
      out += lit ? *lit : std::string_view("NULL");
      ++i;
    } else {
      out += sql[i++];
    }
  }
  return out;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  text = trimBlanks(text);
  // One leading plus is dropped because from_chars accepts none; "+-5" keeps its plus and "++5"
  // shows one again, and the check below refuses both.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters and out-of-range values reject the whole text: "12abc" and
  // "99999999999999999999" both give nullopt.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

double parseDouble(std::string_view text) {
  text = trimBlanks(text);
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  // Every failure returns 0.0, so "0" and "abc" cannot be told apart by the caller.
  if (text.empty() || text.front() == '+') return 0.0;
  double value = 0.0;
  // from_chars reads "." whatever the locale says, so nothing process-wide is switched.
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0.0;
  return value;
}

BcdParse textToBcd(std::string_view text, dbx::TBcd& bcd) {
  bcd = dbx::TBcd{};
  text = trimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int digits = 0, places = 0;
  bool point = false;
  auto put = [&](int d) {
    // At most 64 digits fit; a 65th clears the whole record and reports TooManyDigits.
    if (digits >= 64) return false;
    bcd.fraction[digits / 2] |= uint8_t(digits % 2 == 0 ? d << 4 : d);
    ++digits;
    if (point) ++places;
    return true;
  };
  // Characters other than digits, the first point, e and E are skipped: "1,234.5" is read as 12345
  // with one place, and "1.2.3" as 1.23.
  for (char c : text) {
    bool ok = true;
    if (c == 'e' || c == 'E') {
      bcd = dbx::TBcd{};
      return BcdParse::Exponent;
    } else if (isDigit(c)) {
      ok = put(c - '0');
    } else if (c == '.' && !point) {
      // A leading point gets a zero digit first, so ".5" is stored as precision 2 with one place.
      if (digits == 0) ok = put(0);
      point = true;
    }
    if (!ok) {
      bcd = dbx::TBcd{};
      return BcdParse::TooManyDigits;
    }
  }
  bcd.precision = uint8_t(digits);
  // Same sign bit and places bits as bcdToText reads.
  bcd.signSpecialPlaces = uint8_t((negative ? 0x80 : 0) | places);
  return BcdParse::Ok;
}

namespace {

struct StampLayout {
  // Positions are 1-based, so 0 can mark a field that the layout does not have.
  size_t length, yearAt, yearLen, monthAt, dayAt, hourAt, minuteAt, secondAt;  // 0 = absent
};

constexpr StampLayout kStampLayouts[] = {
    {2, 1, 2, 0, 0, 0, 0, 0},    {4, 1, 2, 3, 0, 0, 0, 0},     {6, 1, 2, 3, 5, 0, 0, 0},
    {8, 1, 4, 5, 7, 0, 0, 0},    {10, 1, 2, 3, 5, 7, 9, 0},    {12, 1, 2, 3, 5, 7, 9, 11},
    {14, 1, 4, 5, 7, 9, 11, 13}, {19, 1, 4, 6, 9, 12, 15, 18},
};

}  // namespace

dbx::TSQLTimeStamp parseTimeStamp(std::string_view text) {
  dbx::TSQLTimeStamp ts;
  // DATETIME(n) and TIMESTAMP(n) columns append ".ffffff"; the date and time are the
  // 19 characters before it.
  if (text.size() > 20 && text.size() <= 26 && text[19] == '.') text = text.substr(0, 19);
  // The layout is picked by exact length alone; text of any other length matches none and leaves
  // ts as it was constructed.
  for (const auto& l : kStampLayouts) {
    if (l.length != text.size()) continue;
    auto dateField = [&](size_t at, size_t len) {
      // A date field that is not all digits reads as 1, a time field as 0; two-digit years are
      // kept as read, with no century added.
      return at == 0 ? 0 : digitsAt(text, at, len).value_or(1);
    };
    auto timeField = [&](size_t at) { return at == 0 ? 0 : digitsAt(text, at, 2).value_or(0); };
    ts.year = int16_t(dateField(l.yearAt, l.yearLen));
    ts.month = uint16_t(dateField(l.monthAt, 2));
    ts.day = uint16_t(dateField(l.dayAt, 2));
    ts.hour = uint16_t(timeField(l.hourAt));
    ts.minute = uint16_t(timeField(l.minuteAt));
    ts.second = uint16_t(timeField(l.secondAt));
    break;
  }
  return ts;
}

int32_t parseTime(std::string_view text) {
  // Longer texts are taken as timestamps with the time at characters 12 to 19, as in "YYYY-MM-DD
  // HH:MM:SS"; texts of 10 or 11 characters leave nothing and give 0.
  if (text.size() > 9) text = text.size() > 11 ? text.substr(11, 8) : std::string_view();
  if (text.size() < 8) return 0;
  int hours = digitsAt(text, 1, 2).value_or(0);
  int minutes = digitsAt(text, 4, 2).value_or(0);
  int seconds = digitsAt(text, 7, 2).value_or(0);
  // A field out of clock range zeroes the whole value: 24:00:00 gives 0, while 10:20:30 gives
  // 37230000.
  if (hours > 23 || minutes >= 60 || seconds >= 60) return 0;
  return (hours * 3600 + minutes * 60 + seconds) * 1000;
}

DateParse parseDate(std::string_view text, int32_t& dayNumber) {
  dayNumber = 0;
  // Text shorter than 10 characters yields day number 0 with Ok, not Invalid.
  if (text.size() < 10) return DateParse::Ok;
  int year = digitsAt(text, 1, 4).value_or(1);
  int month = digitsAt(text, 6, 2).value_or(1);
  int day = digitsAt(text, 9, 2).value_or(1);
  // Non-digit fields read as 1 and the calendar check still applies: day 30 of month 02 is
  // Invalid, and so is an all-zero date, whose year and month both fail.
  if (!isCalendarDate(year, month, day)) return DateParse::Invalid;
  dayNumber = dbx::encodeDate(year, unsigned(month), unsigned(day));
  return DateParse::Ok;
}

std::vector<std::string> splitCommaText(std::string_view text) {
  std::vector<std::string> items;
  // Spaces and every control byte count as blanks; bytes whose char value is negative do not.
  auto isSpace = [](char c) { return c > 0 && c <= ' '; };
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  while (i < text.size()) {
    std::string item;
    // Inside quotes, a doubled quote stands for one: one, "two ""2""",three splits into one, two
    // "2" and three.
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          item += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          item += text[++i];
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < text.size() && !isSpace(text[i]) && text[i] != ',') item += text[i++];
    }
    items.push_back(std::move(item));
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && text[i] == ',') {
      // A trailing comma adds an empty last item, and two commas in a row give an empty item
      // between them: "a,,b" yields a, "" and b.
      if (++i == text.size()) items.emplace_back();
      while (i < text.size() && isSpace(text[i])) ++i;
    }
  }
  return items;
}

// Inverse of splitCommaText: say "hi" becomes "say ""hi""", which splits back into the one
// original item.
std::string commaTextItem(std::string_view item) {
  // Quoted whenever the splitter would cut it: at commas, quotes and every control
  // character it reads as a blank, not only at the space.
  const bool plain = std::none_of(
      item.begin(), item.end(), [](char c) { return (c > 0 && c <= ' ') || c == ',' || c == '"'; });
  if (plain) return std::string(item);
  std::string out = "\"";
  for (char c : item) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::optional<bool> parseBool(std::string_view text) {
  auto equalsIgnoringCase = [&](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (std::tolower((unsigned char)text[i]) != word[i]) return false;
    }
    return true;
  };
  if (equalsIgnoringCase("true")) return true;
  if (equalsIgnoringCase("false")) return false;
  // Any integer is accepted as well, nonzero meaning true: " 2 " gives true, "yes" gives nullopt.
  if (auto n = parseInteger(text)) return *n != 0;
  return std::nullopt;
}

ColumnType mapColumnType(uint32_t mysqlType, uint32_t flags) {
  const bool isUnsigned = flags & kUnsignedFlag;
  // Integer types honour the unsigned flag; only codes 3 and 9 carry the autoincrement subtype,
  // blob codes are split into binary or memo by the binary flag, and unlisted codes map to
  // fldUNKNOWN.
  switch (mysqlType) {
    // The server describes DECIMAL as NEWDECIMAL (246) since MySQL 5.0; it is read as
    // DECIMAL, not as an unknown type the framework could not fetch.
    case 0:
    case 8:
    case 246:
      return {dbx::fldBCD, 0};
    case 1:
    case 2:
      return {isUnsigned ? dbx::fldUINT16 : dbx::fldINT16, 0};
    case 3:
    case 9:
      return {isUnsigned ? dbx::fldUINT32 : dbx::fldINT32,
              (flags & kAutoIncrementFlag) ? dbx::fldstAUTOINC : dbx::fldstNONE};
    case 4:
    case 5:
      return {dbx::fldFLOAT, 0};
    case 6:
      return {dbx::fldZSTRING, 0};
    case 7:
    case 12:
    case 14:
      return {dbx::fldDATETIME, 0};
    case 10:
      return {dbx::fldDATE, 0};
    case 11:
      return {dbx::fldTIME, 0};
    case 13:
      return {isUnsigned ? dbx::fldUINT32 : dbx::fldINT32, 0};
    case 247:
    case 248:
    case 253:
    case 254:
      return {dbx::fldZSTRING, 0};
    case 249:
    case 250:
    case 251:
    case 252:
      return {dbx::fldBLOB, (flags & kBinaryFlag) ? dbx::fldstBINARY : dbx::fldstMEMO};
    default:
      return {dbx::fldUNKNOWN, 0};
  }
}

uint32_t columnSize(uint32_t mysqlType, uint32_t maxLength) {
  switch (mysqlType) {
    case 0:
    case 8:
    case 246:
      return sizeof(dbx::TBcd);
    case 1:
    case 2:
      return 2;
    case 4:
    case 5:
      return 8;
    case 7:
    case 12:
    case 14:
      return sizeof(dbx::TSQLTimeStamp);
    case 3:
    case 9:
    case 10:
    case 11:
    case 13:
      return 4;
    default:
      // Every type not listed gets maxLength plus one byte for the trailing NUL.
      return maxLength + 1;
  }
}

uint32_t charsetMaxBytes(uint32_t n) {
  // Collation numbers of the multi-byte character sets, as the server lists them in
  // information_schema.COLLATIONS; the "nopad" collations are the same numbers + 1024.
  struct Range {
    uint16_t from, to;
    uint8_t bytes;
  };
  static constexpr Range kRanges[] = {
      {1, 1, 2},     {12, 12, 3},   {13, 13, 2},   {19, 19, 2},   {24, 24, 2},   {28, 28, 2},
      {33, 33, 3},   {35, 35, 2},   {45, 46, 4},   {54, 56, 4},   {60, 62, 4},   {83, 83, 3},
      {84, 88, 2},   {90, 90, 2},   {91, 91, 3},   {95, 96, 2},   {97, 98, 3},   {101, 124, 4},
      {128, 151, 2}, {159, 159, 2}, {160, 183, 4}, {192, 215, 3}, {223, 223, 3}, {224, 247, 4},
      {576, 578, 3}, {608, 610, 4}, {640, 642, 2}, {672, 674, 4}, {736, 738, 4},
  };
  // A number from 1024 to 2047 is looked up as itself minus 1024, so 1069 is found in the same
  // range as 45.
  if (n >= 1024 && n < 2048) n -= 1024;
  for (const Range& r : kRanges) {
    if (n >= r.from && n <= r.to) return r.bytes;
  }
  // Numbers in no range, zero among them, count as one byte per character.
  return 1;
}

uint32_t declaredChars(uint32_t declaredLength, uint32_t charsetnr) {
  // Integer division drops any remainder: a declared length of 300 with a 3-byte character set
  // gives 100 characters.
  return declaredLength / charsetMaxBytes(charsetnr);
}

int16_t columnPrecision(uint32_t declaredLength) {
  // Clamped to fit int16: 40000 gives 32767.
  if (declaredLength > 32766) return 32767;
  // Below the clamp only 0 has all low 16 bits zero, so a length of 0 is reported as 1.
  if ((declaredLength & 0xffff) == 0) return 1;
  return int16_t(declaredLength);
}

int16_t columnScale(uint32_t decimals) { return decimals > 32766 ? 32767 : int16_t(decimals); }

bool columnSearchable(uint32_t mysqlType, uint32_t flags) {
  bool key = flags & (kPriKeyFlag | kUniqueKeyFlag | kMultipleKeyFlag);
  bool unsearchableType =
      mysqlType == 4 || mysqlType == 5 || mysqlType == 6 || (mysqlType >= 249 && mysqlType <= 252);
  // Only a keyed column of codes 4, 5, 6 or 249 to 252 is reported unsearchable; unkeyed columns
  // of those types, and every other type, stay searchable.
  return !(key && unsearchableType);
}

}  // namespace kestrix
