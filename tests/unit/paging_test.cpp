// Paged lists and type-ahead searches through the registry: every page is exactly the slice of
// the full listing at its offset, with the count of the whole filtered listing and its money
// totals added from the rows' own (rounded) figures and rounded once; limits are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/money.h"
#include "test_support.h"

namespace hv::test {
namespace {

// 600 customers (more than the listing searches one by one), 2,000 orders over them (a few for
// customer ids that do not exist), 3,000 payments (a few for orders that do not exist), with
// stored amounts that are not whole cents, so a total of unrounded figures comes out different.
class Paging : public ::testing::Test {
protected:
    // Seeds with direct SQL instead of the save operations, so the rows can hold unrounded amounts
    // and ids that point nowhere. The session is an ordinary user's; tests that need another role
    // sign in again.
    Paging() : clock("2025-03-05 10:00:00") {
        t.signInAs("clerk", "user");
        // The recursive query counts i from 1 to 600 and derives each column from it. Row 12, for
        // example, becomes 客户12 with 联系人5, phone 13812 and category 零售, so a keyword picks out a
        // predictable group.
        t.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
            "INSERT INTO customers(name, contact, phone, category, created_at, updated_at) "
            "SELECT '客户' || i, '联系人' || (i % 7), '138' || i, "
            "CASE i % 3 WHEN 0 THEN '零售' WHEN 1 THEN '企业' ELSE '代理' END, '2025-01-01 00:00:00', "
            "'2025-01-01 00:00:00' FROM n");
        // i % 640 gives customer ids 0 to 639, so 0 and 601 to 639 point at no customer. Order 1
        // is quoted 37 / 3.0 + 0.004 = 12.3373..., shown as 12.34: three such rows total 37.02
        // from their rounded figures, but 37.01 from the stored ones.
        t.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO orders(order_no, order_date, customer_id, project_name, quote_amount, status, created_at, "
            "updated_at) SELECT 'AD20250101' || printf('%04d', i), '2025-01-01', i % 640, "
            "CASE i % 4 WHEN 0 THEN '门头招牌' WHEN 1 THEN '灯箱' WHEN 2 THEN '发光字' ELSE '展板' END, "
            "(i * 37 % 1000) / 3.0 + 0.004, "
            "CASE i % 5 WHEN 0 THEN '已结清' WHEN 1 THEN '部分回款' WHEN 2 THEN '已开票未回款' ELSE '未结款' END, "
            "'2025-01-01 00:00:00', '2025-01-01 00:00:00' FROM n");
        // i % 2030 + 1 gives order ids 1 to 2030, of which 2001 to 2030 belong to no order. The
        // ids start over after 2,030 payments, so orders 2 to 971 get two. The pay dates spread
        // 1,000 payments over each of January, February and March.
        t.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO payments(order_id, amount, pay_date, created_at) "
            "SELECT i % 2030 + 1, (i * 53 % 400) / 7.0, "
            "'2025-0' || (i % 3 + 1) || '-1' || (i % 10), '2025-01-01 00:00:00' FROM n");
    }

    // Pages through `pageOp` across the table of slices and compares each with `listOp`'s answer.
    void expectSlices(const std::string& listOp, const json& listArgs, const std::string& pageOp, json query,
                      const std::vector<const char*>& sumKeys) {
        // The full listing is read once and serves as the reference for every slice, so nothing
        // may change the matching rows while the pages are read.
        const json list = t.ok(listOp, listArgs);
        ASSERT_TRUE(list.is_array());
        // Kept signed because n - 1 and n - 3 below must be able to go negative for a short
        // listing instead of wrapping round.
        const int64_t n = static_cast<int64_t>(list.size());
        struct Slice {
            int64_t offset, limit;
        };
        // Covers the first row, a page off any round boundary, the largest limit of 500, a page
        // running over the end, one ending exactly on the last row, and offsets at and beyond the
        // end. With n = 2000, {n - 1, 10} must answer one row and {n, 50} none.
        const std::vector<Slice> slices = {{0, 1}, {0, 100}, {7, 13}, {n / 2, 500}, {n - 1, 10}, {n - 3, 3},
                                           {n, 50},  {n + 20, 5}};
        for (const Slice& s : slices) {
            // A listing of fewer than three rows makes n - 3 negative, and an empty one n - 1 as
            // well. Negative offsets are refused by the operation, so those slices are skipped;
            // the others still run and expect no rows.
            if (s.offset < 0) continue;
            // query was passed by value, so the caller's filter does not pick up the offset and
            // limit.
            query["offset"] = s.offset;
            query["limit"] = s.limit;
            const json page = t.ok(pageOp, json::array({query}));
            const std::string where = pageOp + " " + query.dump();
            json expected = json::array();
            // The upper bound is cut to n, so an offset at or past the end leaves expected as an
            // empty array. The comparison that follows is of whole arrays, so row order counts
            // too.
            for (int64_t i = s.offset; i < std::min(n, s.offset + s.limit); ++i) expected.push_back(list[i]);
            EXPECT_EQ(page["rows"], expected) << where;
            // The count is that of the whole filtered listing, even when the page itself is empty.
            EXPECT_EQ(page["total"].get<int64_t>(), n) << where;
            // Without the totals, the same rows.
            json rowsOnly = query;
            // Only the rows are compared here; what the answer holds for the count and sums
            // without totals is left open.
            rowsOnly["withTotals"] = false;
            EXPECT_EQ(t.ok(pageOp, json::array({rowsOnly}))["rows"], expected) << where << " without totals";
            for (const char* key : sumKeys) {
                double sum = 0;
                // Adds over the full listing and not over the page, so each slice of one filter
                // must report the same sums. Rounding happens once, after the loop, and the result
                // must be equal to the last bit.
                for (const auto& row : list) sum += row[key].get<double>();
                EXPECT_EQ(page["sums"][key].get<double>(), RoundMoney(sum)) << where << " " << key;
            }
        }
    }

