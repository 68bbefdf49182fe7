// HTML to text over hostile markup: tags, comments, script and style, entities.
#include "fuzzer.h"
#include "reader.h"

VLT_FUZZ_TARGET(mail_html) {
  const std::string text = vlt::mail::htmlToText(vlt::fuzz::text(data, size));
  VLT_FUZZ_CHECK(text.size() <= 4 * size + 16);
  return 0;
}
