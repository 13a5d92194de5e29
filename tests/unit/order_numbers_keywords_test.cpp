// Order numbers handed out while many saves run at once, and keywords too long to search with.
#include <set>
#include <thread>

#include "test_support.h"

namespace hv::test {
namespace {

// Checks two limits of the registry under strain: order numbers handed out while eight threads
// save at once, and keywords too long for a search. The first test counts the stored numbers after
// all threads have joined; the second sends the same overlong keyword to listings and exports,
// which report the refusal in different ways.
TEST(OrderNumbers, ParallelSavesWithoutANumberEachGetTheirOwn) {
    FixedClock clock("2025-05-06 10:00:00");
    TestApp t;
    t.signInAs("boss");
    t.exec("INSERT INTO customers(id, name, created_at, updated_at) VALUES(1, '客户', '', '')");
    // 8 × 25 = 200 saves stay within three digits, so the padded numbers also compare correctly as
    // text.
    constexpr int kThreads = 8, kEach = 25;
    // Sized before the threads start: each thread appends only to its own list, so no lock is
    // needed.
    std::vector<std::vector<json>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k)
                answers[i].push_back(t.ok("SaveOrder", {{{"customerId", 1}, {"projectName", "并发"}, {"orderNo", ""}}}));
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& list : answers)
        for (const auto& r : list) EXPECT_EQ(r["message"], "订单已保存") << r.dump();
    EXPECT_EQ(t.count("SELECT COUNT(DISTINCT order_no) FROM orders WHERE order_no LIKE 'AD20250506%'"), kThreads * kEach);
    // 200 different numbers with 200 as the highest also means that none was skipped.
    EXPECT_EQ(t.text("SELECT MAX(order_no) FROM orders"), "AD20250506200");
}

TEST(Keywords, EveryKeywordSearchRefusesOneLongerThanAPersonTypes) {
    TestApp t;
    t.signInAs("boss");
    const std::string message = "搜索关键词过长，最多 200 个字";
    // Repeats whole characters, not bytes: 字 takes three bytes in UTF-8, so 201 of them are 603
    // bytes but only one character over the limit.
    auto repeated = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    // Beyond SQLite's own pattern limit, and just beyond ours.
    for (const std::string& keyword : {std::string(50001, 'x'), repeated("字", 201)}) {
        struct Case {
            const char* op;
            json args;
        };
        // The keyword's place differs: ListExpenses takes it second, and ListLogs limits the
        // operator field as well as the keyword.
        const Case cases[] = {
            {"ListCustomers", {keyword, ""}},
            {"ListMaterials", {keyword, ""}},
            {"ListOrders", {{{"keyword", keyword}}}},
            {"ListReceivables", {{{"keyword", keyword}}}},
            {"ListPayments", {keyword, ""}},
            {"ListExpenses", {"", keyword}},
            {"ListLogs", {{{"keyword", keyword}}}},
            {"ListLogs", {{{"operator", keyword}}}},
        };
        for (const auto& c : cases) {
            auto r = t.call(c.op, c.args);
            EXPECT_FALSE(r.ok) << c.op;
            EXPECT_EQ(r.error, message) << c.op;
        }
        // Exports answer with ok false and a message that ends in the reason, where the listings
        // fail the call. A path is ready for the dialog, so a missing file shows that nothing was
        // written.
        for (const auto& [op, args] : std::vector<std::pair<const char*, json>>{
                 {"ExportCustomers", {keyword, ""}},
                 {"ExportOrders", {{{"keyword", keyword}}}},
                 {"ExportReceivables", {0, keyword}}}) {
            const fs::path target = t.dir().path() / "export.xlsx";
            t.shell().answerPath(target.string());
            auto r = t.ok(op, args);
            EXPECT_EQ(r["ok"], false) << op;
            EXPECT_TRUE(r["message"].get<std::string>().ends_with(message)) << op << ": " << r.dump();
            EXPECT_FALSE(fs::exists(target)) << op;
        }
    }

    // Two hundred characters, with blanks around them, still search.
    const std::string longest = repeated("字", 200);
    EXPECT_TRUE(t.call("ListCustomers", {"  " + longest + "  ", ""}).ok);
    EXPECT_TRUE(t.call("ListOrders", {{{"keyword", longest}}}).ok);
}

}  // namespace
}  // namespace hv::test