    // Declared before t, so the clock is fixed before the app is built and outlives it.
    FixedClock clock;
    TestApp t;
};

TEST_F(Paging, OrderPagesAreSlicesOfTheListing) {
    // Customer 17 has four seeded orders (17, 657, 1297 and 1937) and customer 639 has three, so
    // their pages also test listings shorter than most slices. AD202501010 begins the 999 order
    // numbers ending in 0001 to 0999.
    const std::vector<json> filters = {
        json::object(),
        {{"status", "全部"}},
        {{"status", "部分回款"}},
        {{"keyword", " 灯箱 "}},
        {{"keyword", "客户12"}},
        {{"keyword", "AD202501010"}, {"status", "未结款"}},
        {{"customerId", 17}},
        {{"customerId", 639}},  // orders of a customer that does not exist
        {{"keyword", "无此订单"}},
    };
    for (const json& f : filters) {
        // Starts from a filter with every field present and lets each case overwrite some of them,
        // so the listing and the page receive the same fields.
        json filter = {{"keyword", ""}, {"status", ""}, {"customerId", 0}};
        filter.update(f);
        expectSlices("ListOrders", json::array({filter}), "PageOrders", filter,
                     {"quoteAmount", "paidAmount", "dueAmount"});
    }
}

TEST_F(Paging, ReceivablePagesAreSlicesOfTheReceivables) {
    // Crosses each status with each keyword, since the two conditions must narrow the rows, the
    // count and the sums together.
    for (const char* status : {"", "全部", "已结清", "未结款", "部分回款", "已开票未回款"}) {
        for (const char* keyword : {"", "发光字", "无此订单"}) {
            json filter = {{"keyword", keyword}, {"status", status}, {"customerId", 0}};
            expectSlices("ListReceivables", json::array({filter}), "PageReceivables", filter,
                         {"quoteAmount", "paidAmount", "dueAmount"});
        }
    }
    // A customer's receivables, as the statement of one customer reads them.
    json filter = {{"keyword", ""}, {"status", ""}, {"customerId", 33}};
    expectSlices("ListReceivables", json::array({filter}), "PageReceivables", filter,
                 {"quoteAmount", "paidAmount", "dueAmount"});
}

