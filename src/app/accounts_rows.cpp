/*
 * Holds the SQL for the users table, used by the account operations of App. Every function works
 * on the connection its caller passes in and opens no transaction itself, so callers can group
 * several calls into one. Lookups keep "no such row" (an empty optional) apart from a failed query
 * (an error). Inserts and updates of an account also tell a taken username apart from other
 * failures, through a flag.
 */
#include "app/accounts_rows.h"

#include "app/rows.h"

namespace hv {

namespace {

// Leaves out the password hash, so account lists and lookups by id never load it. The same layout
// builds the SELECT list and reads the rows.
const RowLayout<User> kUserColumns = {
    {"id", "id"}, {"username", "username"}, {"displayName", "display_name"}, {"role", "role"},
    {"createdAt", "created_at"},
};

// Adds the hash for findUser, whose result Login verifies the password against.
const RowLayout<StoredUser> kStoredUserColumns = {
    {"id", "id"},
    {"username", "username"},
    {"passwordHash", "password_hash"},
    {"displayName", "display_name"},
    {"role", "role"},
    {"createdAt", "created_at"},
};

// Sets the flag only when the statement fails, so callers must start it at false. On success the
// result is the number of rows touched, 0 when no row matched.
Result<int64_t> changed(Conn& c, Stmt& s, bool& duplicateName) {
    if (!s.run()) {
        duplicateName = s.isUniqueViolation();
        return Err(s.error());
    }
    return c.changes();
}

}  // namespace

int64_t countUsers(Conn& c) {
    auto n = c.queryInt("SELECT COUNT(1) FROM users");
    return n && *n ? **n : 0;
}

// A failed query counts as 0, which DeleteUser's "at most 1" test refuses just like the last
// administrator.
int64_t countAdmins(Conn& c) {
    auto n = c.queryInt("SELECT COUNT(1) FROM users WHERE role='admin'");
    return n && *n ? **n : 0;
}

Result<std::optional<StoredUser>> findUser(Conn& c, const std::string& username) {
    static const std::string sql = "SELECT " + kStoredUserColumns.select() + " FROM users WHERE username = ?";
    Stmt s = c.query(sql, username);
    return readFirst(s, kStoredUserColumns);
}

Result<std::optional<User>> userById(Conn& c, int64_t id) {
    static const std::string sql = "SELECT " + kUserColumns.select() + " FROM users WHERE id = ?";
    Stmt s = c.query(sql, id);
    return readFirst(s, kUserColumns);
}

Result<std::optional<std::string>> passwordHashOf(Conn& c, int64_t id) {
    return c.queryText("SELECT password_hash FROM users WHERE id = ?", id);
}

// Answers username first, role second. DeleteUser calls it in the same transaction as the count
// and the delete.
Result<std::optional<std::pair<std::string, std::string>>> nameAndRoleOf(Conn& c, int64_t id) {
    Stmt s = c.query("SELECT username, role FROM users WHERE id = ?", id);
    std::optional<std::pair<std::string, std::string>> out;
    if (s.step()) out.emplace(s.text(0), s.text(1));
    // A step without a row can mean no match or an error; this check separates them.
    if (!s.ok()) return Err(s.error());
    return out;
}

Result<std::vector<User>> listUsers(Conn& c) {
    static const std::string sql = "SELECT " + kUserColumns.select() + " FROM users ORDER BY id";
    Stmt s = c.query(sql);
    return readRows(s, kUserColumns);
}

Result<int64_t> insertUser(Conn& c, const std::string& username, const std::string& passwordHash,
                           const std::string& displayName, const std::string& role, const std::string& now,
                           bool& duplicateName) {
    Stmt s = c.query("INSERT INTO users(username, password_hash, display_name, role, created_at) VALUES(?,?,?,?,?)",
                     username, passwordHash, displayName, role, now);
    auto r = changed(c, s, duplicateName);
    if (!r) return r;
    // Replaces the row count with the new id, read before another insert on this connection, such
    // as an audit entry, can change it.
    return c.lastInsertId();
}

// An unknown id is no error but answers 0, which SaveUser reports as a missing account before it
// commits.
Result<int64_t> updateUser(Conn& c, int64_t id, const std::string& username, const std::string& displayName,
                           const std::string& role, bool& duplicateName) {
    Stmt s = c.query("UPDATE users SET username=?, display_name=?, role=? WHERE id=?", username, displayName, role, id);
    return changed(c, s, duplicateName);
}

Result<int64_t> setPasswordHash(Conn& c, int64_t id, const std::string& passwordHash) {
    return c.exec("UPDATE users SET password_hash = ? WHERE id = ?", passwordHash, id);
}

Result<int64_t> deleteUser(Conn& c, int64_t id) { return c.exec("DELETE FROM users WHERE id = ?", id); }

}  // namespace hv
