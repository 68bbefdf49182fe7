// The signed reply tag: what it carries survives the round trip, the MAC binds every
// field to the key, and the decoder refuses every text that is not exactly a tag.
#include "replytag.h"

#include <gtest/gtest.h>

#include "uEncrypt.h"

namespace vlt {
namespace {

ReplyKey key(unsigned char fill) {
  ReplyKey k{};
  k.fill(fill);
  return k;
}

const ReplyTag kTag{"vlt_demo", "ExpenseApproval", 12, {1, 2, 3, 4, 5, 6, 7, 8}, 1893456000};

std::string encoded(const ReplyTag& t = kTag, const ReplyKey& k = key(7)) {
  const auto text = encodeReplyTag(t, k);
  EXPECT_TRUE(text);
  return text.value_or("");
}

TEST(ReplyTag, RoundTripAndAlphabet) {
  const std::string text = encoded();
  // 35 bytes and the names, five bits a character: 58 bytes -> 93 characters.
  EXPECT_EQ(text.size(), 93u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_EQ(replyTagLength(text), text.size());
  const auto parsed = parseReplyTag(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->tag, kTag);
  EXPECT_TRUE(verifyReplyTag(*parsed, key(7)));
  EXPECT_FALSE(verifyReplyTag(*parsed, key(8)));
  // Names of any bytes, the longest allowed, the edges of the numbers.
  const ReplyTag edges[] = {
      {"p", "q", 1, {}, 0},
      {std::string(255, '\xff'), std::string(255, '\0'), INT32_MAX, {255, 0, 255}, UINT32_MAX},
      {"Prod EU",
       "Reise \xc3\xbc"
       "ber 1000",
       999999999,
       {9},
       1700000000},
  };
  for (const ReplyTag& t : edges) {
    const auto p = parseReplyTag(encoded(t, key(1)));
    ASSERT_TRUE(p) << t.process;
    EXPECT_EQ(p->tag, t);
    EXPECT_TRUE(verifyReplyTag(*p, key(1)));
  }
}

TEST(ReplyTag, FieldsThatDoNotFitMakeNoTag) {
  const ReplyTag bad[] = {
      {"", "q", 1, {}, 0},
      {"p", "", 1, {}, 0},
      {std::string(256, 'p'), "q", 1, {}, 0},
      {"p", std::string(256, 'q'), 1, {}, 0},
      {"p", "q", 0, {}, 0},
      {"p", "q", int64_t{INT32_MAX} + 1, {}, 0},
      {"p", "q", 1, {}, -1},
      {"p", "q", 1, {}, int64_t{UINT32_MAX} + 1},
  };
  for (const ReplyTag& t : bad) EXPECT_EQ(encodeReplyTag(t, key(1)), std::nullopt);
}

// Every field is under the MAC: a tag changed anywhere and re-encoded does not verify.
TEST(ReplyTag, TheMacCoversEveryField) {
  const std::string text = encoded();
  ReplyTag other = kTag;
  other.instance = 13;
  const auto forged = parseReplyTag(encoded(other, key(9)));  // signed under another key
  ASSERT_TRUE(forged);
  EXPECT_FALSE(verifyReplyTag(*forged, key(7)));
  for (size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    const auto p = parseReplyTag(changed);
    if (p) {
      EXPECT_FALSE(verifyReplyTag(*p, key(7))) << "character " << i;
    }
  }
}

TEST(ReplyTag, TheDecoderRefusesWhatIsNotExactlyATag) {
  const std::string text = encoded();
  // Every shorter prefix and every longer text is refused.
  for (size_t n = 0; n < text.size(); ++n) {
    EXPECT_EQ(parseReplyTag(text.substr(0, n)), std::nullopt) << n;
  }
  EXPECT_EQ(parseReplyTag(text + "A"), std::nullopt);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string hostile[] = {
      lower,                                       // the alphabet is upper case
      text.substr(0, 40) + " " + text.substr(41),  // a blank inside
      text.substr(0, 40) + "=" + text.substr(41),  // padding or another alphabet
      text.substr(0, 40) + "1" + text.substr(41),  // 0, 1, 8, 9 are not in it
      "B" + text.substr(1),                        // version 1 only
      "AAAAA",                                     // empty names
      std::string(1000, 'A'),
      std::string("AE\0AAAAA", 8),
      "",
  };
  for (const auto& h : hostile) EXPECT_EQ(parseReplyTag(h), std::nullopt) << h;
  // The unused bits of the last character must be zero: 58 bytes leave 1 bit over.
  std::string padded = text;
  const char last = padded.back();
  padded.back() = last == 'Z' ? '2' : static_cast<char>(last + 1);
  EXPECT_EQ(parseReplyTag(padded), std::nullopt);
}

TEST(ReplyTag, KeysAreStoredScrambledAndReadStrictly) {
  const ReplyKey k = key(0xAB);
  const std::string stored = storedReplyKey(k);
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "ab";
  EXPECT_NE(stored, hex);  // scrambled like the other secrets
  EXPECT_EQ(unscramble(stored), hex);
  EXPECT_EQ(readStoredReplyKey(stored), k);
  EXPECT_EQ(readStoredReplyKey(""), std::nullopt);
  EXPECT_EQ(readStoredReplyKey(scramble(std::string(63, 'a'))), std::nullopt);
  EXPECT_EQ(readStoredReplyKey(scramble(std::string(63, 'a') + "g")), std::nullopt);
  EXPECT_EQ(readStoredReplyKey(scramble(std::string(64, 'A'))), std::nullopt);
  ReplyKey a{}, b{};
  ASSERT_TRUE(randomReplyKey(&a));
  ASSERT_TRUE(randomReplyKey(&b));
  EXPECT_NE(a, b);
  MailId m{};
  ASSERT_TRUE(randomMailId(&m));
  EXPECT_EQ(mailIdHex({0, 1, 0xab, 0xff, 2, 3, 4, 5}), "0001abff02030405");
}

}  // namespace
}  // namespace vlt
