// Receivables aging: buckets as of a day against hand-worked figures, the bucket edges setting,
// and the grand total against the receivables list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace hv::test {
namespace {

// Three customers on a fixed clock (today 2025-06-10):
//  甲: o1 2025-03-01 due 03-31 ¥1000, paid 400 on 04-10 and 100 on 06-05;
//      o2 2025-05-10 no due date ¥250.50; o3 2025-06-01 due 06-20 ¥300.
//  乙: o4 2025-04-01 due 04-15 ¥500, paid 600 on 04-20 (100 over); o5 2025-02-01 no due date ¥80.
//  丙: o6 2025-01-01 due 01-10 ¥200, paid in full on 01-20 (owes nothing: not listed).
class Aging : public ::testing::Test {
protected:
    Aging() : clock("2025-06-10 09:00:00") {
        t.signInAs("boss", "admin");
        jia = customer("甲方广告", "13900000001");
        yi = customer("乙方商贸", "13900000002");
        bing = customer("丙方酒店", "13900000003");
        const int64_t o1 = order(jia, "2025-03-01", "2025-03-31", 1000.00);
        pay(o1, "2025-04-10", 400.00);
        pay(o1, "2025-06-05", 100.00);
        order(jia, "2025-05-10", "", 250.50);
        order(jia, "2025-06-01", "2025-06-20", 300.00);
        pay(order(yi, "2025-04-01", "2025-04-15", 500.00), "2025-04-20", 600.00);
        order(yi, "2025-02-01", "", 80.00);
        pay(order(bing, "2025-01-01", "2025-01-10", 200.00), "2025-01-20", 200.00);
    }

