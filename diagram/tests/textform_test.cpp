// The text form: every attribute read back exactly, and a table of hostile inputs refused
// with the line that is wrong.
#include "textform.h"

#include <gtest/gtest.h>

namespace diagram {
namespace {

// Two blocks of every class with every attribute off its default, lines with every arrow.
Diagram richDiagram() {
  // Each name is asked of the diagram before its block is added, so the loop relies on
  // provisionalName giving a name that is not yet taken.
  Diagram d;
  // i % kBlockKindCount cycles through every kind twice, giving two blocks of each kind.
  for (int i = 0; i < kBlockKindCount * 2; ++i) {
    Block b;
    b.kind = static_cast<BlockKind>(i % kBlockKindCount);
    b.name = d.provisionalName(blockClassName(b.kind));
    // Values such as 1.0 / 3.0 * i have no short decimal form, so the round trip checks that
    // writing keeps full double precision.
    b.x = 12.25 + i * 130.1;
    b.y = 1.0 / 3.0 * i;
    b.width = 100 + i;
    b.height = 47.5;
    // Odd blocks carry CR LF, tab and backslash, which escape() turns into \r\n, \t and \\; even
    // blocks carry non-ASCII UTF-8 and two control bytes that escape() writes as \x escapes.
    b.text = i % 2 ? "Two\r\nlines\tand \\ back\\slash" : "Bestätigung \x01\x7f ✓";
    b.shapeColor = 0xff102030 + i;
    // The moduli 4, 8 and 5 here, and 6 for arrows below, match the sizes of the word tables, so
    // every word is written at least once.
    b.gradient = static_cast<GradientStyle>(i % 4);
    b.gradientColor = 0x80abcdef;
    b.brush = static_cast<BrushStyle>(i % 8);
    b.shadow = i % 2 == 0;
    b.shadowColor = 0xff00ff00;
    // The family holds a comma, an equals sign and blanks; the reader takes the whole value after
    // the first '=' as text, so none of these split it. The four flags use different moduli, so
    // several style combinations occur, including none.
    b.font = {i % 2 ? "DejaVu Sans" : "Times New Roman, = odd",
              8.5 + i,
              i % 2 == 0,
              i % 3 == 0,
              i % 4 == 0,
              i % 5 == 0};
    b.textColor = 0xff0000ff;
    b.pen = {static_cast<LineStyle>(i % 5), 0.5 * i, 0xff123456};
    EXPECT_TRUE(d.addBlock(b));
  }
  // blocks[i + 1] reaches index 12, so the diagram must hold at least 13 blocks here.
  for (int i = 0; i < 12; ++i) {
    const auto& blocks = d.blocks();
    Line l;
    l.name = d.provisionalName(kLineClassName);
    // Link points cycle through every accepted digit, and source and target arrows are three table
    // entries apart, so the two ends of a line differ.
    l.source = {blocks[i].name, i % kLinkPointCount, static_cast<ArrowHead>(i % 6)};
    l.target = {blocks[i + 1].name, (i + 1) % kLinkPointCount, static_cast<ArrowHead>((i + 3) % 6)};
    l.pen = {static_cast<LineStyle>(i % 5), 1.0 + i, 0xfffedcba};
    EXPECT_TRUE(d.addLine(l));
  }
  return d;
}

TEST(TextForm, RoundTripKeepsEveryAttribute) {
  const Diagram d = richDiagram();
  const std::string text = writeDiagram(d);
  ReadResult r = readDiagram(text);
  ASSERT_TRUE(r.ok()) << r.error;
  // Diagram equality compares every attribute, so any field lost or changed by the text form fails
  // here.
  EXPECT_EQ(r.diagram, d);
  // Writing the read diagram again must give the same bytes, so each diagram has one spelling.
  EXPECT_EQ(writeDiagram(r.diagram), text);
}

TEST(TextForm, NumbersAtTheirLimitsReadBack) {
  // Shortest round-trip digits, exponents included ("1e+06"), read back bit for bit.
  Diagram d;
  // Each row is x, y, width, height: the largest coordinate and block size, sums with no exact
  // decimal form, and the smallest positive subnormal double.
  const double values[][4] = {{kMaxCoordinate, 0, kMaxBlockSize, 1},
                              {0.1 + 0.2, 1.0 / 3.0, 1 + 1e-12, 12345.678},
                              {5e-324, 2.5e-7, 1.5, 99999.99999999999}};
  for (const auto& v : values) {
    Block b;
    b.name = d.provisionalName("TFlowActionBlock");
    b.x = v[0];
    b.y = v[1];
    b.width = v[2];
    b.height = v[3];
    // Pen width and font size sit on their upper bounds, which parseNumber accepts because its
    // range is inclusive.
    b.pen.width = kMaxPenWidth;
    b.font.pointSize = kMaxFontSize;
    ASSERT_TRUE(d.addBlock(b));
  }
  ReadResult r = readDiagram(writeDiagram(d));
  ASSERT_TRUE(r.ok()) << r.error << "\n" << writeDiagram(d);
  EXPECT_EQ(r.diagram, d);
}

TEST(TextForm, EmptyDiagramAndTrailingEmptyLines) {
  // An empty diagram writes only the header and its CR LF.
  EXPECT_EQ(writeDiagram(Diagram()), "VeltaraDiagram 1\r\n");
  // The designer's load appends one more CR LF to the stored text.
  const std::string text = writeDiagram(richDiagram()) + "\r\n\r\n";
  ReadResult r = readDiagram(text);
  ASSERT_TRUE(r.ok()) << r.error;
  // splitLines drops trailing empty lines, so the result equals a freshly built richDiagram.
  EXPECT_EQ(r.diagram, richDiagram());
}

TEST(TextForm, LinesEndWithCrLfOnly) {
  const std::string text = writeDiagram(richDiagram());
  // lf counts every LF and crlf only those preceded by CR; equal counts mean there is no bare LF.
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++lf;
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') ++crlf;
    // Every CR must be followed by LF, so there is no bare CR either.
    if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n');
    }
  }
  EXPECT_EQ(lf, crlf);
}

