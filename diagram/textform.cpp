/*
 * Converts a Diagram to and from a line-based text form: a header line, then one record per block
 * and one per line, each made of a "kind NAME CLASS" header, key=value property lines and a
 * closing "end", with every line ended by CR LF. Writing uses shortest round-trip numbers,
 * lowercase #aarrggbb colours, words from fixed tables indexed by enum value, and backslash
 * escapes for text. Reading is done by a Parser: it checks the size, splits the lines, checks the
 * header, then hands each record to parseBlock or parseLine, which fill a Block or Line from
 * nextProperty and add it to the diagram. Every error goes through fail(), which keeps only the
 * first message with its line number, and the diagram is returned only when no error was recorded.
 */
#include "textform.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace diagram {
namespace {

// The first line must equal this exactly; any other first line is refused.
constexpr std::string_view kHeader = "VeltaraDiagram 1";
constexpr std::string_view kCrLf = "\r\n";

// Each table follows the order of its enum: word() indexes a table by enum value and parseWord
// casts the found index back, so reordering one side breaks the round trip.
constexpr std::array<std::string_view, 6> kArrowWords = {"none",    "solidArrow", "lineArrow",
                                                         "ellipse", "rectangle",  "diamond"};
constexpr std::array<std::string_view, 4> kGradientWords = {"none", "vertical", "horizontal",
                                                            "diagonal"};
constexpr std::array<std::string_view, 8> kBrushWords = {
    "solid", "clear", "horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagCross"};
constexpr std::array<std::string_view, 5> kLineStyleWords = {"solid", "dash", "dot", "dashDot",
                                                             "dashDotDot"};
constexpr std::array<std::string_view, 4> kFontStyleWords = {"bold", "italic", "underline",
                                                             "strikeOut"};

// ---- writing -------------------------------------------------------------------------

std::string number(double v) {
  // to_chars with no format writes the shortest digits that read back to the same double, e.g. 0.1
  // + 0.2 as 0.30000000000000004; 32 characters hold any double written this way.
  std::array<char, 32> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}

std::string color(Argb c) {
  // "#" and eight lowercase hex digits make 9 characters, and the tenth holds snprintf's
  // terminating NUL; the reader accepts only this lowercase shape.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%08x", static_cast<unsigned>(c));
  return buf;
}

// Backslash escapes for "\", CR, LF, tab and the other control bytes; everything else
// (UTF-8 included) stands as it is.
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Any other control byte becomes \x with two lowercase hex digits, so no raw CR or LF
        // reaches the output and a text value can never end its line early.
        if (c < 0x20 || c == 0x7f) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

template <std::size_t N>
std::string_view word(const std::array<std::string_view, N>& words, auto value) {
  // The enum value is used directly as an index, so it must lie within the table.
  return words[static_cast<std::size_t>(value)];
}

std::string penValue(const Pen& p) {
  return std::string(word(kLineStyleWords, p.style)) + ' ' + number(p.width) + ' ' + color(p.color);
}

std::string fontStyleValue(const Font& f) {
  std::string out;
  // Flags follow the order of kFontStyleWords, so index i names flag i; the result is e.g.
  // "bold,underline", or empty when no flag is set.
  const bool flags[] = {f.bold, f.italic, f.underline, f.strikeOut};
  for (std::size_t i = 0; i < kFontStyleWords.size(); ++i) {
    if (!flags[i]) continue;
    if (!out.empty()) out += ',';
    out += kFontStyleWords[i];
  }
  return out;
}

// Writes every property, defaults included, in a fixed order; the reader accepts keys in any order
// but requires geometry, which is always written here.
void writeBlock(std::string& out, const Block& b) {
  auto put = [&](std::string_view key, const std::string& value) {
    out.append(key).append("=").append(value).append(kCrLf);
  };
  // "block", the name and the class, separated by single blanks: the three-field shape that run()
  // checks.
  out.append("block ").append(b.name).append(" ").append(blockClassName(b.kind)).append(kCrLf);
  put("geometry", number(b.x) + ' ' + number(b.y) + ' ' + number(b.width) + ' ' + number(b.height));
  put("text", escape(b.text));
  put("shapeColor", color(b.shapeColor));
  put("gradient", std::string(word(kGradientWords, b.gradient)) + ' ' + color(b.gradientColor));
  put("brush", std::string(word(kBrushWords, b.brush)));
  put("shadow", std::string(b.shadow ? "1 " : "0 ") + color(b.shadowColor));
  put("font", escape(b.font.family));
  put("fontSize", number(b.font.pointSize));
  put("fontStyle", fontStyleValue(b.font));
  put("textColor", color(b.textColor));
  put("pen", penValue(b.pen));
  out.append("end").append(kCrLf);
}

// A source on block A at link point 2 with no arrow, for example, becomes "A 2 none".
std::string endValue(const LineEnd& e) {
  return e.block + ' ' + std::to_string(e.linkPoint) + ' ' +
         std::string(word(kArrowWords, e.arrow));
}

// Always writes source, target and pen, the only three keys parseLine accepts.
void writeLine(std::string& out, const Line& l) {
  out.append("line ").append(l.name).append(" ").append(kLineClassName).append(kCrLf);
  out.append("source=").append(endValue(l.source)).append(kCrLf);
  out.append("target=").append(endValue(l.target)).append(kCrLf);
  out.append("pen=").append(penValue(l.pen)).append(kCrLf);
  out.append("end").append(kCrLf);
}

// ---- reading -------------------------------------------------------------------------

// Splits on single blanks; an empty field (two blanks, a leading or trailing one) is kept
// as an empty view so that callers refuse it.
std::vector<std::string_view> fields(std::string_view s) {
  // "a  b " gives "a", "", "b", ""; an empty string gives one empty field, never none.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t sp = s.find(' ', start);
    // With no further blank, substr with npos takes the rest of the string.
    out.push_back(s.substr(start, sp == std::string_view::npos ? sp : sp - start));
    if (sp == std::string_view::npos) return out;
    start = sp + 1;
  }
}

