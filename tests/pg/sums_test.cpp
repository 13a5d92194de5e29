// Money sums on both engines: a sum of doubles depends on the order it adds them in, and a total
// sitting on a half cent rounds to a different cent in another order. The fixture's amounts are
// such totals (1.005, 0.3 and 0.1 make 1.41 added in that order and 1.40 smallest first), written
// straight into the tables as a restored file may hold them (the program's own saves round to
// cents). On the server some rows are then rewritten, which moves them to the end of the table,
// so the server's own order of reading differs from the id order there. Every figure must still
// come out as on the SQLite file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "pg_support.h"
#include "seat.h"
#include "store/clock.h"

namespace hv::pgtest {
namespace {

// Rows in id order. Order 1 and 2 quote nothing (they owe nothing), orders 3–5 are today's and
// owe their quotes: 0.1, 0.3 and 1.005 make 1.40 in that order (smallest first, as well as in id
// order) and 1.41 once order 3 has moved behind the others.
const char* const kFixture[] = {
    "INSERT INTO customers(id, name, category, created_at, updated_at) VALUES "
    "(1, '甲方', '零售', '2025-05-01 08:00:00', '2025-05-01 08:00:00'), "
    "(2, '乙方', '零售', '2025-05-01 08:00:00', '2025-05-01 08:00:00'), "
    "(3, '丙方', '零售', '2025-05-01 08:00:00', '2025-05-01 08:00:00')",
    "INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount, status, due_date, "
    "created_at, updated_at) VALUES "
    "(1, 'AD20250501001', '2025-05-01', 3, '门头', 0, '已结清', '', '2025-05-01 09:00:00', '2025-05-01 09:00:00'), "
    "(2, 'AD20250401001', '2025-04-01', 2, '灯箱', 0, '已结清', '', '2025-04-01 09:00:00', '2025-04-01 09:00:00'), "
    "(3, 'AD20250520001', '2025-05-20', 1, '招牌', 0.1, '未结款', '2025-05-18', '2025-05-20 09:00:00', "
    "'2025-05-20 09:00:00'), "
    "(4, 'AD20250520002', '2025-05-20', 1, '招牌', 0.3, '未结款', '2025-05-18', '2025-05-20 09:00:00', "
    "'2025-05-20 09:00:00'), "
    "(5, 'AD20250520003', '2025-05-20', 1, '招牌', 1.005, '未结款', '2025-05-18', '2025-05-20 09:00:00', "
    "'2025-05-20 09:00:00')",
    // Order 1's payments in id order 1.005, 0.3, 0.1: smallest first they make 1.40, in id order
    // (the month's order) 1.41. Order 2's: 0.1, 1.005, 0.3 (smallest first 1.40, 1.41 once the
    // first has moved behind the others).
    "INSERT INTO payments(id, order_id, amount, pay_date, created_at, kind) VALUES "
    "(1, 1, 1.005, '2025-05-02', '2025-05-02 10:00:00', '定金'), "
    "(2, 1, 0.3, '2025-05-03', '2025-05-03 10:00:00', '定金'), "
    "(3, 1, 0.1, '2025-05-04', '2025-05-04 10:00:00', '定金'), "
    "(4, 2, 0.1, '2025-04-02', '2025-04-02 10:00:00', '其他'), "
    "(5, 2, 1.005, '2025-04-03', '2025-04-03 10:00:00', '其他'), "
    "(6, 2, 0.3, '2025-04-04', '2025-04-04 10:00:00', '其他')",
    "INSERT INTO incomes(id, name, amount, income_date, created_at) VALUES "
    "(1, '废料', 1.005, '2025-05-05', '2025-05-05 10:00:00'), (2, '废料', 0.3, '2025-05-06', '2025-05-06 10:00:00'), "
    "(3, '废料', 0.1, '2025-05-07', '2025-05-07 10:00:00')",
    "INSERT INTO expenses(id, type, order_id, amount, expense_date, created_at) VALUES "
    "(1, '杂费', 3, 1.005, '2025-05-05', '2025-05-05 10:00:00'), (2, '杂费', 3, 0.3, '2025-05-06', '2025-05-06 10:00:00'), "
    "(3, '杂费', 3, 0.1, '2025-05-07', '2025-05-07 10:00:00'), "
    "(4, '物料采购', 0, 1.005, '2025-05-05', '2025-05-05 10:00:00'), "
    "(5, '物料采购', 0, 0.3, '2025-05-06', '2025-05-06 10:00:00'), "
    "(6, '物料采购', 0, 0.1, '2025-05-07', '2025-05-07 10:00:00')",
    "INSERT INTO salaries(id, employee_id, employee_name, month, actual_salary, created_at) VALUES "
    "(1, 1, '张三', '2025-05', 1.005, '2025-05-05 10:00:00'), (2, 2, '李四', '2025-05', 0.3, '2025-05-05 10:00:00'), "
    "(3, 3, '王五', '2025-05', 0.1, '2025-05-05 10:00:00')",
};

// The first row of each run rewritten: on the server it moves behind the others.
const char* const kRewrites[] = {
    "UPDATE payments SET remark = '补' WHERE id IN (1, 4)",
    "UPDATE orders SET remark = '补' WHERE id = 3",
    "UPDATE incomes SET remark = '补' WHERE id = 1",
    "UPDATE expenses SET remark = '补' WHERE id IN (1, 4)",
    "UPDATE salaries SET remark = '补' WHERE id = 1",
};

// Enough customers for the customer listing to add up every customer's figures in one pass
// rather than search each customer's orders.
void addManyCustomers(Conn& c) {
    std::string sql = "INSERT INTO customers(id, name, category, created_at, updated_at) VALUES ";
    for (int i = 0; i < 520; ++i)
        sql += (i ? ", (" : "(") + std::to_string(100 + i) + ", '客户" + std::to_string(i) +
               "', '代理', '2025-05-01 08:00:00', '2025-05-01 08:00:00')";
    ASSERT_TRUE(c.exec(sql).has_value());
}

struct Call {
    const char* name;
    const char* op;
    const char* args;
};

const Call kCalls[] = {
    {"order list", "ListOrders", R"([{"keyword":"","status":""}])"},
    {"one order", "GetOrder", "[1]"},
    {"the other order", "GetOrder", "[2]"},
    {"order page with totals", "PageOrders", R"([{"offset":0,"limit":10,"withTotals":true}])"},
    {"receivables page with totals", "PageReceivables", R"([{"offset":0,"limit":10,"withTotals":true}])"},
    {"receivables list", "ListReceivables", R"([{"keyword":"","status":""}])"},
    {"receivables list, settled ones", "ListReceivables", R"([{"keyword":"","status":"已结清"}])"},
    {"receivables list, unsettled ones", "ListReceivables", R"([{"keyword":"","status":"未结款"}])"},
    {"receivables list, keyword", "ListReceivables", R"([{"keyword":"招牌","status":""}])"},
    {"customer list, every customer's figures at once", "ListCustomers", R"(["", ""])"},
    {"customer list, each customer's figures searched", "ListCustomers", R"(["方", ""])"},
    {"customer page with totals", "PageCustomers", R"([{"offset":515,"limit":10,"withTotals":true}])"},
    {"payments of a month", "ListPayments", R"(["", "2025-05"])"},
    {"payments found by their order", "ListPayments", R"(["门头", ""])"},
    {"dashboard", "GetDashboard", "[]"},
    {"dashboard brief", "GetDashboardBrief", "[10]"},
    {"month overview", "GetFinanceOverview", R"(["2025-05"])"},
    {"year overview", "GetYearOverview", R"(["2025-05"])"},
    {"order costing", "GetOrderCosting", "[3]"},
    {"profit report", "GetProfitReport", R"([{"fromMonth":"2025-05","toMonth":"2025-05","groupBy":"customer"}])"},
    {"aging report", "GetAgingReport", R"([{"asOf":"2025-05-20"}])"},
    {"payment check", "CheckPayment", R"([{"orderId":1,"amount":0}, 0])"},
    {"credit check", "CheckOrderCredit", "[2, 0, 0]"},
};

class SumsOnBothEngines : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch_.path() + "/file");
        std::filesystem::create_directories(scratch_.path() + "/server");
        SetFixedClock(ParseDateTime("2025-05-20 10:00:00"));
    }
    void TearDown() override { SetFixedClock(std::nullopt); }

    // Every call's answer on a seat holding the fixture.
    static json answers(Seat& s) {
        EXPECT_EQ(s.call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
        EXPECT_EQ(s.call("Login", {"boss", "secret123"})["ok"], true);
        auto db = s.app().db();
        EXPECT_TRUE(db);
        if (!db) return {};
        {
            auto c = db->lock();
            for (const char* sql : kFixture) EXPECT_TRUE(c.exec(sql).has_value()) << sql;
            for (const char* sql : kRewrites) EXPECT_TRUE(c.exec(sql).has_value()) << sql;
            addManyCustomers(c);
        }
        json out;
        for (const auto& call : kCalls) out[call.name] = s.call(call.op, json::parse(call.args));
        return out;
    }

    ScratchDir scratch_{"hvsums"};
};

