// The instance tag in a reply: the body's lines, the tag line found by its marker and
// the strict decoding of the tag text. What decodes holds what decodeTag promises.
#include "fuzzer.h"
#include "replies.h"

VLT_FUZZ_TARGET(instance_tag) {
  const std::vector<std::string> lines = vlt::agent::bodyLines(vlt::fuzz::text(data, size));
  for (const std::string& line : lines)
    VLT_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  const std::optional<std::string> tagText = vlt::agent::findTagText(lines);
  // The bytes as a tag text of their own as well: the decoder is reached without a marker.
  for (const std::string_view text :
       {std::string_view(tagText ? *tagText : std::string_view()), vlt::fuzz::text(data, size)}) {
    const auto tag = vlt::agent::decodeTag(text);
    if (!tag) continue;
    VLT_FUZZ_CHECK(!tag->database.empty() && !tag->process.empty());
    VLT_FUZZ_CHECK(!tag->instance.empty() && tag->instance.size() <= 9);
    for (char c : tag->instance) VLT_FUZZ_CHECK(c >= '0' && c <= '9');
    for (const std::string* s : {&tag->database, &tag->process})
      for (char c : *s) VLT_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  return 0;
}