// The lead byte fixes how many continuation bytes follow, their low bits are assembled into a code
// point, and overlong forms, values above 0x10ffff and surrogates are refused.
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes 110xxxxx take one continuation byte, 1110xxxx two and 11110xxx three; a lone
    // continuation byte or any other lead returns false.
    if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else
      return false;
    // The last continuation byte sits at i + extra, so a sequence cut short by the end of the
    // string is refused.
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // The smallest code point that needs each length; a two-byte form of a value below 0x80, for
    // instance, is overlong.
    static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

// Reads one text form: run() drives splitLines, the header check and the record loop, while the
// parse methods fill diagram_ and report through fail(); a non-empty error_ is how run() learns
// that a nested call failed.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}
  ReadResult run();

 private:
  // Only the first failure is recorded, so a later fail() from an outer caller cannot replace the
  // precise message; it always returns false, so callers can write return fail(...) or ok =
  // fail(...).
  bool fail(std::string what) {
    if (error_.empty()) error_ = "line " + std::to_string(lineNo_) + ": " + what;
    return false;
  }
  bool splitLines();
  bool parseBlock(std::string_view name, BlockKind kind);
  bool parseLine(std::string_view name);
  // The next property line of the current record: false at "end" (done = true) or error.
  bool nextProperty(std::string_view& key, std::string_view& value, bool& done);
  bool noRepeat(std::set<std::string_view>& seen, std::string_view key);

  bool parseNumber(std::string_view s, double lo, double hi, double& out);
  bool parseColor(std::string_view s, Argb& out);
  bool parseText(std::string_view s, std::size_t limit, std::string& out);
  bool parsePen(std::string_view s, Pen& out);
  bool parseEnd(std::string_view s, LineEnd& out);
  template <std::size_t N, typename E>
  bool parseWord(const std::array<std::string_view, N>& words, std::string_view s, E& out);

  std::string_view text_;
  // Views into the caller's text without their CR LF; they stay valid only as long as that text
  // does.
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;    // index of the next line to read
  std::size_t lineNo_ = 0;  // 1-based number of the line last read
  std::string error_;
  // Each record is added here once it is complete; parseEnd looks blocks up here, so a line can
  // only name a block read earlier.
  Diagram diagram_;
};

