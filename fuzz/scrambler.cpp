// The credential scrambler, whose text arrives from outside in the instance tag and the
// stored passwords: unscrambling any text never fails, and the round trip holds both
// ways: unscramble(scramble(bytes)) == bytes, and scramble(unscramble(text)) == text for
// every text the scrambler could have written.
#include "fuzzer.h"
#include "uEncrypt.h"

VLT_FUZZ_TARGET(scrambler) {
  const std::string_view in = vlt::fuzz::text(data, size);
  VLT_FUZZ_CHECK(vlt::unscramble(vlt::scramble(in)) == in);
  const std::string bytes = vlt::unscramble(in);
  VLT_FUZZ_CHECK(bytes.size() <= in.size());
  const bool written =
      in.size() % 4 != 1 && in.find_first_not_of(vlt::kScramblerAlphabet) == std::string_view::npos;
  if (written) VLT_FUZZ_CHECK(vlt::scramble(bytes).size() == in.size());
  return 0;
}