TEST(TextForm, StackingOrderBecomesBlockOrder) {
  Diagram d;
  for (const char* n : {"A", "B", "C"}) {
    Block b;
    b.name = n;
    ASSERT_TRUE(d.addBlock(b));
  }
  // The checks below expect the stacking to be C, B, A after these two moves.
  d.bringToFront("A");
  d.sendToBack("C");
  // writeDiagram writes blocks in stacking order and the reader adds them in file order, so the
  // block list comes back in stacking order.
  ReadResult r = readDiagram(writeDiagram(d));
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.diagram.blocks().size(), 3u);
  EXPECT_EQ(r.diagram.blocks()[0].name, "C");
  EXPECT_EQ(r.diagram.blocks()[1].name, "B");
  EXPECT_EQ(r.diagram.blocks()[2].name, "A");
  EXPECT_EQ(r.diagram.stacking(), d.stacking());
}

TEST(TextForm, ChildOrderSurvives) {
  const Diagram d = richDiagram();
  ReadResult r = readDiagram(writeDiagram(d));
  ASSERT_TRUE(r.ok()) << r.error;
  // For each block, the child list read back must equal the original list, order included.
  for (const Block& b : d.blocks()) EXPECT_EQ(r.diagram.childBlocks(b.name), d.childBlocks(b.name));
}

// Seven lines: the header, then blocks A and B with geometry only; A and B are the blocks that
// line fixtures connect.
constexpr const char* kGoodBlock =
    "VeltaraDiagram 1\r\n"
    "block A TFlowActionBlock\r\n"
    "geometry=0 0 10 10\r\n"
    "end\r\n"
    "block B TFlowDataBlock\r\n"
    "geometry=40 0 10 10\r\n"
    "end\r\n";

// One input that must be refused: what it breaks, the full text, and the line number the error
// must start with.
struct Hostile {
  const char* why;
  std::string text;
  int line;  // the line the error names
};

std::string withBlock(const std::string& props) {
  return std::string(kGoodBlock) + "block C TFlowTerminalBlock\r\ngeometry=1 1 5 5\r\n" + props +
         "end\r\n";
}

std::string withLine(const std::string& props) {
  return std::string(kGoodBlock) + "line L TFlowLine\r\n" + props + "end\r\n";
}

