// The whole program on a server: two Apps, one on a SQLite file and one on a server database,
// given the same calls through the registry as the page makes them, answer the same; and two
// seats on one server keep each other's saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "bridge/registry.h"
#include "pg_support.h"
#include "seat.h"
#include "store/clock.h"

namespace hv::pgtest {
namespace {

namespace fs = std::filesystem;

// Gives the runs separate data folders and one stopped clock, so the times written into records
// and logs can be compared text for text.
class ProgramOnBothEngines : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        fs::create_directories(dir_ + "/file");
        fs::create_directories(dir_ + "/server");
        SetFixedClock(ParseDateTime("2025-06-01 09:00:00"));
    }
    // The fixed clock outlives the fixture unless it is cleared, and would stamp the records of
    // later tests.
    void TearDown() override { SetFixedClock(std::nullopt); }
    void at(const char* now) { SetFixedClock(ParseDateTime(now)); }
    ScratchDir scratch_{"hvapp"};
    std::string dir_;
};

// A day at the shop, as the screens call it.
json aDayAtTheShop(Seat& s, std::function<void(const char*)> at) {
    // Each answer is kept under its own key for the comparison afterwards. The ids 1 and 2 used
    // below rely on an empty database and on the order of the saves here; a customer or order
    // inserted earlier would shift them.
    json out;
    out["admin"] = s.call("CreateAdmin", {"boss", "secret123", "老板"});
    out["login"] = s.call("Login", {"boss", "secret123"});
    // Records saved between two moves of the clock carry the same time, so a list sorted by time
    // alone would leave their order to the engine.
    at("2025-06-01 09:10:00");
    out["c1"] = s.call("SaveCustomer", {{{"name", "华联超市"}, {"category", "零售"}, {"creditLimit", 5000.555}}});
    out["c2"] = s.call("SaveCustomer", {{{"name", "abc 门头"}, {"category", "工程"}, {"contact", "Li"}}});
    out["m1"] = s.call("SaveMaterial", {{{"name", "不锈钢方管"}, {"category", "钢材"}, {"purchasePrice", 12.345}}});
    // 3 × 33.335 is 100.005, half a cent that has to round the same way on both engines; the test
    // expects 100.01.
    json line = {{"materialName", "不锈钢方管"}, {"qty", 3}, {"price", 33.335}};
    out["o1"] = s.call("SaveOrder", {{{"customerId", 1}, {"projectName", "门头招牌"}, {"bom", {line}}}});
    // 2.5 × 40 is 100, which the payment p2 covers in full, while order 1 stays partly paid. That
    // gives the settled filter further down one order to find and one to leave out.
    out["o2"] = s.call("SaveOrder", {{{"customerId", 2}, {"projectName", "灯箱"}, {"dueDate", "2025-06-03"},
                                      {"bom", {{{"materialName", "灯箱布"}, {"qty", 2.5}, {"price", 40}}}}}});
    at("2025-06-01 10:00:00");
    out["p1"] = s.call("SavePayment", {{{"orderId", 1}, {"amount", 50.005}, {"method", "微信"}}});
    out["p2"] = s.call("SavePayment", {{{"orderId", 2}, {"amount", 100}}});
    out["orderNo"] = s.call("GenerateOrderNo", json::array());
    out["order1"] = s.call("GetOrder", {1});
    out["orders"] = s.call("ListOrders", {{{"keyword", ""}, {"status", ""}}});
    // The customer is written "abc 门头". LIKE ignores ASCII case on SQLite but not on PostgreSQL,
    // so this search shows whether the server's statements make up for it.
    out["ordersAbc"] = s.call("ListOrders", {{{"keyword", "ABC"}, {"status", ""}}});
    out["pageOrders"] = s.call("PageOrders", {{{"offset", 0}, {"limit", 50}, {"withTotals", true}}});
    out["pageReceivables"] = s.call("PageReceivables", {{{"offset", 0}, {"limit", 50}, {"withTotals", true}}});
    out["pageReceivablesAbc"] =
        s.call("PageReceivables", {{{"keyword", "ABC"}, {"offset", 0}, {"limit", 1}, {"withTotals", true}}});
    out["pageReceivablesSettled"] =
        s.call("PageReceivables", {{{"status", "已结清"}, {"offset", 0}, {"limit", 50}, {"withTotals", true}}});
    out["customers"] = s.call("ListCustomers", {"", ""});
    out["pageCustomers"] = s.call("PageCustomers", {{{"offset", 0}, {"limit", 50}}});
    // One row from the second position: it matches only if both engines sort the two customers
    // alike.
    out["pageCustomersSecond"] = s.call("PageCustomers", {{{"offset", 1}, {"limit", 1}, {"withTotals", true}}});
    out["pageCustomersKeyword"] =
        s.call("PageCustomers", {{{"keyword", "ABC"}, {"offset", 0}, {"limit", 5}, {"withTotals", true}}});
    out["payments"] = s.call("ListPayments", {"", "2025-06"});
    out["receivables"] = s.call("ListReceivables", {{{"keyword", ""}, {"status", ""}}});
    out["dashboard"] = s.call("GetDashboard", json::array());
    out["finance"] = s.call("GetFinanceOverview", {"2025-06"});
    out["options"] = s.call("GetOrderOptions", json::array());
    out["materials"] = s.call("ListMaterials", {"", ""});
    out["deleteOrder"] = s.call("DeleteOrder", {2});
    out["afterDelete"] = s.call("ListOrders", {{{"keyword", ""}, {"status", ""}}});
    // Asked last, so that the log covers the calls before it, the deletion included.
    out["logs"] = s.call("ListLogs", {{{"limit", 100}}});
    return out;
}