    int64_t customer(const std::string& name, const std::string& phone) {
        return t.ok("SaveCustomer", json::array({json{{"name", name}, {"phone", phone}}}))["id"].get<int64_t>();
    }
    int64_t order(int64_t cust, const std::string& date, const std::string& due, double quote) {
        json in = {{"customerId", cust},
                   {"projectName", "门头招牌"},
                   {"orderDate", date},
                   {"dueDate", due},
                   {"bom", json::array({json{{"materialName", "铝板"}, {"qty", 1}, {"price", quote}}})}};
        json r = t.ok("SaveOrder", json::array({in}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    void pay(int64_t orderId, const std::string& date, double amount) {
        json r = t.ok("SavePayment", json::array({json{{"orderId", orderId}, {"amount", amount}, {"payDate", date}}}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    }
    json report(json q) { return t.ok("GetAgingReport", json::array({q})); }
    void setEdges(int a, int b, int c) {
        json r = t.ok("SaveAgingEdges", json::array({json{{"first", a}, {"second", b}, {"third", c}}}));
        ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    }

    FixedClock clock;
    TestApp t;
    int64_t jia = 0, yi = 0, bing = 0;
};

using Buckets = std::vector<double>;

void expectBuckets(const json& got, const Buckets& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what << ": " << got.dump();
    for (size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(got[k].get<double>(), want[k]) << what << " bucket " << k;
}

TEST_F(Aging, BucketsMatchHandWorkedFigures) {
    struct CustomerWant {
        const char* name;
        Buckets buckets;
        double total, prepaid;
    };
    struct Case {
        const char* what;
        std::string asOf;
        int edges[3];
        std::vector<std::string> labels;
        std::vector<CustomerWant> rows;
        Buckets totals;
        double total, prepaid;
    } cases[] = {
        // Today: o1 500 open, 71 days past 03-31; o2 31 days from its order date; o3 not yet due;
        // o5 129 days from its order date; 乙's 100 over on o4 is a credit, netted against nothing.
        {"today",
         "",
         {30, 60, 90},
         {"未到期", "1–30 天", "31–60 天", "61–90 天", "90 天以上"},
         {{"乙方商贸", {0, 0, 0, 0, 80}, 80, 100}, {"甲方广告", {300, 0, 250.50, 500, 0}, 1050.50, 0}},
         {300, 0, 250.50, 500, 80},
         1130.50,
         100},
        // A past day: o3 not yet ordered, the 06-05 payment not yet made (o1 600 open, 61 days);
        // o2 21 days; o5 119 days.
        {"past day",
         "2025-05-31",
         {30, 60, 90},
         {"未到期", "1–30 天", "31–60 天", "61–90 天", "90 天以上"},
         {{"乙方商贸", {0, 0, 0, 0, 80}, 80, 100}, {"甲方广告", {0, 250.50, 0, 600, 0}, 850.50, 0}},
         {0, 250.50, 0, 600, 80},
         930.50,
         100},
        // Edges fall inside their buckets: o2 exactly 30 days on 06-09.
        {"on an edge",
         "2025-06-09",
         {30, 60, 90},
         {"未到期", "1–30 天", "31–60 天", "61–90 天", "90 天以上"},
         {{"乙方商贸", {0, 0, 0, 0, 80}, 80, 100}, {"甲方广告", {300, 250.50, 0, 500, 0}, 1050.50, 0}},
         {300, 250.50, 0, 500, 80},
         1130.50,
         100},
        // Changed edges: 21 days now falls in 21–45, 61 past the last edge.
        {"changed edges",
         "2025-05-31",
         {10, 20, 45},
         {"未到期", "1–10 天", "11–20 天", "21–45 天", "45 天以上"},
         {{"乙方商贸", {0, 0, 0, 0, 80}, 80, 100}, {"甲方广告", {0, 0, 0, 250.50, 600}, 850.50, 0}},
         {0, 0, 0, 250.50, 680},
         930.50,
         100},
        // Before 乙 paid: o4 4 days past due, no credit yet; o5 77 days; o1 19 days.
        {"before the overpayment",
         "2025-04-19",
         {30, 60, 90},
         {"未到期", "1–30 天", "31–60 天", "61–90 天", "90 天以上"},
         {{"乙方商贸", {0, 500, 0, 80, 0}, 580, 0}, {"甲方广告", {0, 600, 0, 0, 0}, 600, 0}},
         {0, 1100, 0, 80, 0},
         1180,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEdges(c.edges[0], c.edges[1], c.edges[2]);
        json r = report({{"asOf", c.asOf}});
        EXPECT_EQ(r["asOf"], c.asOf.empty() ? "2025-06-10" : c.asOf);
        EXPECT_EQ(r["labels"].get<std::vector<std::string>>(), c.labels);
        ASSERT_EQ(r["rows"].size(), c.rows.size()) << r["rows"].dump();
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const json& row = r["rows"][i];
            EXPECT_EQ(row["customerName"], c.rows[i].name);
            expectBuckets(row["buckets"], c.rows[i].buckets, c.rows[i].name);
            EXPECT_DOUBLE_EQ(row["total"].get<double>(), c.rows[i].total) << c.rows[i].name;
            EXPECT_DOUBLE_EQ(row["prepaid"].get<double>(), c.rows[i].prepaid) << c.rows[i].name;
            // The customer's orders, each in the bucket it adds to.
            Buckets fromOrders(5, 0);
            for (const json& o : row["orders"])
                if (o["openAmount"].get<double>() > 0)
                    fromOrders[o["bucket"].get<size_t>()] += o["openAmount"].get<double>();
            expectBuckets(row["buckets"], fromOrders, std::string(c.rows[i].name) + " orders");
        }
        expectBuckets(r["totals"], c.totals, "totals");
        EXPECT_DOUBLE_EQ(r["total"].get<double>(), c.total);
        EXPECT_DOUBLE_EQ(r["prepaid"].get<double>(), c.prepaid);
    }
}

TEST_F(Aging, OrdersCarryTheirDaysAndAmounts) {
    json r = report({{"asOf", "2025-05-31"}, {"customerId", jia}});
    ASSERT_EQ(r["rows"].size(), 1u);
    const json& orders = r["rows"][0]["orders"];
    ASSERT_EQ(orders.size(), 2u) << orders.dump();
    EXPECT_EQ(orders[0]["orderDate"], "2025-03-01");
    EXPECT_EQ(orders[0]["dueDate"], "2025-03-31");
    EXPECT_EQ(orders[0]["daysPast"], 61);
    EXPECT_DOUBLE_EQ(orders[0]["paidAmount"].get<double>(), 400);
    EXPECT_DOUBLE_EQ(orders[0]["openAmount"].get<double>(), 600);
    EXPECT_EQ(orders[1]["dueDate"], "");
    EXPECT_EQ(orders[1]["daysPast"], 21);  // from its order date
    EXPECT_EQ(orders[1]["bucket"], 1);
}

TEST_F(Aging, TodaysTotalEqualsTheReceivablesOwed) {
    // Cents that drift when summed as doubles.
    for (int i = 0; i < 7; ++i) order(bing, "2025-06-02", "", 0.1);
    json rec = t.ok("ListReceivables", json::array({json::object()}));
    double owed = 0;
    for (const json& o : rec) owed += o["dueAmount"].get<double>();
    json r = report(json::object());
    EXPECT_EQ(std::llround(r["total"].get<double>() * 100), std::llround(owed * 100));
    EXPECT_DOUBLE_EQ(r["total"].get<double>(), 1131.20);
}

TEST_F(Aging, FiltersByCustomerAndKeyword) {
    struct Case {
        json q;
        std::vector<std::string> names;
    } cases[] = {
        {{{"keyword", " 甲方 "}}, {"甲方广告"}},
        {{{"keyword", "13900000002"}}, {"乙方商贸"}},
        {{{"keyword", "丙方"}}, {}},  // owes nothing
        {{{"keyword", "无此客户"}}, {}},
        {{{"customerId", 0}}, {"乙方商贸", "甲方广告"}},
    };
    cases[4].q["customerId"] = yi;
    cases[4].names = {"乙方商贸"};
    for (const Case& c : cases) {
        json r = report(c.q);
        std::vector<std::string> names;
        for (const json& row : r["rows"]) names.push_back(row["customerName"]);
        EXPECT_EQ(names, c.names) << c.q.dump();
    }
}

TEST_F(Aging, StatementAgesOnTheSameEdges) {
    setEdges(10, 20, 45);
    json d = t.ok("GetDocument", json::array({"statement", json{{"customerId", jia}, {"to", "2025-05-31"}}}));
    const json& aging = d["statement"]["aging"];
    ASSERT_EQ(aging.size(), 5u);
    EXPECT_EQ(aging[3]["label"], "21–45 天");
    EXPECT_DOUBLE_EQ(aging[3]["amount"].get<double>(), 250.50);
    EXPECT_DOUBLE_EQ(aging[4]["amount"].get<double>(), 600);
}

TEST_F(Aging, BadDatesAndEdgesAreRefused) {
    for (const char* bad : {"2025-13-01", "2025/05/31", "昨天", "2025-02-30"}) {
        auto r = t.call("GetAgingReport", json::array({json{{"asOf", bad}}}));
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_EQ(r.error, "截至日期格式应为 YYYY-MM-DD") << bad;
    }
    struct Case {
        int a, b, c;
        const char* message;
    } cases[] = {
        {0, 60, 90, "账龄分段天数需在 1-3650 之间"},
        {30, 30, 90, "账龄分段天数需逐段递增"},
        {60, 30, 90, "账龄分段天数需逐段递增"},
        {30, 60, 9999, "账龄分段天数需在 1-3650 之间"},
    };
    for (const Case& c : cases) {
        json r = t.ok("SaveAgingEdges", json::array({json{{"first", c.a}, {"second", c.b}, {"third", c.c}}}));
        EXPECT_FALSE(r["ok"].get<bool>());
        EXPECT_EQ(r["message"], c.message);
    }
    json e = t.ok("GetAgingEdges");
    EXPECT_EQ(e, (json{{"first", 30}, {"second", 60}, {"third", 90}}));

    // A damaged stored value answers the defaults rather than odd buckets.
    t.exec("INSERT INTO settings(key, value) VALUES('aging_edges', '40,abc') "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    EXPECT_EQ(t.ok("GetAgingEdges"), (json{{"first", 30}, {"second", 60}, {"third", 90}}));

    // Only an administrator changes the edges; anyone signed in reads the report.
    t.signInAs("clerk", "user");
    json r = t.ok("SaveAgingEdges", json::array({json{{"first", 10}, {"second", 20}, {"third", 30}}}));
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "仅管理员可执行该操作");
    EXPECT_EQ(t.ok("GetAgingReport", json::array({json::object()}))["rows"].size(), 2u);
    t.signOut();
    EXPECT_FALSE(t.call("GetAgingReport", json::array({json::object()})).ok);
}

}  // namespace
}  // namespace hv::test
