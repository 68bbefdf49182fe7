/*
 * Implements the plain flowchart model: the class-name table for block kinds, link-point geometry,
 * the name rule, and the Diagram's lookups and edits. Diagram keeps three vectors in step: blocks
 * in block order, their names in stacking order, and lines that refer to blocks by name. Both
 * addBlock and addLine check a new name against blocks and lines alike, so a name is unique across
 * all controls. Removing or renaming a block carries the change into the stacking order and into
 * every line end that names it, so no line end or stacking entry is left pointing at a name that
 * no longer exists.
 */
#include "model.h"

#include <algorithm>
#include <array>

namespace diagram {
namespace {

// Indexed by the BlockKind value, so its order must match the enum's; blockClassName and
// blockKindFromClassName both depend on that.
constexpr std::array<std::string_view, kBlockKindCount> kClassNames = {
    "TFlowDecisionBlock", "TFlowActionBlock",   "TFlowInputBlock", "TFlowCommentBlock",
    "TFlowListBlock",     "TFlowTerminalBlock", "TFlowDataBlock",  "TFlowDocumentBlock"};

// Shares of the width and height that the shapes' drawing uses too.
constexpr double kInputSlant = 0.2;      // parallelogram: horizontal offset of the top edge
constexpr double kDocumentWaveY = 0.88;  // document: height of the wavy edge at its middle

// Linear search by name; it serves both blocks and lines, and const and non-const vectors alike.
template <typename T>
auto findByName(T& items, std::string_view name) {
  return std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.name == name; });
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view blockClassName(BlockKind kind) { return kClassNames[static_cast<int>(kind)]; }

std::optional<BlockKind> blockKindFromClassName(std::string_view className) {
  for (int i = 0; i < kBlockKindCount; ++i)
    if (kClassNames[i] == className) return static_cast<BlockKind>(i);
  return std::nullopt;
}

// Link points sit at the midpoints of the rectangle's sides and are pulled onto the outline for
// two shapes. For Input the side points move in by half the slant: width 100 at x 0 puts the right
// point at x 90 and the left at x 10. For Document the bottom point rises to 0.88 of the height.
// Any index other than 0, 1 or 2 gives the left point.
Point linkPoint(BlockKind kind, double x, double y, double width, double height, int index) {
  double left = 0, right = 1, bottom = 1;
  if (kind == BlockKind::Input) {
    left = kInputSlant / 2;
    right = 1 - kInputSlant / 2;
  } else if (kind == BlockKind::Document) {
    bottom = kDocumentWaveY;
  }
  switch (index) {
    case 0:
      return {x + width / 2, y};
    case 1:
      return {x + width * right, y + height / 2};
    case 2:
      return {x + width / 2, y + height * bottom};
    default:
      return {x + width * left, y + height / 2};
  }
}

bool isValidName(std::string_view name) {
  // Length is counted in bytes, and the letter test is ASCII only, so any non-ASCII byte makes a
  // name invalid.
  if (name.empty() || name.size() > 255 || !isLetter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return isLetter(c) || isDigit(c); });
}

const Block* Diagram::block(std::string_view name) const {
  auto it = findByName(blocks_, name);
  return it == blocks_.end() ? nullptr : &*it;
}

Block* Diagram::block(std::string_view name) {
  auto it = findByName(blocks_, name);
  return it == blocks_.end() ? nullptr : &*it;
}

const Line* Diagram::line(std::string_view name) const {
  auto it = findByName(lines_, name);
  return it == lines_.end() ? nullptr : &*it;
}

Line* Diagram::line(std::string_view name) {
  auto it = findByName(lines_, name);
  return it == lines_.end() ? nullptr : &*it;
}

bool Diagram::hasControl(std::string_view name) const {
  return block(name) != nullptr || line(name) != nullptr;
}

