#include "bindtext.h"

#include "text.h"

namespace vlt::engine {

std::string referenceKind(std::string_view reference) { return before(reference, '.'); }

std::string referenceName(std::string_view reference, std::string_view kind) {
  if (kind == "parameter") {
    constexpr size_t kStart = 10;
    if (reference.size() <= kStart) return {};
    const size_t paren = reference.find('(');
    if (paren == std::string_view::npos) return std::string(reference.substr(kStart));
    // The label is "n (Label)": the blank before "(" is not part of the name.
    return paren < kStart + 1 ? std::string()
                              : std::string(reference.substr(kStart, paren - 1 - kStart));
  }
  constexpr size_t kStart = 9;
  return reference.size() <= kStart ? std::string() : std::string(reference.substr(kStart));
}

FunctionCall parseFunctionCall(std::string_view name) {
  FunctionCall call;
  const size_t paren = name.find('(');
  if (paren == std::string_view::npos) {
    call.id = std::string(name);
    return call;
  }
  call.id = std::string(name.substr(0, paren));
  std::string_view list = name.substr(paren);
  if (list == "()" || list.size() < 2) return call;
  list = list.substr(1, list.size() - 2);
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    call.arguments.emplace_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return call;
}

std::vector<std::string> statementPlaceholders(std::string_view statement) {
  const std::string sql = trim(statement);
  std::vector<std::string> found;
  std::string word;
  char quote = 0;
  auto flush = [&] {
    if (word.find(':') != std::string::npos) found.push_back(word);
    word.clear();
  };
  for (char c : sql) {
    if (quote == 0 && (c == ' ' || c == '\r' || c == '\n' || c == '\t')) {
      flush();
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    }
    if (c != '"') word += c;
  }
  flush();
  return found;
}

bool isPlainDecimal(std::string_view value) {
  size_t digits = 0, dots = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && i > 0 && i + 1 < value.size() && dots == 0) {
      ++dots;
    } else {
      return false;
    }
  }
  return digits > 0;
}

std::string escapeForQuote(std::string_view value, char quote, Backslashes backslashes) {
  const bool escapes = backslashes == Backslashes::Escape && quote != '`';
  std::string out;
  out.reserve(value.size() + 2);
  for (char c : value) {
    if (c == quote) {
      out += c;
      out += c;
    } else if (c == '\\' && escapes) {
      out += "\\\\";
    } else if (c == '\0' && escapes) {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

std::string sqlLiteral(std::string_view value, Backslashes backslashes) {
  if (isPlainDecimal(value)) return std::string(value);
  std::string out(1, '\'');
  out += escapeForQuote(value, '\'', backslashes);
  out += '\'';
  return out;
}

namespace {

// "--" opens a comment when a blank or a control character (DEL too) follows, as the
// server reads it; a byte of a UTF-8 letter does not.
bool startsDashComment(char after) {
  const unsigned char c = static_cast<unsigned char>(after);
  return c <= ' ' || c == 0x7F;
}

// Where a position of an SQL text lies: in plain text, in a quoted string or name
// (quote holds its character), or in a comment.
struct SqlLexer {
  enum class State { Plain, Quoted, LineComment, BlockComment };
  State state = State::Plain;
  char quote = 0;
  bool backslashEscapes = true;

  // Advances over sql[i] (and a second character for two-character tokens); returns
  // how many characters were consumed.
  size_t step(std::string_view sql, size_t i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    switch (state) {
      case State::Plain:
        if (c == '\'' || c == '"' || c == '`') {
          state = State::Quoted;
          quote = c;
        } else if (c == '#' || (c == '-' && next == '-' &&
                                (i + 2 >= sql.size() || startsDashComment(sql[i + 2])))) {
          state = State::LineComment;
        } else if (c == '/' && next == '*') {
          // "/*!" and "/*M!" hold text the server runs: they are read as plain text.
          const std::string_view rest = sql.substr(i + 2);
          if (rest.substr(0, 1) == "!" || rest.substr(0, 2) == "M!") return 2;
          state = State::BlockComment;
          return 2;
        }
        return 1;
      case State::Quoted:
        if (c == '\\' && quote != '`' && backslashEscapes) return i + 1 < sql.size() ? 2 : 1;
        if (c == quote) {
          if (next == quote) return 2;  // a doubled quote stays inside
          state = State::Plain;
        }
        return 1;
      case State::LineComment:
        if (c == '\n') state = State::Plain;
        return 1;
      case State::BlockComment:
        if (c == '*' && next == '/') {
          state = State::Plain;
          return 2;
        }
        return 1;
    }
    return 1;
  }
};

bool isQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

// A value written into a comment stays comment text: a line comment ends at a line
// break, a block comment at "*/" (also one that the value's first or last character
// would form with the text around it).
void appendCommentText(std::string& out, std::string_view value, SqlLexer::State state,
                       char following) {
  for (size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    if (state == SqlLexer::State::LineComment) {
      out += c == '\n' || c == '\r' ? ' ' : c;
      continue;
    }
    if (c == '/' && !out.empty() && out.back() == '*') out += ' ';
    out += c;
    const char after = k + 1 < value.size() ? value[k + 1] : following;
    if (c == '*' && after == '/') out += ' ';
  }
}

}  // namespace

std::string substituteSqlValue(std::string_view sql, std::string_view placeholder,
                               std::string_view value, Backslashes backslashes) {
  if (placeholder.empty()) return std::string(sql);
  // A placeholder word that carries its own quotes (':C') stands for a string.
  const bool ownQuotes = placeholder.size() >= 2 && isQuote(placeholder.front()) &&
                         placeholder.back() == placeholder.front();
  std::string out;
  SqlLexer lexer;
  lexer.backslashEscapes = backslashes == Backslashes::Escape;
  size_t i = 0;
  while (i < sql.size()) {
    if (sql.substr(i, placeholder.size()) == placeholder) {
      const size_t end = i + placeholder.size();
      switch (lexer.state) {
        case SqlLexer::State::Quoted:
          out += escapeForQuote(value, lexer.quote, backslashes);
          break;
        case SqlLexer::State::LineComment:
        case SqlLexer::State::BlockComment:
          appendCommentText(out, value, lexer.state, end < sql.size() ? sql[end] : '\0');
          break;
        case SqlLexer::State::Plain:
          if (ownQuotes) {
            const char q = placeholder.front();
            out += q;
            out += escapeForQuote(value, q, backslashes);
            out += q;
          } else {
            out += sqlLiteral(value, backslashes);
          }
          break;
      }
      // The placeholder's own characters still move the lexer, so that what follows
      // is read in the state the statement's author wrote it in.
      while (i < end) i += lexer.step(sql.substr(0, end), i);
      continue;
    }
    const size_t n = lexer.step(sql, i);
    out.append(sql.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace vlt::engine
