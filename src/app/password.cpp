/*
 * Hashing and checking take the same path: refuse unusable input, run crypt_rn in a temporary work
 * area, then refuse a failed result. Checking hashes the candidate again under the stored hash's
 * own settings and compares the two texts. No state is shared between calls.
 */
#include "app/password.h"

#include <crypt.h>
#include <string.h>

#include <memory>

namespace hv {

namespace {

// bcrypt's text: "$2?$", two cost digits, "$", 53 characters of salt and digest.
constexpr size_t kBcryptLength = 60;

// libxcrypt's work area is 32 KiB: kept off the stack and wiped afterwards, since it holds
// the passphrase while hashing.
struct CryptArea {
    CryptArea() : data(std::make_unique<crypt_data>()) { memset(data.get(), 0, sizeof(crypt_data)); }
    // A plain memset just before the memory is freed could be optimized away; explicit_bzero is
    // not.
    ~CryptArea() { explicit_bzero(data.get(), sizeof(crypt_data)); }
    std::unique_ptr<crypt_data> data;
};

// The library reads a C string, so "abc\0x" would otherwise hash the same as "abc".
bool usable(const std::string& password) {
    return password.size() <= kMaxPasswordBytes && password.find('\0') == std::string::npos;
}

// The length test comes first, keeping every index below in range.
bool looksLikeBcrypt(const std::string& h) {
    if (h.size() != kBcryptLength) return false;
    if (h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$') return false;
    if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') return false;
    return h[4] >= '0' && h[4] <= '9' && h[5] >= '0' && h[5] <= '9';
}

bool sameText(const char* a, const std::string& b) {
    size_t n = strlen(a);
    if (n != b.size()) return false;
    unsigned char diff = 0;
    // Differences accumulate without an early exit.
    for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

Result<std::string> HashPassword(const std::string& password) {
    if (!usable(password)) return Err("password not hashable");
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes make the library draw the salt itself; cost 10 means 2^10 = 1024 rounds.
    if (!crypt_gensalt_rn("$2a$", 10, nullptr, 0, salt, sizeof salt)) return Err("salt generation failed");
    CryptArea area;
    const char* out = crypt_rn(password.c_str(), salt, area.data.get(), sizeof(crypt_data));
    if (!out || out[0] == '*') return Err("hashing failed");
    // The result lies inside the work area, so it is copied before that is wiped.
    std::string hash(out);
    if (!looksLikeBcrypt(hash)) return Err("hashing failed");
    return hash;
}

bool VerifyPassword(const std::string& password, const std::string& storedHash) {
    if (!usable(password) || !looksLikeBcrypt(storedHash)) return false;
    CryptArea area;
    const char* out = crypt_rn(password.c_str(), storedHash.c_str(), area.data.get(), sizeof(crypt_data));
    if (!out || out[0] == '*') return false;
    return sameText(out, storedHash);
}

}  // namespace hv
