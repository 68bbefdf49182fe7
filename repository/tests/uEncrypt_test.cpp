// The credential scrambler: lengths, alphabet, determinism, the fixed known answers that
// stored passwords depend on, the 16-bit length limit and the machine override file.
#include "uEncrypt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tempdir.h"

namespace vlt {
namespace {

// Gives deterministic pseudo-random bytes for a seed: each byte is bits 16 to 23 of the next state
// of a linear congruential step, so zero and bytes above 127 both occur.
std::string bytesOf(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

TEST(Scramble, LengthsOfShortTexts) {
  struct Case {
    std::string text;
    size_t length;
  } cases[] = {
      {"", 0},      // empty stays empty
      {"a", 2},     // one byte: two characters
      {"ab", 3},    // two bytes: three
      {"abc", 4},   // three bytes: four
      {"abcd", 6},  // four bytes: four plus two
  };
  // Length is four characters per full group of three bytes, plus one more than the bytes of a
  // shorter last group: "abcd" is 4 + 2 = 6.
  for (const auto& c : cases) {
    const std::string s = scramble(c.text);
    EXPECT_EQ(s.size(), c.length) << c.text;
    EXPECT_EQ(unscramble(s), c.text);
  }
}

TEST(Scramble, KnownAnswersOfTheBuiltInConstants) {
  // Stored passwords and profile files depend on these staying the same.
  struct Case {
    std::string text, scrambled;
  } cases[] = {
      {"a", "iF"},
      {"abcd", "ilfdyY"},
      {"Password1", "GFrrq3l_qXPF"},
      {"demo\\Approval\\12", "rTZ7EuJpWsaD3wGMYr4o3Y"},
  };
  // Both directions are compared with fixed text, so a change to the stream step, the packing or
  // the alphabet fails here even if it still round-trips.
  for (const auto& c : cases) {
    EXPECT_EQ(scramble(c.text, kBuiltInScramblerConstants), c.scrambled);
    EXPECT_EQ(unscramble(c.scrambled, kBuiltInScramblerConstants), c.text);
  }
}

TEST(Scramble, AlphabetIsPrintableDistinctAndAvoidsSeparators) {
  ASSERT_EQ(kScramblerAlphabet.size(), 64u);
  for (size_t i = 0; i < 64; ++i) {
    const char c = kScramblerAlphabet[i];
    EXPECT_TRUE(c > ' ' && c < 127) << i;
    EXPECT_EQ(std::string_view(" :;=\\\"").find(c), std::string_view::npos) << c;
    EXPECT_EQ(kScramblerAlphabet.find(c), i) << "duplicate " << c;
  }
  const std::string s = scramble(bytesOf(3000, 7));
  EXPECT_EQ(s.find_first_not_of(kScramblerAlphabet), std::string::npos);
}

TEST(Scramble, SameTextSameResult) {
  const std::string text = bytesOf(500, 3);
  EXPECT_EQ(scramble(text), scramble(text));
  EXPECT_NE(scramble("secret1"), scramble("secret2"));
}

TEST(Unscramble, IgnoresTheLastCharacterOfALengthOneMoreThanAMultipleOfFour) {
  // Scrambled lengths 0, 4 and 8 are multiples of four. One more character forms a last group of
  // one, which unpack turns into no byte whether or not the character is in the alphabet.
  for (const std::string text : {"", "abc", "abcdef"}) {
    const std::string s = scramble(text);
    ASSERT_EQ(s.size() % 4, 0u);
    EXPECT_EQ(unscramble(s + "Q"), text);
    EXPECT_EQ(unscramble(s + "!"), text);
  }
}

// The inverse table is zero-filled, so '!' decodes the same as the alphabet's first character.
TEST(Unscramble, CharacterOutsideTheAlphabetCountsAsPositionZero) {
  std::string s = scramble("xyz");
  std::string outside = s, first = s;
  outside[1] = '!';
  first[1] = kScramblerAlphabet[0];
  EXPECT_EQ(unscramble(outside), unscramble(first));
}

TEST(Scramble, LongTextsRestoredExactly) {
  const ScramblerConstants other{0x1111, 0x2223, 0x3335};
  struct Case {
    size_t size;
    size_t streamed;  // bytes that pass through the stream step: size mod 65536
  } cases[] = {{70000, 4464}, {65536, 0}, {65535, 65535}};
  for (const auto& c : cases) {
    const std::string text = bytesOf(c.size, static_cast<unsigned>(c.size));
    const std::string s = scramble(text);
    // For 70000 bytes, 23333 full groups give 93332 characters, and the one byte left gives two
    // more, 93334.
    EXPECT_EQ(s.size(), c.size / 3 * 4 + (c.size % 3 ? c.size % 3 + 1 : 0)) << c.size;
    EXPECT_EQ(unscramble(s), text) << c.size;
    // Bytes beyond the streamed ones are left as they are, whatever the constants.
    const std::string mixed = unscramble(scramble(text), other);
    EXPECT_EQ(mixed.substr(c.streamed), text.substr(c.streamed)) << c.size;
    if (c.streamed > 0) {
      EXPECT_NE(mixed.substr(0, c.streamed), text.substr(0, c.streamed));
    }
  }
}

class ScramblerFile : public test::TempDirTest {
 protected:
  // The stream truncates the file, so each case in the loop reads only its own text.
  void write(const std::string& text) { std::ofstream(dir_ + "/" + kScramblerFileName) << text; }
};

TEST_F(ScramblerFile, MissingFileGivesTheBuiltInConstants) {
  EXPECT_EQ(loadScramblerConstants(dir_), kBuiltInScramblerConstants);
}

TEST_F(ScramblerFile, EntriesOverrideOneByOne) {
  struct Case {
    const char* text;
    ScramblerConstants expected;
  } cases[] = {
      {"[scrambler]\nkey=0x1234\nmultiplier=40001\naddend=7\n", {0x1234, 40001, 7}},
      {"[Scrambler]\nKEY = 65535\n", {65535, 0x9E35, 0x3C6B}},
      {"[scrambler]\nkey=65536\nmultiplier=-1\naddend=12x\n", kBuiltInScramblerConstants},
      {"[other]\nkey=5\n", kBuiltInScramblerConstants},
  };
  // The second case expects names to match whatever their letter case, with blanks around '='
  // allowed. In the third, 65536 is above 16 bits, -1 has a sign and 12x has trailing text, so all
  // three stay built-in.
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(loadScramblerConstants(dir_), c.expected) << c.text;
  }
}

TEST(Scramble, OtherConstantsGiveOtherTextsAndStillRoundTrip) {
  const ScramblerConstants other{1, 3, 5};
  EXPECT_NE(scramble("Password1", other), scramble("Password1", kBuiltInScramblerConstants));
  EXPECT_EQ(unscramble(scramble("Password1", other), other), "Password1");
}

}  // namespace
}  // namespace vlt
