// The diagram's text form: what the designer stores as the drawing of a process and the
// clipboard carries between diagrams. Line based, every line ended by CR LF:
//
//   VeltaraDiagram 1
//   block Decision1 TFlowDecisionBlock        one record per block, in stacking order,
//   geometry=40 30 120 60                     then one per line in attachment order;
//   text=Approved?\nReply                     "key=value" lines, each key at most once,
//   ...                                       "end" closes the record
//   end
//   line FlowLine1 TFlowLine
//   source=Decision1 2 none
//   target=Action1 0 solidArrow
//   pen=solid 1 #ff000000
//   end
//
// Reading is strict and bounded: anything that writeDiagram would not write is refused
// with the line number and what is wrong; nothing is guessed. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model.h"

namespace diagram {

// Upper bounds of what readDiagram accepts.
inline constexpr std::size_t kMaxTextFormBytes = 16u << 20;
inline constexpr std::size_t kMaxTextFormLine = 256u << 10;
inline constexpr std::size_t kMaxBlockText = 32u << 10;  // bytes of a block's text
inline constexpr std::size_t kMaxControls = 5000;        // blocks and lines together
inline constexpr double kMaxCoordinate = 1e6;            // blocks lie in [0, 1e6] both ways
inline constexpr double kMaxBlockSize = 1e5;
inline constexpr double kMaxPenWidth = 100;
inline constexpr double kMinFontSize = 1, kMaxFontSize = 400;
inline constexpr std::size_t kMaxFontFamily = 255;  // bytes

struct ReadResult {
  Diagram diagram;    // empty unless ok()
  std::string error;  // "line 7: unknown key \"colour\""; empty on success
  bool ok() const { return error.empty(); }
};

// The text form of `d`; readDiagram gives back a Diagram equal to `d`.
std::string writeDiagram(const Diagram& d);

// Parses a text form. Empty lines may follow the last record (and nothing else may).
[[nodiscard]] ReadResult readDiagram(std::string_view text);

}  // namespace diagram