// The dashboard and the paged receivables must choose the same orders for reminders. The fixed
// date is 2025-03-05, so the due dates 2025-03-12 and 2025-03-13 lie 7 and 8 days ahead, on either
// side of the first setting tried. The slashed and empty dates check that both treat irregular
// values alike.
TEST_F(Paging, TheRemindedReceivablesAreTheDashboardsReminders) {
    t.exec(
        "UPDATE orders SET due_date = CASE id % 6 WHEN 0 THEN '2025-03-01' WHEN 1 THEN '2025-03-12' WHEN 2 THEN "
        "'2025-03-13' WHEN 3 THEN '2024/03/01' WHEN 4 THEN '2024-12-31' ELSE '' END");
    for (int days : {7, 0, -3}) {
        // An upsert, because the key already exists from the second round on.
        t.exec("INSERT INTO settings(key, value) VALUES('reminder_days', '" + std::to_string(days) +
               "') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        const json dash = t.ok("GetDashboard");
        std::vector<int64_t> reminded;
        for (const auto& r : dash["reminders"]) reminded.push_back(r["orderId"].get<int64_t>());
        // Sorted by id descending to match the order in which the pages are expected, so the check
        // is about which orders are chosen and not how the dashboard arranges them.
        std::sort(reminded.begin(), reminded.end(), std::greater<>());
        // Without this, two empty lists would agree and the round would prove nothing.
        ASSERT_FALSE(reminded.empty()) << days;

        std::vector<int64_t> listed;
        int64_t total = -1;
        // Walks in steps of the largest allowed limit and stops at the first page that is not
        // full. If the matches were an exact multiple of 500, one more, empty page would end the
        // loop.
        for (int64_t offset = 0;; offset += 500) {
            const json page =
                t.ok("PageReceivables", json::array({json{{"reminders", true}, {"offset", offset}, {"limit", 500}}}));
            if (offset == 0) total = page["total"].get<int64_t>();
            for (const auto& r : page["rows"]) listed.push_back(r["id"].get<int64_t>());
            if (page["rows"].size() < 500) break;
        }
        EXPECT_EQ(listed, reminded) << days;
        EXPECT_EQ(total, static_cast<int64_t>(reminded.size())) << days;
    }
}

TEST_F(Paging, CustomerPagesAreSlicesOfTheRegister) {
    // Many matches (totals grouped over all orders) and few (totals searched per customer).
    const std::vector<std::pair<const char*, const char*>> filters = {
        {"", ""}, {"", "全部"}, {"", "企业"}, {"联系人3", ""}, {"客户5", "代理"}, {"13812", ""}, {"无此客户", ""}};
    for (const auto& [keyword, category] : filters)
        expectSlices("ListCustomers", json::array({keyword, category}), "PageCustomers",
                     json{{"keyword", keyword}, {"category", category}}, {"totalQuote", "totalPaid", "totalDue"});
}

TEST_F(Paging, PaymentPagesAreSlicesOfThePaymentRecords) {
    // The keywords reach a payment through its order's project and customer name. No payment is
    // dated 2024-12, so that case expects empty pages and zero sums.
    const std::vector<std::pair<const char*, const char*>> filters = {
        {"", ""}, {"", "2025-02"}, {"展板", ""}, {"客户4", "2025-03"}, {"", "2024-12"}};
    for (const auto& [keyword, month] : filters)
        expectSlices("ListPayments", json::array({keyword, month}), "PagePayments",
                     json{{"keyword", keyword}, {"month", month}}, {"amount"});
}

TEST_F(Paging, SearchesAnswerTheNewestMatchesUpToTheLimit) {
    // The limit must cut some results and not others: AD2025010100 begins 99 order numbers, more
    // than the highest limit of 50, while 客户7 matches only 11 customers, fewer than 20.
    for (const char* keyword : {"", "灯箱", "客户7", "AD2025010100", "无此订单"}) {
        for (int64_t limit : {1, 20, 50}) {
            const json all = t.ok("ListOrders", json::array({json{{"keyword", keyword}}}));
            const json found = t.ok("SearchOrders", json::array({keyword, limit}));
            json expected = json::array();
            // The expected answer is the head of the full listing, so a search must share its
            // order as well as its matches.
            for (size_t i = 0; i < all.size() && i < static_cast<size_t>(limit); ++i) expected.push_back(all[i]);
            EXPECT_EQ(found, expected) << keyword << " " << limit;

            const json customers = t.ok("ListCustomers", json::array({keyword, ""}));
            const json foundCustomers = t.ok("SearchCustomers", json::array({keyword, limit}));
            json expectedCustomers = json::array();
            for (size_t i = 0; i < customers.size() && i < static_cast<size_t>(limit); ++i)
                expectedCustomers.push_back(customers[i]);
            EXPECT_EQ(foundCustomers, expectedCustomers) << keyword << " " << limit;
        }
    }
}

TEST_F(Paging, SlicesAndSearchLimitsOutsideTheirRangeAreRefused) {
    struct Case {
        int64_t offset, limit;
        const char* error;  // nullptr: allowed
    };
    // Tries both sides of each bound. An offset far beyond the last row is allowed; only a
    // negative one is refused.
    const std::vector<Case> cases = {
        {0, 0, "每页条数须在 1 到 500 之间"},  {0, -5, "每页条数须在 1 到 500 之间"},
        {0, 501, "每页条数须在 1 到 500 之间"}, {-1, 10, "起始位置不能小于 0"},
        {0, 1, nullptr},                       {1000000, 500, nullptr},
    };
    for (const char* op : {"PageOrders", "PageReceivables", "PageCustomers", "PagePayments"}) {
        for (const Case& c : cases) {
            // t.call keeps a refusal as r.ok and r.error, so the exact message can be compared.
            auto r = t.call(op, json::array({json{{"offset", c.offset}, {"limit", c.limit}}}));
            if (c.error) {
                EXPECT_FALSE(r.ok) << op << " " << c.limit;
                EXPECT_EQ(r.error, c.error) << op << " " << c.offset << "/" << c.limit;
            } else {
                EXPECT_TRUE(r.ok) << op << " " << r.error;
            }
        }
        // A query without a limit asks for nothing and is refused rather than answered in full.
        EXPECT_EQ(t.call(op, json::array({json::object()})).error, "每页条数须在 1 到 500 之间") << op;
    }
    for (const char* op : {"SearchOrders", "SearchCustomers"}) {
        for (int64_t limit : {0, -1, 51}) EXPECT_EQ(t.call(op, json::array({"", limit})).error, "查找条数须在 1 到 50 之间");
        EXPECT_TRUE(t.call(op, json::array({"", 50})).ok) << op;
    }
}

// The operation log: an administrator's pages are slices of the listing of the same filter with
// no limit to speak of, and the count is that of every matching row.
TEST_F(Paging, LogPagesAreSlicesOfTheLog) {
    // The log is read as administrator. Neither listing nor paging may write log rows of its own,
    // or the count would drift from the reference while the slices are read.
    t.signInAs("boss");
    t.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) "
        "INSERT INTO logs(created_at, operator, action_type, content, result) "
        "SELECT '2025-0' || (i % 3 + 1) || '-1' || (i % 10) || ' 10:00:00', "
        "CASE i % 3 WHEN 0 THEN 'boss' WHEN 1 THEN 'clerk' ELSE '' END, "
        "CASE i % 4 WHEN 0 THEN '新增' WHEN 1 THEN '修改' WHEN 2 THEN '删除' ELSE '导出' END, "
        "'内容' || i, CASE i % 9 WHEN 0 THEN '失败' ELSE '成功' END FROM n");
    const std::vector<json> filters = {
        json::object(),
        {{"actionType", "全部"}},
        {{"actionType", "删除"}},
        {{"operator", " clerk "}},
        {{"keyword", "内容12"}, {"actionType", "修改"}},
        {{"from", "2025-02-01"}, {"to", "2025-02-28"}},
        {{"from", "2025-03-02"}, {"to", "2025-03-01"}},  // nothing matches
    };
    for (json filter : filters) {
        // The listing takes a limit of its own, set far above the 1,300 seeded rows so the
        // reference is complete. It goes into a copy, leaving the page's filter as it was.
        json everything = filter;
        everything["limit"] = 100000;
        // Log rows carry no money, so the list of sum keys is empty.
        expectSlices("ListLogs", json::array({everything}), "PageLogs", filter, {});
    }
    EXPECT_EQ(t.call("PageLogs", json::array({json{{"limit", 0}}})).error, "每页条数须在 1 到 500 之间");
    EXPECT_EQ(t.call("PageLogs", json::array({json{{"limit", 10}, {"offset", -1}}})).error, "起始位置不能小于 0");
    EXPECT_EQ(t.call("PageLogs", json::array({json{{"limit", 10}, {"keyword", std::string(300, 'x')}}})).error,
              "搜索关键词过长，最多 200 个字");
    // Comes last because it replaces the administrator's session, which the checks above need.
    t.signInAs("clerk2", "user");
    EXPECT_EQ(t.call("PageLogs", json::array({json{{"limit", 10}}})).error, "仅管理员可执行该操作");
}

TEST_F(Paging, SignedOutCallsAreRefused) {
    t.signOut();
    // Each limit of 10 is valid for its operation, so the missing session is the only ground for
    // refusal. PageLogs must also ask for a sign-in before it speaks of the administrator role.
    const std::vector<std::pair<const char*, json>> calls = {
        {"PageOrders", json::array({json{{"limit", 10}}})},    {"PageReceivables", json::array({json{{"limit", 10}}})},
        {"PageCustomers", json::array({json{{"limit", 10}}})}, {"PagePayments", json::array({json{{"limit", 10}}})},
        {"SearchOrders", json::array({"", 10})},               {"SearchCustomers", json::array({"", 10})},
        {"PageLogs", json::array({json{{"limit", 10}}})},
    };
    for (const auto& [op, args] : calls) EXPECT_EQ(t.call(op, args).error, "请先登录") << op;
}

}  // namespace
}  // namespace hv::test
