// The credential scrambler: the system's own reversible transformation that keeps
// passwords, saved flowcharts and the e-mail instance tag in a printable form. It hides
// text from casual reading and nothing more. Pure functions; any thread.
//
// The key, multiplier and addend are built in and may be overridden for a whole machine
// by the file `vlt-scrambler.ini` in the configuration directory (the directory of
// vlt.ini), section [scrambler], keys `key`, `multiplier`, `addend`, each a number from 0
// to 65535 in decimal or 0x-hex. The engine, the agent and the administrator all read
// that file, so they agree; an entry that is missing or not such a number keeps its
// built-in value. The alphabet is fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlt {

struct ScramblerConstants {
  uint16_t key = 0;
  uint16_t multiplier = 0;
  uint16_t addend = 0;
  bool operator==(const ScramblerConstants&) const = default;
};

inline constexpr ScramblerConstants kBuiltInScramblerConstants{0x7A51, 0x9E35, 0x3C6B};

// 64 distinct printable characters; none is a blank, ":", ";", "=", "\" or a double quote.
inline constexpr std::string_view kScramblerAlphabet =
    "F2YP7fL9TmwjnoOKJMzbQcvZpqXi5urV_asIERCgy3GtAD01UN-BH6dxle8h4SWk";

inline constexpr const char* kScramblerFileName = "vlt-scrambler.ini";

// Bytes to printable text: four characters per three bytes, two or three for a last
// group of one or two bytes. The same text always gives the same result.
std::string scramble(std::string_view text);
std::string scramble(std::string_view text, const ScramblerConstants& constants);

// Printable text back to bytes. Never fails: a character outside the alphabet counts as
// position 0, and a last group of a single character gives no byte.
std::string unscramble(std::string_view text);
std::string unscramble(std::string_view text, const ScramblerConstants& constants);

// The constants of this machine: the built-in ones with the overrides of
// `<configDir>/vlt-scrambler.ini`. Read once, at the first call.
const ScramblerConstants& machineScramblerConstants();

// The built-in constants with the overrides found in `configDir`'s scrambler file.
ScramblerConstants loadScramblerConstants(const std::string& configDir);

}  // namespace vlt