std::string Diagram::provisionalName(std::string_view className) const {
  // Only one leading T is stripped. For "TFlowLine" with FlowLine1 already used by a block or a
  // line, the loop returns "FlowLine2".
  std::string stem(className.starts_with('T') ? className.substr(1) : className);
  for (unsigned n = 1;; ++n) {
    std::string candidate = stem + std::to_string(n);
    if (!hasControl(candidate)) return candidate;
  }
}

bool Diagram::addBlock(Block b) {
  // Written as !(size > 0) so that NaN sizes are rejected as well as zero and negative ones.
  if (!isValidName(b.name) || hasControl(b.name) || !(b.width > 0) || !(b.height > 0)) return false;
  stacking_.push_back(b.name);
  blocks_.push_back(std::move(b));
  return true;
}

bool Diagram::addLine(Line l) {
  auto endOk = [&](const LineEnd& e) {
    // Each end must name an existing block and use a link point index from 0 to kLinkPointCount -
    // 1.
    return block(e.block) != nullptr && e.linkPoint >= 0 && e.linkPoint < kLinkPointCount;
  };
  if (!isValidName(l.name) || hasControl(l.name) || !endOk(l.source) || !endOk(l.target))
    return false;
  lines_.push_back(std::move(l));
  return true;
}

bool Diagram::removeBlock(std::string_view name) {
  auto it = findByName(blocks_, name);
  if (it == blocks_.end()) return false;
  // The block's lines go first, so no line is left naming a block that is gone.
  std::erase_if(lines_,
                [&](const Line& l) { return l.source.block == name || l.target.block == name; });
  std::erase(stacking_, std::string(name));
  blocks_.erase(it);
  return true;
}

bool Diagram::removeLine(std::string_view name) {
  auto it = findByName(lines_, name);
  if (it == lines_.end()) return false;
  lines_.erase(it);
  return true;
}

bool Diagram::renameBlock(std::string_view oldName, std::string_view newName) {
  Block* b = block(oldName);
  if (b == nullptr || !isValidName(newName)) return false;
  if (oldName == newName) return true;
  if (hasControl(newName)) return false;
  // A copy of the old name, taken before b->name is overwritten, so the comparisons below still
  // hold even when oldName views that very string.
  const std::string from(oldName);
  b->name = newName;
  std::replace(stacking_.begin(), stacking_.end(), from, std::string(newName));
  for (Line& l : lines_) {
    if (l.source.block == from) l.source.block = newName;
    if (l.target.block == from) l.target.block = newName;
  }
  return true;
}

bool Diagram::bringToFront(std::string_view name) {
  auto it = std::find(stacking_.begin(), stacking_.end(), name);
  if (it == stacking_.end()) return false;
  // rotate moves the found name to the end, which is the top, and shifts the names above it down
  // one: A B C with B brought to front gives A C B.
  std::rotate(it, it + 1, stacking_.end());
  return true;
}

bool Diagram::sendToBack(std::string_view name) {
  auto it = std::find(stacking_.begin(), stacking_.end(), name);
  if (it == stacking_.end()) return false;
  // The mirror case: the name moves to the start, the bottom: A B C with B sent to back gives B A
  // C.
  std::rotate(stacking_.begin(), it, it + 1);
  return true;
}

bool Diagram::setStacking(std::vector<std::string> names) {
  // Comparing sorted copies accepts only a permutation of the current names; a duplicate, a
  // missing name or a foreign one makes the two differ.
  std::vector<std::string> sorted = names, current = stacking_;
  std::sort(sorted.begin(), sorted.end());
  std::sort(current.begin(), current.end());
  if (sorted != current) return false;
  stacking_ = std::move(names);
  return true;
}

std::vector<std::string> Diagram::childBlocks(std::string_view name) const {
  std::vector<std::string> children;
  // Link points form the outer loop, so all children at point 0 come before any at point 1, and
  // lines keep their attachment order within each point.
  for (int point = 0; point < kLinkPointCount; ++point)
    for (const Line& l : lines_)
      if (l.source.block == name && l.source.linkPoint == point) children.push_back(l.target.block);
  return children;
}

}  // namespace diagram
