// User passwords as WF_USER.PASSWORD keeps them: a salted PBKDF2-HMAC-SHA256 hash
// "$pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". A stored value without that
// prefix is the older scrambled form, still accepted at sign-on and then replaced.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vlt::admin {

inline constexpr std::string_view kPasswordHashPrefix = "$pbkdf2-sha256$";
inline constexpr int kPasswordIterations = 600000;

// A new hash of `password` with a fresh random salt; "" if the random source or the
// hash fails (callers then refuse to store it).
std::string hashPassword(std::string_view password, int iterations = kPasswordIterations);

enum class PasswordCheck { Wrong, Right, RightOldForm };

// Checks a typed password against the stored value: a hash is recomputed with its own
// salt and count (a malformed hash never matches); any other value is the scrambled
// form and is compared with the typed password scrambled.
PasswordCheck checkPassword(std::string_view typed, std::string_view stored);

bool isPasswordHash(std::string_view stored);

}  // namespace vlt::admin
