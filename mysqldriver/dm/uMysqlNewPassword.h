// The password scrambles of the MySQL protocol: the 4.1 answer, the pre-4.1 hash
// and scramble, and the second round of a 4.1.0 server. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kestrix::dm {

// SHA-1(S + SHA-1(SHA-1(P))) XOR SHA-1(P); 20 bytes (empty password: empty answer).
std::string scramble41(std::string_view password, std::string_view scramble20);

// Pre-4.1 hash: two 31-bit numbers; spaces and tabs are skipped.
std::pair<uint32_t, uint32_t> hashOldPassword(std::string_view password);

// Pre-4.1 scramble of the password against a message: as many bytes as the message
// (empty for an empty password), each in 64..95 before the final XOR.
std::string scrambleOld(std::string_view password, std::string_view message);

// Answer to a 4.1.0 server's 24-byte second-round request: always 20 bytes.
std::string answer410SecondRound(std::string_view password, std::string_view request24);

}  // namespace kestrix::dm
