// The bind notation as text: reference kinds and names, function calls and their
// placeholders, and the substitution of a value into a node's text. Pure functions.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vlt::engine {

// Text before the first "." of a bind reference; the empty text when it has none.
std::string referenceKind(std::string_view reference);

// The reference's name, cut at the kind's fixed position: "parameter" from the 11th
// character (up to two characters before a "(" when one occurs), any other kind from
// the 10th character. The empty text when the reference is shorter.
std::string referenceName(std::string_view reference, std::string_view kind);

// A function reference name split into its SQL id and its argument texts. A name
// without "(" is an id without arguments; "()" holds none.
struct FunctionCall {
  std::string id;
  std::vector<std::string> arguments;
};
FunctionCall parseFunctionCall(std::string_view name);

// The placeholders of a function's statement in order of occurrence: its words (cut at
// blanks and line breaks, quoted text kept whole), double quotes removed, that hold ":".
std::vector<std::string> statementPlaceholders(std::string_view statement);

// True for a plain decimal number (digits, optionally one "." and more digits).
bool isPlainDecimal(std::string_view value);

// How the session reads backslashes in string literals: as escapes (the server's
// default), or as ordinary characters (sql_mode NO_BACKSLASH_ESCAPES).
enum class Backslashes { Escape, Plain };

// `value` as the body of a string literal opened by `quote` (' " or `): the quote
// doubled, and with escaping backslashes backslash and NUL escaped, so the value
// cannot end the literal.
std::string escapeForQuote(std::string_view value, char quote,
                           Backslashes backslashes = Backslashes::Escape);

// `value` as an SQL literal that stands on its own: a plain decimal number as it is,
// anything else in single quotes, escaped.
std::string sqlLiteral(std::string_view value, Backslashes backslashes = Backslashes::Escape);

// Every occurrence of `placeholder` in the SQL text `sql` replaced by `value` so that
// the value stays a value and cannot move where a quoted string, a comment or the
// statement ends: inside a quoted string or quoted name it is escaped for that quote; a
// placeholder that carries its own quotes (':C') gets the value inside them; in a
// comment it stays comment text (line breaks in a line comment, and "*/" in a block
// comment, are broken up by blanks); elsewhere it becomes sqlLiteral(value). The server's
// "/*!" comments are read as plain text. Quotes are read as the session reads them
// (`backslashes`). An empty placeholder changes nothing.
std::string substituteSqlValue(std::string_view sql, std::string_view placeholder,
                               std::string_view value,
                               Backslashes backslashes = Backslashes::Escape);

}  // namespace vlt::engine
