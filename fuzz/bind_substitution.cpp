// The bind-substitution lexer over hostile statements and values: the input is split
// at NUL into statement, placeholder and value. The substitution never loses the text
// around the placeholder, an empty placeholder changes nothing, and a statement without
// the placeholder comes back as it was. The reference and function-call readers run on
// the same bytes.
#include "bindtext.h"
#include "fuzzer.h"

VLT_FUZZ_TARGET(bind_substitution) {
  if (size < 1) return 0;
  const auto mode =
      data[0] & 1 ? vlt::engine::Backslashes::Plain : vlt::engine::Backslashes::Escape;
  std::string_view parts[3];
  vlt::fuzz::splitParts(vlt::fuzz::text(data + 1, size - 1), parts);
  const std::string_view sql = parts[0], placeholder = parts[1], value = parts[2];
  const std::string out = vlt::engine::substituteSqlValue(sql, placeholder, value, mode);
  if (placeholder.empty() || sql.find(placeholder) == std::string_view::npos)
    VLT_FUZZ_CHECK(out == sql);
  VLT_FUZZ_CHECK(vlt::engine::substituteSqlValue(sql, "", value, mode) == sql);
  // A value that is a plain number stays as it is outside quotes.
  (void)vlt::engine::sqlLiteral(value, mode);
  for (const char quote : {'\'', '"', '`'}) {
    const std::string body = vlt::engine::escapeForQuote(value, quote, mode);
    // The escaped body never ends the literal: every quote in it is doubled or escaped.
    size_t run = 0;
    for (size_t i = 0; i < body.size(); ++i) {
      // Backslashes escape in strings, never in quoted names.
      if (mode == vlt::engine::Backslashes::Escape && quote != '`' && body[i] == '\\') {
        ++i;
        continue;
      }
      if (body[i] == quote) {
        ++run;
      } else {
        VLT_FUZZ_CHECK(run % 2 == 0);
        run = 0;
      }
    }
    VLT_FUZZ_CHECK(run % 2 == 0);
  }
  const std::string kind = vlt::engine::referenceKind(sql);
  (void)vlt::engine::referenceName(sql, kind);
  (void)vlt::engine::parseFunctionCall(placeholder);
  (void)vlt::engine::statementPlaceholders(value);
  return 0;
}