bool Parser::splitLines() {
  std::size_t start = 0;
  while (start < text_.size()) {
    // Set before the checks so that each error names the line being split.
    lineNo_ = lines_.size() + 1;
    std::size_t end = text_.find(kCrLf, start);
    std::string_view line =
        text_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The length check comes first, so an oversized line is reported as too long even if it also
    // holds a stray CR.
    if (line.size() > kMaxTextFormLine) return fail("the line is longer than the limit");
    if (line.find_first_of("\r\n") != std::string_view::npos)
      return fail("a CR or LF that is not part of a CR LF line end");
    if (end == std::string_view::npos) return fail("the last line is not ended by CR LF");
    lines_.push_back(line);
    start = end + kCrLf.size();
  }
  while (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
  return true;
}

bool Parser::nextProperty(std::string_view& key, std::string_view& value, bool& done) {
  done = false;
  // Running out of lines leaves lineNo_ on the last line read, so the error names that line.
  if (next_ >= lines_.size()) return fail("the record is not closed by \"end\"");
  lineNo_ = next_ + 1;
  std::string_view l = lines_[next_++];
  // "end" also returns false; callers tell it apart from an error by done.
  if (l == "end") {
    done = true;
    return false;
  }
  std::size_t eq = l.find('=');
  // An empty key is refused; the value may be empty and may itself contain '=', since only the
  // first one splits.
  if (eq == std::string_view::npos || eq == 0) return fail("expected \"key=value\" or \"end\"");
  key = l.substr(0, eq);
  value = l.substr(eq + 1);
  return true;
}

bool Parser::noRepeat(std::set<std::string_view>& seen, std::string_view key) {
  // seen belongs to one record, so the same key may appear in different records.
  if (!seen.insert(key).second) return fail("\"" + std::string(key) + "\" given twice");
  return true;
}

bool Parser::parseNumber(std::string_view s, double lo, double hi, double& out) {
  double v = 0;
  // from_chars takes no "+" and no blanks; "inf" and "nan" fail the range check below.
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty input, an unparsable start or leftover characters such as a trailing blank all count as
  // not a number.
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
    return fail("not a number: \"" + std::string(s) + "\"");
  // Both bounds are inclusive: with lo = 1, "1" is taken and "0.5" refused.
  if (!std::isfinite(v) || v < lo || v > hi)
    return fail("number out of range: \"" + std::string(s) + "\"");
  out = v;
  return true;
}

bool Parser::parseColor(std::string_view s, Argb& out) {
  // Exactly '#' and eight digits; upper case is refused, so only the shape that color() writes is
  // read.
  if (s.size() != 9 || s[0] != '#') return fail("expected a colour #aarrggbb");
  Argb v = 0;
  for (char c : s.substr(1)) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return fail("expected a colour #aarrggbb");
    // Each digit shifts in four bits, e.g. "#ff000000" gives 0xff000000.
    v = (v << 4) | static_cast<Argb>(d);
  }
  out = v;
  return true;
}

bool Parser::parseText(std::string_view s, std::size_t limit, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Raw tab, CR and every other control byte must come escaped; only the escapes below can
    // produce them.
    if (c < 0x20 || c == 0x7f) return fail("a raw control character in a text");
    if (c != '\\') {
      out += static_cast<char>(c);
    } else if (i + 1 >= s.size()) {
      return fail("a text ends inside an escape");
    } else {
      char e = s[++i];
      if (e == '\\')
        out += '\\';
      else if (e == 'n')
        out += '\n';
      else if (e == 'r')
        out += '\r';
      else if (e == 't')
        out += '\t';
      else if (e == 'x' && i + 2 < s.size()) {
        auto hex = [](char h) {
          return (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : -1;
        };
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        int v = hi * 16 + lo;
        // Only what escape() writes this way: control bytes other than the named ones.
        if (hi < 0 || lo < 0 || !(v < 0x20 || v == 0x7f) || v == '\n' || v == '\r' || v == '\t')
          return fail("a bad \\x escape in a text");
        out += static_cast<char>(v);
        // Skips the two hex digits here; the loop's ++i then moves past the second of them.
        i += 2;
      } else {
        return fail("an unknown escape in a text");
      }
    }
    // Checked after each character, so an oversized text stops as soon as the decoded length
    // passes the limit.
    if (out.size() > limit) return fail("a text longer than the limit");
  }
  // UTF-8 is checked on the decoded result once the whole value has been read.
  if (!validUtf8(out)) return fail("a text that is not UTF-8");
  return true;
}

template <std::size_t N, typename E>
bool Parser::parseWord(const std::array<std::string_view, N>& words, std::string_view s, E& out) {
  // The match is exact and case sensitive; the index found becomes the enum value.
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == s) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return fail("unknown word \"" + std::string(s) + "\"");
}