TEST_F(SumsOnBothEngines, EveryFigureAddsUpAsOnTheFile) {
    json onFile, onServer;
    {
        Seat file(scratch_.path() + "/file", "");
        onFile = answers(file);
    }
    {
        Seat server(scratch_.path() + "/server", freshDatabase());
        onServer = answers(server);
    }
    for (const auto& call : kCalls) {
        SCOPED_TRACE(call.name);
        EXPECT_FALSE(onFile[call.name].contains("error")) << onFile[call.name].dump();
        EXPECT_EQ(onServer[call.name].dump(1), onFile[call.name].dump(1));
    }

    // The figures themselves: each order's payments smallest first, the month's rows in id order.
    struct Figure {
        const char* call;
        const char* pointer;
        double value;
    };
    const Figure figures[] = {
        {"one order", "/order/paidAmount", 1.40},
        {"one order", "/order/depositAmount", 1.40},
        {"the other order", "/order/paidAmount", 1.40},
        {"dashboard", "/todayOrderAmount", 1.40},
        {"dashboard", "/receivableTotal", 1.40},
        {"dashboard", "/monthIncome", 2.81},
        {"month overview", "/orderIncome", 1.41},
        {"month overview", "/otherIncome", 1.41},
        {"month overview", "/materialExpense", 1.41},
        {"month overview", "/otherExpense", 1.41},
        {"month overview", "/salaryExpense", 1.41},
        {"order costing", "/expenses", 1.41},
        {"payment check", "/paidAmount", 1.40},
    };
    for (const auto& f : figures) {
        SCOPED_TRACE(std::string(f.call) + f.pointer);
        EXPECT_EQ(onServer[f.call].value(json::json_pointer(f.pointer), -1.0), f.value);
        EXPECT_EQ(onFile[f.call].value(json::json_pointer(f.pointer), -1.0), f.value);
    }
    // A customer's quotes smallest first; its payments order by order, each order's smallest first.
    for (const char* list : {"customer list, every customer's figures at once", "customer page with totals"}) {
        SCOPED_TRACE(list);
        const json& rows = onServer[list].is_array() ? onServer[list] : onServer[list]["rows"];
        std::map<std::string, json> byName;
        for (const auto& r : rows) byName[r.value("name", "")] = r;
        EXPECT_EQ(byName["甲方"].value("totalQuote", -1.0), 1.40);
        EXPECT_EQ(byName["乙方"].value("totalPaid", -1.0), 1.40);
    }
}

}  // namespace
}  // namespace hv::pgtest
