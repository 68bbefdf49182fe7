// The plain diagram model: names, orders, child blocks, link points.
#include "model.h"

#include <gtest/gtest.h>

namespace diagram {
namespace {

// Only name and kind are set. Every other field keeps Block's defaults, which addBlock accepts, as
// the passing ASSERTs show.
Block makeBlock(std::string name, BlockKind kind = BlockKind::Decision) {
  Block b;
  b.name = std::move(name);
  b.kind = kind;
  return b;
}

// The source end has no arrow head and the target end a solid arrow. The target link point
// defaults to 0.
Line makeLine(std::string name, std::string from, int fromPoint, std::string to, int toPoint = 0) {
  Line l;
  l.name = std::move(name);
  l.source = {std::move(from), fromPoint, ArrowHead::None};
  l.target = {std::move(to), toPoint, ArrowHead::SolidArrow};
  return l;
}

// Each kind's class name maps back to the same kind. The lookup is case-sensitive, so the
// lowercase form is refused, and the line class name is not a block kind.
TEST(DiagramModel, ClassNamesMapBothWays) {
  for (int i = 0; i < kBlockKindCount; ++i) {
    auto kind = static_cast<BlockKind>(i);
    EXPECT_EQ(blockKindFromClassName(blockClassName(kind)), kind);
  }
  EXPECT_EQ(blockClassName(BlockKind::Data), "TFlowDataBlock");
  EXPECT_FALSE(blockKindFromClassName("tflowdatablock"));
  EXPECT_FALSE(blockKindFromClassName("TFlowLine"));
}

// The name is the class name without its leading T plus the smallest unused number. With 1 and 2
// taken it gives 3, and once 1 is removed it gives 1 again.
TEST(DiagramModel, ProvisionalNameTakesSmallestFreeNumber) {
  Diagram d;
  EXPECT_EQ(d.provisionalName("TFlowDecisionBlock"), "FlowDecisionBlock1");
  ASSERT_TRUE(d.addBlock(makeBlock("FlowDecisionBlock1")));
  ASSERT_TRUE(d.addBlock(makeBlock("FlowDecisionBlock2")));
  EXPECT_EQ(d.provisionalName("TFlowDecisionBlock"), "FlowDecisionBlock3");
  d.removeBlock("FlowDecisionBlock1");
  EXPECT_EQ(d.provisionalName("TFlowDecisionBlock"), "FlowDecisionBlock1");
  // Any control's name counts, lines included; other classes do not interfere.
  ASSERT_TRUE(d.addBlock(makeBlock("FlowLine1")));
  // The block named FlowLine1 takes number 1, so the next line gets FlowLine2.
  EXPECT_EQ(d.provisionalName("TFlowLine"), "FlowLine2");
  EXPECT_EQ(d.provisionalName("TFlowActionBlock"), "FlowActionBlock1");
}

// Names must be unique, non-empty, free of blanks and must not start with a digit, and 256
// characters is already too long. Line ends must name existing blocks and link points 0 to
// kLinkPointCount-1. Blocks and lines share one name space.
TEST(DiagramModel, RefusesBadNamesAndEnds) {
  Diagram d;
  ASSERT_TRUE(d.addBlock(makeBlock("A")));
  ASSERT_TRUE(d.addBlock(makeBlock("B")));
  EXPECT_FALSE(d.addBlock(makeBlock("A"))) << "taken";
  EXPECT_FALSE(d.addBlock(makeBlock("1A"))) << "digit first";
  EXPECT_FALSE(d.addBlock(makeBlock("A B"))) << "blank";
  EXPECT_FALSE(d.addBlock(makeBlock(""))) << "empty";
  EXPECT_FALSE(d.addBlock(makeBlock(std::string(256, 'x')))) << "too long";
  Block flat = makeBlock("C");
  flat.height = 0;
  EXPECT_FALSE(d.addBlock(flat)) << "no height";
  EXPECT_FALSE(d.addLine(makeLine("L", "A", 0, "Z"))) << "missing target";
  EXPECT_FALSE(d.addLine(makeLine("L", "A", kLinkPointCount, "B"))) << "no such link point";
  EXPECT_FALSE(d.addLine(makeLine("L", "A", -1, "B"))) << "negative link point";
  EXPECT_FALSE(d.addLine(makeLine("B", "A", 0, "B"))) << "name of a block";
  EXPECT_TRUE(d.addLine(makeLine("L", "A", 0, "B")));
  // Only the first A, the first B and L were kept.
  EXPECT_EQ(d.blocks().size(), 2u);
  EXPECT_EQ(d.lines().size(), 1u);
}

// Children are the targets of lines leaving a block, ordered by source link point and then by when
// they were added. So S gives B (point 1) before A and C (point 2, added in that order). L4 enters
// S, which makes S a child of D but not the other way round.
TEST(DiagramModel, ChildBlocksByLinkPointThenAttachment) {
  Diagram d;
  for (const char* n : {"S", "A", "B", "C", "D"}) ASSERT_TRUE(d.addBlock(makeBlock(n)));
  ASSERT_TRUE(d.addLine(makeLine("L1", "S", 2, "A")));
  ASSERT_TRUE(d.addLine(makeLine("L2", "S", 1, "B")));
  ASSERT_TRUE(d.addLine(makeLine("L3", "S", 2, "C")));
  ASSERT_TRUE(d.addLine(makeLine("L4", "D", 0, "S")));  // into S: not a child
  EXPECT_EQ(d.childBlocks("S"), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(d.childBlocks("D"), (std::vector<std::string>{"S"}));
  EXPECT_TRUE(d.childBlocks("A").empty());
}

// L1 and L2 touch B and go with it, while L3 stays. Stacking drops B, and removing B a second time
// returns false.
TEST(DiagramModel, RemovingABlockRemovesItsLines) {
  Diagram d;
  for (const char* n : {"A", "B", "C"}) ASSERT_TRUE(d.addBlock(makeBlock(n)));
  ASSERT_TRUE(d.addLine(makeLine("L1", "A", 0, "B")));
  ASSERT_TRUE(d.addLine(makeLine("L2", "B", 0, "C")));
  ASSERT_TRUE(d.addLine(makeLine("L3", "A", 1, "C")));
  EXPECT_TRUE(d.removeBlock("B"));
  ASSERT_EQ(d.lines().size(), 1u);
  EXPECT_EQ(d.lines()[0].name, "L3");
  EXPECT_EQ(d.stacking(), (std::vector<std::string>{"A", "C"}));
  EXPECT_FALSE(d.removeBlock("B"));
}

// bringToFront moves a name to the end of stacking and sendToBack moves it to the start. blocks()
// keeps insertion order throughout, and an unknown name returns false.
TEST(DiagramModel, StackingMovesWithoutChangingBlockOrder) {
  Diagram d;
  for (const char* n : {"A", "B", "C"}) ASSERT_TRUE(d.addBlock(makeBlock(n)));
  EXPECT_TRUE(d.bringToFront("A"));
  EXPECT_EQ(d.stacking(), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_TRUE(d.sendToBack("C"));
  EXPECT_EQ(d.stacking(), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(d.blocks()[0].name, "A");
  EXPECT_EQ(d.blocks()[2].name, "C");
  EXPECT_FALSE(d.bringToFront("Z"));
}

// Renaming to a taken or invalid name fails and changes nothing. A successful rename updates line
// ends, the stacking entry and childBlocks lookups.
TEST(DiagramModel, RenameCarriesLinesAndStacking) {
  Diagram d;
  for (const char* n : {"FlowDecisionBlock1", "B"}) ASSERT_TRUE(d.addBlock(makeBlock(n)));
  ASSERT_TRUE(d.addLine(makeLine("L1", "FlowDecisionBlock1", 2, "B")));
  EXPECT_FALSE(d.renameBlock("FlowDecisionBlock1", "B"));
  EXPECT_FALSE(d.renameBlock("FlowDecisionBlock1", "no good"));
  ASSERT_TRUE(d.renameBlock("FlowDecisionBlock1", "Decision1"));
  EXPECT_EQ(d.lines()[0].source.block, "Decision1");
  EXPECT_EQ(d.stacking()[0], "Decision1");
  EXPECT_EQ(d.childBlocks("Decision1"), std::vector<std::string>{"B"});
}

TEST(DiagramModel, LinkPointsLieOnTheOutline) {
  // A parallelogram's side points sit on its slanted sides, a document's bottom point on
  // its wavy edge; the others at the middle of the bounding edges.
  EXPECT_EQ(linkPoint(BlockKind::Action, 10, 20, 100, 50, 0), (Point{60, 20}));
  EXPECT_EQ(linkPoint(BlockKind::Action, 10, 20, 100, 50, 1), (Point{110, 45}));
  EXPECT_EQ(linkPoint(BlockKind::Action, 10, 20, 100, 50, 2), (Point{60, 70}));
  EXPECT_EQ(linkPoint(BlockKind::Action, 10, 20, 100, 50, 3), (Point{10, 45}));
  // An Input's left and right points sit 10 inside the box, on its slanted sides.
  EXPECT_EQ(linkPoint(BlockKind::Input, 0, 0, 100, 50, 3), (Point{10, 25}));
  EXPECT_EQ(linkPoint(BlockKind::Input, 0, 0, 100, 50, 1), (Point{90, 25}));
  EXPECT_EQ(linkPoint(BlockKind::Document, 0, 0, 100, 50, 2), (Point{50, 44}));
}

}  // namespace
}  // namespace diagram