bool Parser::parsePen(std::string_view s, Pen& out) {
  auto f = fields(s);
  if (f.size() != 3) return fail("expected \"style width colour\"");
  // The && chain stops at the first failing part, whose message is the one kept.
  return parseWord(kLineStyleWords, f[0], out.style) &&
         parseNumber(f[1], 0, kMaxPenWidth, out.width) && parseColor(f[2], out.color);
}

bool Parser::parseEnd(std::string_view s, LineEnd& out) {
  auto f = fields(s);
  if (f.size() != 3) return fail("expected \"block linkpoint arrow\"");
  // The block must already be in diagram_, so a line may only name a block whose record came
  // earlier in the text.
  if (diagram_.block(f[0]) == nullptr)
    return fail("no block \"" + std::string(f[0]) + "\" before this line");
  // One digit below kLinkPointCount; "01" and "-1" fail the one-character rule.
  if (f[1].size() != 1 || f[1][0] < '0' || f[1][0] >= '0' + kLinkPointCount)
    return fail("no link point \"" + std::string(f[1]) + "\"");
  out.block = std::string(f[0]);
  out.linkPoint = f[1][0] - '0';
  return parseWord(kArrowWords, f[2], out.arrow);
}

bool Parser::parseBlock(std::string_view name, BlockKind kind) {
  Block b;
  b.name = std::string(name);
  b.kind = kind;
  // The views in seen point into text_, which outlives this call.
  std::set<std::string_view> seen;
  std::string_view key, value;
  bool done = false;
  while (nextProperty(key, value, done)) {
    if (!noRepeat(seen, key)) return false;
    bool ok;
    if (key == "geometry") {
      auto f = fields(value);
      // x and y may be 0 while width and height must be at least 1; every bound is inclusive.
      ok = f.size() == 4 ? parseNumber(f[0], 0, kMaxCoordinate, b.x) &&
                               parseNumber(f[1], 0, kMaxCoordinate, b.y) &&
                               parseNumber(f[2], 1, kMaxBlockSize, b.width) &&
                               parseNumber(f[3], 1, kMaxBlockSize, b.height)
                         : fail("expected \"x y width height\"");
    } else if (key == "text") {
      ok = parseText(value, kMaxBlockText, b.text);
    } else if (key == "shapeColor") {
      ok = parseColor(value, b.shapeColor);
    } else if (key == "gradient") {
      auto f = fields(value);
      ok = f.size() == 2
               ? parseWord(kGradientWords, f[0], b.gradient) && parseColor(f[1], b.gradientColor)
               : fail("expected \"style colour\"");
    } else if (key == "brush") {
      ok = parseWord(kBrushWords, value, b.brush);
    } else if (key == "shadow") {
      auto f = fields(value);
      // The first field must be exactly "0" or "1"; the colour is read only when it is.
      ok = f.size() == 2 && (f[0] == "0" || f[0] == "1") ? parseColor(f[1], b.shadowColor)
                                                         : fail("expected \"0|1 colour\"");
      // The flag is taken only when the whole value was read.
      b.shadow = ok && f[0] == "1";
    } else if (key == "font") {
      ok = parseText(value, kMaxFontFamily, b.font.family);
    } else if (key == "fontSize") {
      ok = parseNumber(value, kMinFontSize, kMaxFontSize, b.font.pointSize);
    } else if (key == "fontStyle") {
      ok = true;
      // Pointers in the order of kFontStyleWords, so the index parseWord returns picks the
      // matching flag.
      bool* flags[] = {&b.font.bold, &b.font.italic, &b.font.underline, &b.font.strikeOut};
      std::set<std::string_view> styles;
      // An empty value sets no flag; otherwise the value is split on commas, so "bold," yields an
      // empty word that parseWord refuses.
      if (!value.empty()) {
        std::size_t start = 0;
        for (;;) {
          std::size_t comma = value.find(',', start);
          std::string_view w =
              value.substr(start, comma == std::string_view::npos ? comma : comma - start);
          std::size_t idx = 0;
          // When parseWord fails, its own message is kept because fail() keeps the first; a
          // repeated word fails here with the bad-font-style message.
          if (!parseWord(kFontStyleWords, w, idx) || !styles.insert(w).second)
            return fail("bad font style \"" + std::string(value) + "\"");
          *flags[idx] = true;
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
      }
    } else if (key == "textColor") {
      ok = parseColor(value, b.textColor);
    } else if (key == "pen") {
      ok = parsePen(value, b.pen);
    } else {
      ok = fail("unknown key \"" + std::string(key) + "\"");
    }
    if (!ok) return false;
  }
  // Leaving the loop without done means nextProperty failed and has already recorded why.
  if (!done) return false;
  // Keys other than geometry may be left out and keep the Block defaults; lineNo_ still names the
  // "end" line here.
  if (!seen.contains("geometry")) return fail("block " + b.name + " has no geometry");
  if (!diagram_.addBlock(std::move(b))) return fail("the name is taken");
  return true;
}

bool Parser::parseLine(std::string_view name) {
  Line l;
  l.name = std::string(name);
  std::set<std::string_view> seen;
  std::string_view key, value;
  bool done = false;
  while (nextProperty(key, value, done)) {
    if (!noRepeat(seen, key)) return false;
    bool ok;
    if (key == "source")
      ok = parseEnd(value, l.source);
    else if (key == "target")
      ok = parseEnd(value, l.target);
    else if (key == "pen")
      ok = parsePen(value, l.pen);
    else
      ok = fail("unknown key \"" + std::string(key) + "\"");
    if (!ok) return false;
  }
  if (!done) return false;
  // pen may be left out, but both ends are required.
  if (!seen.contains("source") || !seen.contains("target"))
    return fail("line " + l.name + " lacks an end");
  if (!diagram_.addLine(std::move(l))) return fail("the name is taken");
  return true;
}

ReadResult Parser::run() {
  ReadResult r;
  if (text_.size() > kMaxTextFormBytes) {
    r.error = "line 0: the text form is larger than the limit";
    return r;
  }
  if (!splitLines()) {
    r.error = error_;
    return r;
  }
  lineNo_ = 1;
  if (lines_.empty() || lines_[0] != kHeader) {
    fail("expected \"" + std::string(kHeader) + "\"");
    r.error = error_;
    return r;
  }
  next_ = 1;
  std::size_t controls = 0;
  // The results of parseBlock and parseLine are not used; any failure inside them has set error_,
  // which stops this loop.
  while (error_.empty() && next_ < lines_.size()) {
    lineNo_ = next_ + 1;
    auto f = fields(lines_[next_++]);
    // Each record header counts as one control before it is parsed, so the record past the limit
    // is refused.
    if (++controls > kMaxControls) {
      fail("more controls than the limit");
      break;
    }
    // Exactly three fields, so two blanks or an extra word fail here; isValidName judges the name
    // itself.
    if (f.size() != 3 || !isValidName(f[1])) {
      fail("expected \"block NAME CLASS\" or \"line NAME " + std::string(kLineClassName) + "\"");
      break;
    }
    // A name already used by any earlier block or line is refused before its record is read.
    if (diagram_.hasControl(f[1])) {
      fail("the name \"" + std::string(f[1]) + "\" is taken");
      break;
    }
    std::optional<BlockKind> kind = blockKindFromClassName(f[2]);
    // "block" needs a known block class and "line" needs kLineClassName; any other pairing fails
    // as an unknown record.
    if (f[0] == "block" && kind)
      parseBlock(f[1], *kind);
    else if (f[0] == "line" && f[2] == kLineClassName)
      parseLine(f[1]);
    else
      fail("unknown record \"" + std::string(f[0]) + " " + std::string(f[2]) + "\"");
  }
  if (!error_.empty()) {
    r.error = error_;
    return r;
  }
  // The diagram is moved out only when no error was recorded, so a failed read returns an empty
  // one.
  r.diagram = std::move(diagram_);
  return r;
}

}  // namespace

std::string writeDiagram(const Diagram& d) {
  std::string out(kHeader);
  out += kCrLf;
  // Blocks go out in stacking order, so reading adds them back in that order; all lines follow, so
  // every line's ends name blocks already read.
  for (const std::string& name : d.stacking()) writeBlock(out, *d.block(name));
  for (const Line& l : d.lines()) writeLine(out, l);
  return out;
}

// Each call uses a new Parser, so no state carries over between reads.
ReadResult readDiagram(std::string_view text) { return Parser(text).run(); }

}  // namespace diagram
