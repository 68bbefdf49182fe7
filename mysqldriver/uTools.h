// uTools: the Kestrix driver's value rendering and conversion. Parameters become SQL
// literals; the server's value texts become the framework's binary forms; MySQL column
// descriptions become the framework's types and sizes. Pure functions, callable from
// any thread; none of them throws, and none depends on the process's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqlintf.h"

namespace kestrix {

// ---- Literals for parameters ---------------------------------------------------------

// Copies bytes, putting a backslash before ", ' and \ and writing NUL, TAB, LF, CR as
// \0 \t \n \r. Every other byte (also above 127) is copied unchanged. With
// noBackslashEscapes (the session's sql_mode NO_BACKSLASH_ESCAPES, where a backslash is
// an ordinary character) only the single quote is written twice and every other byte
// is copied unchanged.
std::string escapeBytes(std::string_view bytes, bool noBackslashEscapes = false);
// text enclosed in single quotes as it is (for texts that need no escaping).
std::string quoted(std::string_view text);
// escapeBytes enclosed in single quotes.
std::string quoteBytes(std::string_view bytes, bool noBackslashEscapes = false);
// A name as an identifier: in backticks, inner backticks doubled, so that reserved
// words and names with blanks or backticks still name their object.
std::string quoteIdentifier(std::string_view name);

// Decimal text of an integer, no quotes.
std::string renderSigned(int64_t value);
std::string renderUnsigned(uint64_t value);
// Up to 15 significant digits, "." as decimal point whatever the locale; nullopt for
// NaN and infinities, which have no SQL literal.
std::optional<std::string> renderFloat(double value);
// 'yyyy-mm-dd' of a day number (dbx::kDateDelta encoding); nullopt outside 0001..9999.
std::optional<std::string> renderDate(int32_t dayNumber);
// 'hh:mm:ss' of milliseconds since midnight; hours are not reduced modulo 24, and a
// negative value gets a leading "-" (the server's TIME range allows both).
std::string renderTime(int32_t milliseconds);
// 'yyyy-mm-dd hh:nn:ss' of a dbx::fldTIMESTAMP value (days * 86400000 + ms of the day),
// rounded to a whole millisecond; nullopt when not finite or outside 0001..9999.
std::optional<std::string> renderTimeStampMs(double milliseconds);
// 'yyyy-mm-dd hh:nn:ss' of a dbx::TSQLTimeStamp; the fraction is dropped.
std::string renderSqlTimeStamp(const dbx::TSQLTimeStamp& ts);

enum class BcdTextError { None, TooManyDigits, BadRecord };
// Largest BCD precision rendered as a parameter.
inline constexpr int kMaxRenderedBcdDigits = 38;
// Decimal text of a BCD record, unquoted: "-" when negative, integer digits without
// leading zeros (at least "0"), ".", fraction digits with trailing zeros dropped but at
// least one kept ("12.34", "0.0", "42.0"). Records of more than kMaxRenderedBcdDigits
// digits give TooManyDigits; places above the precision or a nibble above 9 give BadRecord.
BcdTextError bcdToText(const dbx::TBcd& bcd, std::string& text);

// ---- "?" markers ------------------------------------------------------------------------

// Replaces the first literals.size() "?" markers of sql in order; nullopt entries become
// NULL. "?" inside '…', "…" or `…` quoting and inside comments (-- , #, /* */) is text,
// not a marker. Markers beyond the literals stay; surplus literals are ignored.
std::string substituteMarkers(std::string_view sql,
                              std::span<const std::optional<std::string_view>> literals);

// ---- Server value texts -----------------------------------------------------------------

// A whole decimal integer (blanks around it allowed, optional sign); nullopt when the
// text is not one or lies outside 64 bits.
std::optional<int64_t> parseInteger(std::string_view text);
// A decimal number with "." as point whatever the locale; 0.0 when it does not read.
double parseDouble(std::string_view text);

enum class BcdParse { Ok, Exponent, TooManyDigits };
// Decimal text to a BCD record (zeroed first): blanks at both ends ignored, leading
// sign, digits packed in order, "." marks the point, other characters skipped. "e"/"E"
// gives Exponent and more than 64 digits TooManyDigits, both with an all-zero record.
BcdParse textToBcd(std::string_view text, dbx::TBcd& bcd);

// The server's date-and-time text by its length (2, 4, 6, 8, 10, 12, 14 or 19
// characters, or 20 to 26 for "YYYY-MM-DD HH:MM:SS" with fractional seconds); any
// other length gives an all-zero record. Unreadable year/month/day read as 1, other
// fields as 0; two-digit years stay as they are; the fraction is always 0.
dbx::TSQLTimeStamp parseTimeStamp(std::string_view text);
// Milliseconds since midnight of "HH:MM:SS" (or of characters 12-19 of a text longer
// than 9); 0 for shorter texts, hours above 23 or minutes/seconds above 59.
int32_t parseTime(std::string_view text);
enum class DateParse { Ok, Invalid };
// Day number of "YYYY-MM-DD…" (unreadable parts read as 1); a text shorter than 10 gives
// day 0. Invalid when the parts are no calendar date (such as 0000-00-00).
DateParse parseDate(std::string_view text, int32_t& dayNumber);

// ---- Option texts -------------------------------------------------------------------------

// Items of a comma text: separated by commas or blanks; an item starting with a double
// quote runs to the closing one and may hold both, with "" for one quote.
std::vector<std::string> splitCommaText(std::string_view text);
// One item as a comma text writes it: in double quotes (inner ones doubled) when it
// holds a comma, a double quote or a blank (any character up to the space), so that
// splitCommaText reads it back whole.
std::string commaTextItem(std::string_view item);
// "True" / "False" in any case, or a number (0 false, else true); nullopt otherwise.
std::optional<bool> parseBool(std::string_view text);

// ---- Column descriptions ------------------------------------------------------------------

// MySQL column type codes and flags that the type and size tables use.
inline constexpr uint32_t kNotNullFlag = 0x1, kPriKeyFlag = 0x2, kUniqueKeyFlag = 0x4,
                          kMultipleKeyFlag = 0x8, kUnsignedFlag = 0x20, kBinaryFlag = 0x80,
                          kAutoIncrementFlag = 0x200;

struct ColumnType {
  uint16_t logical = dbx::fldUNKNOWN;
  uint16_t sub = dbx::fldstNONE;
};
// Framework logical type and sub type of a MySQL column (NEWDECIMAL 246 as DECIMAL).
ColumnType mapColumnType(uint32_t mysqlType, uint32_t flags);
// Buffer size of a value: fixed sizes of the binary forms, else maxLength + 1.
uint32_t columnSize(uint32_t mysqlType, uint32_t maxLength);
// Most bytes one character takes in the character set (collation number) charsetnr.
uint32_t charsetMaxBytes(uint32_t charsetnr);
// A column's declared length in characters: the server gives it in bytes of the result's
// character set (VARCHAR(40) in utf8mb4 is 160), as 4.0 servers gave characters.
uint32_t declaredChars(uint32_t declaredLength, uint32_t charsetnr);
// Declared length as precision: 32767 when above 32766, 1 when its low 16 bits are 0.
int16_t columnPrecision(uint32_t declaredLength);
// Decimals as scale, at most 32767.
int16_t columnScale(uint32_t decimals);
// False only for key columns of type float, double, null or blob.
bool columnSearchable(uint32_t mysqlType, uint32_t flags);

}  // namespace kestrix
