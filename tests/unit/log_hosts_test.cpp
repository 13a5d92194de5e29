// The operation log names the PC beside the operator: every row written carries this PC's host
// name, rows written before it was kept (and backups taken then) read none and answer as they
// always did, and the listings carry the name as it was at the moment of the write.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup_support.h"
#include "store/host_name.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Fixes this PC's name for one test.
class FixedHost {
public:
    explicit FixedHost(const std::string& name) { SetFixedHostName(name); }
    ~FixedHost() { SetFixedHostName(std::nullopt); }
    void set(const std::string& name) { SetFixedHostName(name); }
};

// content → hostName key of every listed row, newest first; "(none)" when the key is absent.
std::vector<std::pair<std::string, std::string>> hostsOf(const json& rows) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : rows)
        out.emplace_back(r["content"].get<std::string>(),
                         r.contains("hostName") ? r["hostName"].get<std::string>() : std::string("(none)"));
    return out;
}

using Hosts = std::vector<std::pair<std::string, std::string>>;

TEST(LogHosts, EveryWriteCarriesThePcItWasMadeAtAndOldRowsAnswerAsBefore) {
    FixedClock clock("2025-03-05 10:00:00");
    FixedHost host("前台电脑");
    TestApp t;
    t.signInAs("boss");
    // A row stored by a version that did not keep the host.
    t.exec("INSERT INTO logs(created_at, operator, action_type, content, result) "
           "VALUES('2025-03-01 09:00:00','boss','新增','旧记录','成功')");
    ASSERT_EQ(t.ok("SaveCustomer", json::array({{{"name", "甲"}}}))["ok"], true);
    host.set("workshop-pc");
    t->audit("导出", "车间导出");
    host.set("");
    t->audit("导出", "无名电脑");

    const Hosts want = {{"无名电脑", "(none)"}, {"车间导出", "workshop-pc"}, {"新增客户：甲", "前台电脑"},
                        {"旧记录", "(none)"}};
    EXPECT_EQ(hostsOf(t.ok("ListLogs", json::array({json::object()}))), want);
    EXPECT_EQ(hostsOf(t.ok("PageLogs", json::array({{{"offset", 0}, {"limit", 10}}}))["rows"]), want);
    EXPECT_EQ(t.text("SELECT host_name FROM logs WHERE content = '旧记录'"), "");

    // The row of old data keeps exactly the keys it always had.
    json old = t.ok("ListLogs", json::array({{{"keyword", "旧记录"}}}))[0];
    std::vector<std::string> keys;
    for (auto it = old.begin(); it != old.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdAt", "operator", "actionType", "content", "result"}));
}

TEST(LogHosts, ABackupFromBeforeTheHostRestoresWithNoneAndNewRowsCarryIt) {
    FixedClock clock("2025-03-05 10:00:00");
    FixedHost host("前台电脑");
    TestApp t;
    t.signInAs("boss");
    ASSERT_EQ(t.ok("SaveCustomer", json::array({{{"name", "甲"}}}))["ok"], true);
    fs::path backup = takeBackup(t);
    {
        auto d = Database::Open(backup.string());
        ASSERT_TRUE(d.has_value());
        auto c = (*d)->lock();
        ASSERT_TRUE(c.exec("ALTER TABLE logs DROP COLUMN host_name").has_value());
        ASSERT_TRUE(c.execScript("PRAGMA journal_mode=DELETE").has_value());
    }
    host.set("财务电脑");
    json r = restoreFrom(t, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    t.signInAs("boss2");
    const Hosts want = {{"新增客户：甲", "(none)"}};
    json rows = t.ok("ListLogs", json::array({{{"keyword", "客户"}}}));
    EXPECT_EQ(hostsOf(rows), want);
    // Only the restore's own row, written after it, names a PC.
    EXPECT_EQ(t.text("SELECT group_concat(action_type || '|' || host_name) FROM logs WHERE host_name <> ''"),
              "导入|财务电脑");
    ASSERT_EQ(t.ok("SaveCustomer", json::array({{{"name", "乙"}}}))["ok"], true);
    EXPECT_EQ(hostsOf(t.ok("ListLogs", json::array({{{"keyword", "新增客户：乙"}}}))),
              (Hosts{{"新增客户：乙", "财务电脑"}}));
}

}  // namespace
}  // namespace hv::test