TEST(TextForm, RefusesHostileInput) {
  const std::string ends = "source=A 0 none\r\ntarget=B 0 none\r\n";
  const Hostile cases[] = {
      {"empty input", "", 1},
      {"wrong header", "VeltaraDiagram 2\r\n", 1},
      {"header with LF only", "VeltaraDiagram 1\n", 1},
      {"last line unterminated", "VeltaraDiagram 1\r\nblock A TFlowActionBlock", 2},
      {"bare CR inside a line", "VeltaraDiagram 1\r\nblock A\rTFlowActionBlock\r\n", 2},
      {"bare LF inside a line", "VeltaraDiagram 1\r\nblock A\nX TFlowActionBlock\r\n", 2},
      {"empty line between records", std::string(kGoodBlock) + "\r\nblock C TFlowDataBlock\r\n", 8},
      {"record not closed", "VeltaraDiagram 1\r\nblock A TFlowActionBlock\r\ngeometry=0 0 1 1\r\n",
       3},
      {"unknown class", "VeltaraDiagram 1\r\nblock A TFlowMagicBlock\r\nend\r\n", 2},
      {"line record with a block class", "VeltaraDiagram 1\r\nline A TFlowDataBlock\r\nend\r\n", 2},
      {"bad name", "VeltaraDiagram 1\r\nblock 9A TFlowDataBlock\r\nend\r\n", 2},
      {"name with a quote", "VeltaraDiagram 1\r\nblock A' TFlowDataBlock\r\nend\r\n", 2},
      {"two blanks", "VeltaraDiagram 1\r\nblock  A TFlowDataBlock\r\nend\r\n", 2},
      {"extra field", "VeltaraDiagram 1\r\nblock A TFlowDataBlock x\r\nend\r\n", 2},
      {"name twice", std::string(kGoodBlock) + "block A TFlowDataBlock\r\nend\r\n", 8},
      {"block without geometry", "VeltaraDiagram 1\r\nblock A TFlowDataBlock\r\nend\r\n", 3},
      {"unknown key", withBlock("colour=#ff000000\r\n"), 10},
      {"key twice", withBlock("brush=solid\r\nbrush=clear\r\n"), 11},
      {"no equals sign", withBlock("brush solid\r\n"), 10},
      {"empty key", withBlock("=solid\r\n"), 10},
      {"geometry short", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1 1 5"), 9},
      {"geometry not a number", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1 x 5 5"),
       9},
      {"geometry with plus", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "+1 1 5 5"),
       9},
      {"geometry nan", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "nan 1 5 5"), 9},
      {"geometry inf", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1 inf 5 5"), 9},
      {"geometry huge", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1e300 1 5 5"), 9},
      {"negative x", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "-1 1 5 5"), 9},
      {"zero width", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1 1 0 5"), 9},
      {"negative height", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1 1 5 -5"), 9},
      {"trailing blank", withBlock("").replace(withBlock("").find("1 1 5 5"), 7, "1 1 5 5 "), 9},
      {"colour short", withBlock("shapeColor=#fff\r\n"), 10},
      {"colour upper case", withBlock("shapeColor=#FF000000\r\n"), 10},
      {"colour without #", withBlock("shapeColor=ff0000000\r\n"), 10},
      {"unknown brush", withBlock("brush=polka\r\n"), 10},
      {"unknown gradient", withBlock("gradient=radial #ff000000\r\n"), 10},
      {"shadow flag 2", withBlock("shadow=2 #ff000000\r\n"), 10},
      {"font size 0", withBlock("fontSize=0\r\n"), 10},
      {"font size huge", withBlock("fontSize=100000\r\n"), 10},
      {"font style twice", withBlock("fontStyle=bold,bold\r\n"), 10},
      {"font style empty item", withBlock("fontStyle=bold,\r\n"), 10},
      {"font style unknown", withBlock("fontStyle=bold,shiny\r\n"), 10},
      {"pen width negative", withBlock("pen=solid -1 #ff000000\r\n"), 10},
      {"pen width huge", withBlock("pen=solid 1000 #ff000000\r\n"), 10},
      {"pen style unknown", withBlock("pen=wavy 1 #ff000000\r\n"), 10},
      {"raw control byte in text", withBlock("text=a\x01z\r\n"), 10},
      {"raw tab in text", withBlock("text=a\tz\r\n"), 10},
      {"unknown escape", withBlock("text=a\\qz\r\n"), 10},
      {"escape at the end", withBlock("text=az\\\r\n"), 10},
      {"short \\x escape", withBlock("text=a\\x4\r\n"), 10},
      {"\\x for a printable byte", withBlock("text=a\\x41\r\n"), 10},
      {"\\x for a line feed", withBlock("text=a\\x0a\r\n"), 10},
      {"\\x upper case", withBlock("text=a\\x1F\r\n"), 10},
      {"invalid UTF-8", withBlock("text=a\xff\xfe\r\n"), 10},
      {"overlong UTF-8", withBlock("text=\xc0\xaf\r\n"), 10},
      {"truncated UTF-8", withBlock("text=\xe2\x9c\r\n"), 10},
      {"UTF-8 surrogate", withBlock("text=\xed\xa0\x80\r\n"), 10},
      {"text too long", withBlock("text=" + std::string(kMaxBlockText + 1, 'x') + "\r\n"), 10},
      {"font family too long", withBlock("font=" + std::string(256, 'x') + "\r\n"), 10},
      {"line to a missing block", withLine("source=A 0 none\r\ntarget=Z 0 none\r\n"), 10},
      {"line to a later block",
       "VeltaraDiagram 1\r\nblock A TFlowActionBlock\r\ngeometry=0 0 1 1\r\nend\r\n"
       "line L TFlowLine\r\nsource=A 0 none\r\ntarget=B 0 none\r\nend\r\n"
       "block B TFlowActionBlock\r\ngeometry=0 0 1 1\r\nend\r\n",
       7},
      {"link point 4", withLine("source=A 4 none\r\ntarget=B 0 none\r\n"), 9},
      {"link point -1", withLine("source=A -1 none\r\ntarget=B 0 none\r\n"), 9},
      {"link point 01", withLine("source=A 01 none\r\ntarget=B 0 none\r\n"), 9},
      {"unknown arrow", withLine("source=A 0 bigArrow\r\ntarget=B 0 none\r\n"), 9},
      {"end with two fields", withLine("source=A 0\r\ntarget=B 0 none\r\n"), 9},
      {"line without target", withLine("source=A 0 none\r\n"), 10},
      {"line key twice", withLine(ends + "source=A 1 none\r\n"), 11},
      {"line with a block key", withLine(ends + "geometry=0 0 1 1\r\n"), 11},
      {"line name taken by a block",
       std::string(kGoodBlock) + "line A TFlowLine\r\n" + ends + "end\r\n", 8},
      {"text after the records", std::string(kGoodBlock) + "junk\r\n", 8},
      {"line too long", withBlock("text=" + std::string(kMaxTextFormLine, 'x') + "\r\n"), 10},
  };
  for (const Hostile& c : cases) {
    ReadResult r = readDiagram(c.text);
    EXPECT_FALSE(r.ok()) << c.why;
    // A failed read must hand back an empty diagram, not the records read before the error.
    EXPECT_TRUE(r.diagram.empty()) << c.why;
    // The message part before the first colon must be exactly "line N".
    EXPECT_EQ(r.error.substr(0, r.error.find(':')), "line " + std::to_string(c.line))
        << c.why << ": " << r.error;
  }
}

TEST(TextForm, GoodVariantsOfTheHostileTable) {
  // The same fixtures with the one thing fixed are read, so the table tests what it says.
  EXPECT_TRUE(readDiagram(withBlock("text=a\\x1fz\\x7f\r\n")).ok());
  // Style words may come in any order, and an empty value below means that no style flag is set.
  EXPECT_TRUE(readDiagram(withBlock("fontStyle=strikeOut,bold\r\n")).ok());
  EXPECT_TRUE(readDiagram(withBlock("fontStyle=\r\n")).ok());
  // Link point 3 and the ellipse and diamond arrows are accepted, in contrast to link point 4 and
  // an unknown arrow in the table.
  EXPECT_TRUE(readDiagram(withLine("source=A 3 diamond\r\ntarget=B 0 ellipse\r\n")).ok());
}

TEST(TextForm, TooLargeInputIsRefusedBeforeReading) {
  // One byte over kMaxTextFormBytes fails on size alone, before any line is split.
  std::string big(kMaxTextFormBytes + 1, 'x');
  ReadResult r = readDiagram(big);
  EXPECT_FALSE(r.ok());
}

TEST(TextForm, TooManyControls) {
  std::string text = "VeltaraDiagram 1\r\n";
  // The <= gives kMaxControls + 1 records; the count is checked before each record is parsed, so
  // the last one fails with the limit message.
  for (std::size_t i = 0; i <= kMaxControls; ++i)
    text += "block B" + std::to_string(i) + " TFlowActionBlock\r\ngeometry=0 0 1 1\r\nend\r\n";
  ReadResult r = readDiagram(text);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("limit"), std::string::npos) << r.error;
}

TEST(TextForm, EveryPrefixParsesOrFailsCleanly) {
  // A prefix is whole only where a record (or the header) has just ended.
  const std::string text = writeDiagram(richDiagram());
  for (std::size_t n = 0; n < text.size(); ++n) {
    std::string_view prefix(text.data(), n);
    ReadResult r = readDiagram(prefix);
    // Only the bare header or a text ending with a closed record is whole: a cut inside a line
    // leaves it unended, and a cut after a property line leaves the record without "end". Escaping
    // keeps CR and LF out of text values, so "\r\nend\r\n" appears only where a record closes.
    const bool whole = prefix == "VeltaraDiagram 1\r\n" || prefix.ends_with("\r\nend\r\n");
    ASSERT_EQ(r.ok(), whole) << "prefix of " << n << " bytes: " << r.error;
  }
}

}  // namespace
}  // namespace diagram
