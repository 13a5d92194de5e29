// Helpers shared by the backup and restore tests: whole-table dumps to compare the live data
// before and after, small file fixtures, and the two operations driven through their dialogs.
#pragma once
#include <fstream>
#include <set>
#include <string>

#include "test_support.h"

namespace hv::test {

inline constexpr const char* kNotABackup = "所选文件不是有效的备份文件";

// Every row of the tables a restore could disturb, as one text.
inline std::string dump(Conn& c) {
    std::string out;
    for (const char* table : {"users", "customers", "materials", "settings", "logs"}) {
        out += std::string("[") + table + "]\n";
        Stmt s = c.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (s.step()) {
            for (int i = 0; i < s.columns(); ++i) out += s.text(i) + "|";
            out += "\n";
        }
        if (!s.ok()) out += "error: " + s.error() + "\n";
    }
    return out;
}
inline std::string dump(TestApp& t) {
    auto c = t->db()->lock();
    return dump(c);
}

inline std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::string readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Builds a separate SQLite file with the given statements (a foreign or older database).
inline void makeDatabase(const fs::path& p, const std::string& sql) {
    auto d = Database::Open(p.string());
    ASSERT_TRUE(d.has_value()) << d.error();
    auto c = (*d)->lock();
    ASSERT_TRUE(c.execScript(sql).has_value()) << sql;
    ASSERT_TRUE(c.execScript("PRAGMA journal_mode=DELETE").has_value());
}

inline void addCustomers(TestApp& t, int n, const std::string& prefix) {
    auto c = t->db()->lock();
    Transaction tx(c);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(c.exec("INSERT INTO customers(name, remark, created_at, updated_at) VALUES(?, ?, ?, ?)",
                           prefix + std::to_string(i), std::string(120, 'r'), Now(), Now())
                        .has_value());
    ASSERT_TRUE(tx.commit().has_value());
}

// Takes a backup through the operation and answers its path.
inline fs::path takeBackup(TestApp& t, const std::string& name = "backup.db") {
    fs::path target = t.dir().path() / name;
    t.shell().answerPath(target.string());
    auto r = t.ok("BackupDatabase");
    EXPECT_EQ(r["ok"], true) << r.dump();
    return target;
}

inline json restoreFrom(TestApp& t, const fs::path& file) {
    t.shell().answerPath(file.string());
    return t.ok("RestoreDatabase");
}

}  // namespace hv::test