TEST_F(ProgramOnBothEngines, ADayAtTheShopAnswersAlike) {
    // Each seat lives in a block of its own, so the one on the file is gone before the one on the
    // server starts.
    json onFile, onServer;
    {
        Seat file(dir_ + "/file", "");
        onFile = aDayAtTheShop(file, [&](const char* t) { at(t); });
    }
    // The first run left the clock at 10:00; without this the server's first records would be
    // stamped an hour later than the file's.
    SetFixedClock(ParseDateTime("2025-06-01 09:00:00"));
    {
        Seat server(dir_ + "/server", freshDatabase());
        onServer = aDayAtTheShop(server, [&](const char* t) { at(t); });
    }
    // Compared key by key so that a failure names the call. The dumps are stricter than comparing
    // the JSON values, where 5 equals 5.0.
    for (auto it = onFile.begin(); it != onFile.end(); ++it)
        EXPECT_EQ(it.value().dump(1), onServer[it.key()].dump(1)) << it.key();
    EXPECT_EQ(onFile["o1"]["ok"], true);
    EXPECT_EQ(onFile["order1"]["order"]["quoteAmount"], 100.01);
    // Two equal failures would pass the comparison above, so the file's answers are also searched
    // for errors; the server's are equal to them by then.
    for (auto it = onFile.begin(); it != onFile.end(); ++it)
        EXPECT_FALSE(it.value().is_object() && it.value().contains("error")) << it.key() << ": " << it.value().dump();
}

// Both seats get the same connection string but different data folders, like two PCs. The
// administrator is created through one seat and logs in on both, so the second login already
// depends on a record the first seat saved.
TEST_F(ProgramOnBothEngines, TwoSeatsOnOneServerKeepEachOthersSaves) {
    const std::string where = freshDatabase();
    Seat a(dir_ + "/file", where), b(dir_ + "/server", where);
    ASSERT_EQ(a.call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
    ASSERT_EQ(a.call("Login", {"boss", "secret123"})["ok"], true);
    ASSERT_EQ(b.call("Login", {"boss", "secret123"})["ok"], true);
    ASSERT_EQ(a.call("SaveCustomer", {{{"name", "华联超市"}}})["ok"], true);

    // New orders from both at once: distinct numbers, none lost.
    constexpr int kEach = 10;
    auto many = [&](Seat& s) {
        // Answers are not checked inside the threads; a refused or lost save shows in the count of
        // 20 afterwards. Each thread uses its own seat.
        for (int i = 0; i < kEach; ++i) s.call("SaveOrder", {{{"customerId", 1}, {"projectName", "p"}}});
    };
    std::thread ta(many, std::ref(a)), tb(many, std::ref(b));
    ta.join();
    tb.join();
    json orders = a.call("ListOrders", {{{"keyword", ""}, {"status", ""}}});
    ASSERT_EQ(orders.size(), 2u * kEach) << orders.dump();
    std::set<std::string> numbers;
    for (const auto& o : orders) numbers.insert(o["orderNo"].get<std::string>());
    // A set drops duplicates, so two orders given the same number would leave fewer than 20.
    EXPECT_EQ(numbers.size(), 2u * kEach);

    // Both seats pay each order half of its quote at the same moment: each order ends settled.
    constexpr int kPaid = 10;
    std::vector<int64_t> paidOrders;
    for (int i = 0; i < kPaid; ++i) {
        json line = {{"materialName", "铝板"}, {"qty", 1}, {"price", 100}};
        paidOrders.push_back(a.call("SaveOrder", {{{"customerId", 1}, {"projectName", "q"}, {"bom", {line}}}})["id"]);
    }
    auto payHalf = [&](Seat& s) {
        // Both threads walk the ids in the same order, which makes them likely to meet on the same
        // order. Its quote is 100 and each pays 50, so a status worked out from a sum that misses
        // the other seat's payment would not be settled.
        for (int64_t id : paidOrders) s.call("SavePayment", {{{"orderId", id}, {"amount", 50}}});
    };
    std::thread pa(payHalf, std::ref(a)), pb(payHalf, std::ref(b));
    pa.join();
    pb.join();
    for (int64_t id : paidOrders) {
        json d = a.call("GetOrder", {id});
        EXPECT_EQ(d["payments"].size(), 2u);
        EXPECT_EQ(d["order"]["status"], "已结清") << id;
    }

    // The same customer opened on both: the later save is refused.
    json mine = a.call("GetCustomer", {1}), theirs = b.call("GetCustomer", {1});
    mine["baseUpdatedAt"] = mine["updatedAt"];
    theirs["baseUpdatedAt"] = theirs["updatedAt"];
    // The clock has to move before the first save: at a standstill the new updatedAt would equal
    // the old one, and the later save would not look stale.
    at("2025-06-01 09:30:00");
    theirs["remark"] = "乙";
    EXPECT_EQ(b.call("SaveCustomer", {theirs})["ok"], true);
    mine["remark"] = "甲";
    EXPECT_EQ(a.call("SaveCustomer", {mine})["message"], "该记录已被他人修改，请刷新后再编辑");
    // The refused save must leave nothing behind: the other seat's remark still stands.
    EXPECT_EQ(a.call("GetCustomer", {1})["remark"], "乙");
}

}  // namespace
}  // namespace hv::pgtest
