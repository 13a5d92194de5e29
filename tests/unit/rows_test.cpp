// Reading rows by field name, writing them from one column table, and the statement wrapper's
// error codes, reset and nested-lock guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/rows.h"
#include "store/database.h"

namespace hv::test {
namespace {

std::shared_ptr<Database> memoryDb() {
    auto d = Database::Open(":memory:");
    EXPECT_TRUE(d.has_value());
    auto c = (*d)->lock();
    EXPECT_TRUE(c.execScript("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, role TEXT, at TEXT)").has_value());
    return *d;
}

// The columns name their fields, so a SELECT in another order than the record's fills each field
// from its own column, and a field without a column keeps its default.
TEST(Rows, ColumnsFillTheFieldsTheyNameWhateverTheOrder) {
    auto d = memoryDb();
    auto c = d->lock();
    ASSERT_TRUE(c.exec("INSERT INTO t(id, name, role, at) VALUES(7, 'ann', 'admin', '2025-01-02')").has_value());
    const RowLayout<User> layout = {{"createdAt", "at"}, {"role", "role"}, {"username", "name"}, {"id", "id"}};
    EXPECT_EQ(layout.select("t."), "t.at, t.role, t.name, t.id");
    Stmt s = c.query("SELECT " + layout.select() + " FROM t");
    auto rows = readRows(s, layout);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    const User& u = rows->front();
    EXPECT_EQ(u.id, 7);
    EXPECT_EQ(u.username, "ann");
    EXPECT_EQ(u.role, "admin");
    EXPECT_EQ(u.createdAt, "2025-01-02");
    EXPECT_EQ(u.displayName, "");
}

TEST(Rows, AStatementWithFewerColumnsThanTheLayoutIsAnError) {
    auto d = memoryDb();
    auto c = d->lock();
    const RowLayout<User> layout = {{"id", "id"}, {"username", "name"}};
    Stmt s = c.query("SELECT id FROM t");
    auto rows = readRows(s, layout);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error(), "内部错误：查询列数与记录字段不符");
}

TEST(RowsDeathTest, AColumnNamingNoFieldStopsTheProgram) {
    EXPECT_DEATH((RowLayout<User>{{"nickname", "name"}}), "nickname");
}

struct UserSave {
    const User& in;
    std::string now;
};
constexpr WriteColumn<UserSave> kUserWrites[] = {
    {"name", [](const UserSave& s) -> BoundValue { return s.in.username; }},
    {"role", [](const UserSave& s) -> BoundValue { return s.in.role; }},
    {"at", [](const UserSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
};

// One table gives both texts: the insert writes every column, the update leaves the insert-only ones.
TEST(Rows, OneWriteTableGivesTheInsertAndTheUpdate) {
    const TableWrites<UserSave> table("t", kUserWrites);
    EXPECT_EQ(insertSql<UserSave>("t", kUserWrites), "INSERT INTO t(name, role, at) VALUES(?,?,?)");
    EXPECT_EQ(updateSql<UserSave>("t", kUserWrites), "UPDATE t SET name=?, role=? WHERE id=?");

    auto d = memoryDb();
    auto c = d->lock();
    User u{0, "bob", "", "user", ""};
    auto id = table.insert(c, UserSave{u, "2025-03-04"});
    ASSERT_TRUE(id.has_value());
    u.role = "admin";
    auto changed = table.update(c, UserSave{u, "2099-01-01"}, *id);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(c.queryText("SELECT role || '/' || at FROM t WHERE id = ?", *id).value(), "admin/2025-03-04");
    EXPECT_EQ(table.update(c, UserSave{u, ""}, *id + 100).value(), 0);
}

// A uniqueness failure is told by SQLite's code; other failures are not taken for one.
TEST(Stmt, UniquenessIsToldByTheCode) {
    auto d = memoryDb();
    auto c = d->lock();
    ASSERT_TRUE(c.exec("INSERT INTO t(id, name) VALUES(1, 'a')").has_value());
    struct Case {
        const char* sql;
        bool unique;
    };
    for (const Case& k : {Case{"INSERT INTO t(id, name) VALUES(2, 'a')", true},
                          Case{"INSERT INTO t(id, name) VALUES(1, 'b')", true},
                          Case{"INSERT INTO t(id, name) VALUES('x', 'c')", false},
                          Case{"INSERT INTO nowhere VALUES(1)", false}}) {
        Stmt s = c.query(k.sql);
        EXPECT_FALSE(s.run()) << k.sql;
        EXPECT_NE(s.code(), 0) << k.sql;
        EXPECT_EQ(s.isUniqueViolation(), k.unique) << k.sql << ": " << s.error();
    }
}

// The bill's statement is prepared once and run per line: reset lets it run again, and texts
// bound without a copy are read as they were when it ran.
TEST(Stmt, ResetRunsThePreparedStatementAgain) {
    auto d = memoryDb();
    auto c = d->lock();
    Stmt s = c.query("INSERT INTO t(name, role) VALUES(?, ?)");
    const std::vector<std::pair<std::string, std::string>> lines = {{"甲", "一"}, {"乙", "二"}, {"丙", "三"}};
    for (const auto& [name, role] : lines) {
        s.reset().bindAllRef(name, role);
        ASSERT_TRUE(s.run()) << s.error();
    }
    EXPECT_EQ(c.queryText("SELECT group_concat(name || role, ',') FROM t").value(), "甲一,乙二,丙三");
}

TEST(DatabaseDeathTest, ANestedLockOnOneThreadStopsTheProgram) {
    auto d = memoryDb();
    EXPECT_DEATH(
        {
            auto outer = d->lock();
            auto inner = d->lock();
        },
        "重复锁定");
}

}  // namespace
}  // namespace hv::test
