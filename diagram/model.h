// The flowchart as plain data: blocks, lines between their link points, drawing attributes,
// names and the two orders of the blocks. No Qt, no widgets; the scene loads from and saves
// to it, the text form reads and writes it. A Diagram is a plain value; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diagram {

// The eight block classes, in the order of the block tool bar.
enum class BlockKind : std::uint8_t {
  Decision,
  Action,
  Input,
  Comment,
  List,
  Terminal,
  Data,
  Document
};
inline constexpr int kBlockKindCount = 8;

// "TFlowDecisionBlock" and so on.
std::string_view blockClassName(BlockKind kind);
// The kind of a class name (exact spelling); nullopt for any other text.
std::optional<BlockKind> blockKindFromClassName(std::string_view className);
// The class name of lines.
inline constexpr std::string_view kLineClassName = "TFlowLine";

enum class ArrowHead : std::uint8_t { None, SolidArrow, LineArrow, Ellipse, Rectangle, Diamond };
enum class GradientStyle : std::uint8_t { None, Vertical, Horizontal, Diagonal };
enum class BrushStyle : std::uint8_t {
  Solid,
  Clear,
  Horizontal,
  Vertical,
  ForwardDiagonal,
  BackwardDiagonal,
  Cross,
  DiagonalCross
};
enum class LineStyle : std::uint8_t { Solid, Dash, Dot, DashDot, DashDotDot };

using Argb = std::uint32_t;  // 0xAARRGGBB
inline constexpr Argb kWhite = 0xffffffff;
inline constexpr Argb kBlack = 0xff000000;
inline constexpr Argb kGrey = 0xffc0c0c0;

struct Pen {
  LineStyle style = LineStyle::Solid;
  double width = 1;
  Argb color = kBlack;
  bool operator==(const Pen&) const = default;
};

struct Font {
  std::string family = "Arial";
  double pointSize = 8;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool operator==(const Font&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Block {
  std::string name;
  BlockKind kind = BlockKind::Action;
  double x = 0, y = 0;  // top left corner in scene pixels
  double width = 120, height = 60;
  std::string text;  // UTF-8, may hold line breaks
  Argb shapeColor = kWhite;
  GradientStyle gradient = GradientStyle::None;
  Argb gradientColor = kGrey;  // the colour the gradient runs to from shapeColor
  BrushStyle brush = BrushStyle::Solid;
  bool shadow = false;
  Argb shadowColor = 0xff808080;
  Font font;
  Argb textColor = kBlack;
  Pen pen;  // the outline
  bool operator==(const Block&) const = default;
};

struct LineEnd {
  std::string block;  // name of the block the end is attached to
  int linkPoint = 0;  // index into that block's link points
  ArrowHead arrow = ArrowHead::None;
  bool operator==(const LineEnd&) const = default;
};

struct Line {
  std::string name;
  LineEnd source, target;
  Pen pen;
  bool operator==(const Line&) const = default;
};

// Link points of a block of `kind` at the given rectangle: on its outline, in the order
// top, right, bottom, left.
inline constexpr int kLinkPointCount = 4;
Point linkPoint(BlockKind kind, double x, double y, double width, double height, int index);

// A control name: 1 to 255 characters, a letter or "_" first, then letters, digits, "_".
bool isValidName(std::string_view name);

class Diagram {
 public:
  // Blocks in block order: loaded ones in the order they were read, then those added.
  const std::vector<Block>& blocks() const { return blocks_; }
  // Block names in stacking order, bottom first; the text form writes blocks in this order.
  const std::vector<std::string>& stacking() const { return stacking_; }
  // Lines in the order they were attached; lines are drawn above the blocks.
  const std::vector<Line>& lines() const { return lines_; }

  const Block* block(std::string_view name) const;
  Block* block(std::string_view name);
  const Line* line(std::string_view name) const;
  Line* line(std::string_view name);
  // True when a block or line has this name.
  bool hasControl(std::string_view name) const;

  // The class name without its leading "T" and the smallest number from 1 up that makes
  // a name no control has ("FlowDecisionBlock1").
  std::string provisionalName(std::string_view className) const;

  // Appends a block at the end of both orders. False (nothing changed) for an invalid or
  // taken name or a size that is not positive.
  [[nodiscard]] bool addBlock(Block block);
  // Appends a line. False for an invalid or taken name, an end at a missing block or at a
  // link point that block does not have.
  [[nodiscard]] bool addLine(Line line);
  // Removes a block and every line attached to it; false when there is no such block.
  bool removeBlock(std::string_view name);
  bool removeLine(std::string_view name);
  // Gives a block a new name; its lines follow. False for an invalid or taken name.
  [[nodiscard]] bool renameBlock(std::string_view oldName, std::string_view newName);
  // Moves a block to the top (front) or bottom (back) of the stacking order; block order
  // is unchanged. False when there is no such block.
  bool bringToFront(std::string_view name);
  bool sendToBack(std::string_view name);
  // Sets the whole stacking order; false (nothing changed) unless `names` holds every
  // block's name exactly once.
  [[nodiscard]] bool setStacking(std::vector<std::string> names);

  // The blocks at the target ends of the lines whose source end is attached to this
  // block, in the order of its link points and, at each, in the order of attachment.
  std::vector<std::string> childBlocks(std::string_view name) const;

  bool empty() const { return blocks_.empty() && lines_.empty(); }
  bool operator==(const Diagram&) const = default;

 private:
  std::vector<Block> blocks_;
  std::vector<std::string> stacking_;
  std::vector<Line> lines_;
};

}  // namespace diagram
