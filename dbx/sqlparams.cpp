/*
 * Scans the SQL text once, left to right, copying it into driverSql and replacing each ":name"
 * parameter with "?". Quoted runs and comments are measured by skipQuoted and skipComment and
 * copied whole, so a colon inside them is never taken as a parameter. Every copied run is also
 * searched for a literal "?". Names are compared ignoring ASCII case through findParamName, so
 * names keeps one entry per distinct name while markers keeps every occurrence in text order.
 */
#include "sqlparams.h"

#include <cctype>

namespace dbx {

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// End (one past) of the quoted run that starts at sql[start] (the quote character).
size_t skipQuoted(std::string_view sql, size_t start) {
  const char quote = sql[start];
  size_t i = start + 1;
  while (i < sql.size()) {
    // A backslash escapes the next character in '...' and "..." but not inside backticks. Stepping
    // two past the end just ends the loop, and the run counts as unterminated.
    if (sql[i] == '\\' && quote != '`') {
      i += 2;
    } else if (sql[i] == quote) {
      // 'it''s' stays one run: the doubled quote is skipped, and the closing quote is the next
      // single one.
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;  // a doubled quote stands for itself
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return sql.size();  // unterminated: the rest is inside the quotes
}

// End of the comment starting at sql[i], or i when no comment starts there.
size_t skipComment(std::string_view sql, size_t i) {
  auto lineEnd = [&](size_t from) {
    size_t nl = sql.find('\n', from);
    return nl == std::string_view::npos ? sql.size() : nl;
  };
  if (sql[i] == '#') return lineEnd(i);
  // "--" is a comment only when a space, a control character or the end of the text follows it. In
  // "x--1" this returns i, and the caller copies only the "-".
  if (sql.substr(i, 2) == "--" &&
      (i + 2 == sql.size() || std::isspace(static_cast<unsigned char>(sql[i + 2])) ||
       std::iscntrl(static_cast<unsigned char>(sql[i + 2]))))
    return lineEnd(i);
  if (sql.substr(i, 2) == "/*") {
    size_t close = sql.find("*/", i + 2);
    return close == std::string_view::npos ? sql.size() : close + 2;
  }
  // Returning i tells parseSqlParams to copy just this one character, which is the usual case for
  // '-' and '/'.
  return i;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int findParamName(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (equalsIgnoringCase(names[i], name)) return static_cast<int>(i);
  return -1;
}

ParsedSql parseSqlParams(std::string_view sql) {
  ParsedSql out;
  out.driverSql.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    size_t end = i;
    if (c == '\'' || c == '"' || c == '`') {
      end = skipQuoted(sql, i);
    } else if (c == '#' || c == '-' || c == '/') {
      end = skipComment(sql, i);
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      end = i + 2;
    } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
      size_t nameEnd = i + 1;
      while (nameEnd < sql.size() && isNameChar(sql[nameEnd])) ++nameEnd;
      std::string name(sql.substr(i + 1, nameEnd - i - 1));
      // For "a=:Id or b=:id", driverSql becomes "a=? or b=?", markers becomes {"Id","id"} and
      // names becomes {"Id"}.
      if (findParamName(out.names, name) < 0) out.names.push_back(name);
      out.markers.push_back(std::move(name));
      out.driverSql += '?';
      i = nameEnd;
      continue;
    }
    // Plain characters, and '#', '-' or '/' that start no comment, advance by one, so the loop
    // always makes progress.
    if (end == i) end = i + 1;
    std::string_view run = sql.substr(i, end - i);
    // Quoted and comment runs are checked too, so a "?" anywhere in the original text sets the
    // flag.
    if (run.find('?') != std::string_view::npos) out.hasQuestionMark = true;
    out.driverSql.append(run);
    i = end;
  }
  return out;
}

}  // namespace dbx
