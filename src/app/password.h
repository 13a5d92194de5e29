// Password hashing for the accounts: bcrypt in the "$2a$" form at cost 10 (60-character
// modular-crypt text), through libxcrypt. Hashes written by other bcrypt implementations
// ("$2a$", "$2b$", "$2y$") verify, so a database restored from a backup keeps its passwords.
// Thread safe. The password is never logged or kept beyond the call.
#pragma once
#include <cstddef>
#include <string>

#include "core/result.h"

namespace hv {

// The longest password bcrypt reads; longer ones are refused rather than silently cut.
inline constexpr size_t kMaxPasswordBytes = 72;

// A new "$2a$10$…" hash with a fresh random salt. Fails (with a text meant for no one but the
// caller, never containing the password) for a password longer than 72 bytes, one containing a
// NUL byte, or when the library cannot hash.
Result<std::string> HashPassword(const std::string& password);

// True only when the password matches the stored bcrypt hash. A malformed or non-bcrypt hash,
// an over-long password or one containing a NUL byte never match. The comparison of the two
// hashes takes the same time wherever they differ.
bool VerifyPassword(const std::string& password, const std::string& storedHash);

}  // namespace hv
