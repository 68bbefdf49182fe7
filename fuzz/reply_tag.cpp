// The signed reply tag in a reply: the tags a body holds (found without splitting it),
// the strict decoding of each and the Authentication-Results reading. Any bytes give a
// clear answer; what decodes re-encodes to the same text under a key that verifies it.
#include "fuzzer.h"
#include "replies.h"
#include "replytag.h"

VLT_FUZZ_TARGET(reply_tag) {
  const std::string_view in = vlt::fuzz::text(data, size);
  const vlt::ReplyKey key{};
  std::vector<std::string_view> texts = {in};
  const auto found = vlt::agent::findTags(in);
  VLT_FUZZ_CHECK(found.size() <= 16);
  for (const auto& t : found) {
    VLT_FUZZ_CHECK(t.lineText.find_first_of("\r\n") == std::string::npos);
    texts.push_back(t.signedText);
  }
  for (const std::string_view text : texts) {
    const auto parsed = vlt::parseReplyTag(text);
    if (!parsed) continue;
    VLT_FUZZ_CHECK(vlt::replyTagLength(text) == text.size());
    VLT_FUZZ_CHECK(!parsed->tag.profile.empty() && !parsed->tag.process.empty());
    VLT_FUZZ_CHECK(parsed->tag.instance >= 1);
    // Re-signed under a known key, the same fields give a tag of the same length that
    // verifies; the input's own MAC verifies only if it is that tag.
    const auto again = vlt::encodeReplyTag(parsed->tag, key);
    VLT_FUZZ_CHECK(again && again->size() == text.size());
    VLT_FUZZ_CHECK(vlt::verifyReplyTag(*vlt::parseReplyTag(*again), key));
    VLT_FUZZ_CHECK(vlt::verifyReplyTag(*parsed, key) == (*again == text));
  }
  std::string_view parts[3];
  vlt::fuzz::splitParts(in, parts);
  (void)vlt::agent::authenticatedSender({std::string(parts[0])}, parts[1], parts[2]);
  return 0;
}
