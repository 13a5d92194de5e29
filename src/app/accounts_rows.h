// The accounts' rows on a held connection. REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// A failed count reads as no account, as on a first run.
int64_t countUsers(Conn& c);
int64_t countAdmins(Conn& c);

// An account as stored: the public fields and the password hash.
struct StoredUser {
    int64_t id = 0;
    std::string username, passwordHash, displayName, role, createdAt;
    User user() const { return User{id, username, displayName, role, createdAt}; }
};

// The account of that user name; nullopt when there is none.
Result<std::optional<StoredUser>> findUser(Conn& c, const std::string& username);
// The account's password hash, or its user name and role; nullopt when there is no such account.
Result<std::optional<User>> userById(Conn& c, int64_t id);
Result<std::optional<std::string>> passwordHashOf(Conn& c, int64_t id);
Result<std::optional<std::pair<std::string, std::string>>> nameAndRoleOf(Conn& c, int64_t id);
Result<std::vector<User>> listUsers(Conn& c);

// A write that breaks the uniqueness of user names sets `duplicateName` beside the error.
Result<int64_t> insertUser(Conn& c, const std::string& username, const std::string& passwordHash,
                           const std::string& displayName, const std::string& role, const std::string& now,
                           bool& duplicateName);
// The number of rows changed: 0 when there is no such account.
Result<int64_t> updateUser(Conn& c, int64_t id, const std::string& username, const std::string& displayName,
                           const std::string& role, bool& duplicateName);
Result<int64_t> setPasswordHash(Conn& c, int64_t id, const std::string& passwordHash);
Result<int64_t> deleteUser(Conn& c, int64_t id);

}  // namespace hv

HV_RECORD(hv::StoredUser, id, username, passwordHash, displayName, role, createdAt)
