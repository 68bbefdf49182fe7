// The drawing's text form over hostile text: reading is strict and bounded, and what it
// accepts survives a round trip: write(read(x)) reads back the same diagram and writes
// the same text again.
#include "fuzzer.h"
#include "textform.h"

VLT_FUZZ_TARGET(diagram_text) {
  const diagram::ReadResult first = diagram::readDiagram(vlt::fuzz::text(data, size));
  if (!first.ok()) {
    VLT_FUZZ_CHECK(first.diagram.blocks().empty() && first.diagram.lines().empty());
    return 0;
  }
  const std::string written = diagram::writeDiagram(first.diagram);
  const diagram::ReadResult second = diagram::readDiagram(written);
  VLT_FUZZ_CHECK(second.ok());
  VLT_FUZZ_CHECK(second.diagram == first.diagram);
  VLT_FUZZ_CHECK(diagram::writeDiagram(second.diagram) == written);
  return 0;
}
