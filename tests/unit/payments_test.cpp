// Payments and receivables through the registry: what a payment stores and logs, how an order's
// settlement status follows its payments, the payment listing, and which orders are receivable.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "test_support.h"

namespace hv::test {
namespace {

// Differs from the fixed clock's time, so rows inserted directly are distinguishable from those
// the app stamps.
constexpr const char* kStamp = "2025-01-01 00:00:00";

// Provides one customer and small helpers that go through the registry for orders and payments.
// Only setStatus and a few direct statements bypass it, to set up states that saving would not
// produce.
class Payments : public ::testing::Test {
protected:
    Payments() : clock("2025-03-05 10:00:00") {
        t.signInAs("cashier", "user");
        t.exec(std::string("INSERT INTO customers(name, created_at, updated_at) VALUES('甲广告公司','") + kStamp + "','" +
               kStamp + "')");
    }

    // A new order quoted by one bill line (none for a quote of 0); answers its id.
    int64_t order(double quote, const std::string& project = "门头招牌", const std::string& status = "") {
        json bom = json::array();
        // One line of quantity 1 makes the quote equal to the price.
        if (quote != 0) bom.push_back(json{{"materialName", "铝板"}, {"qty", 1}, {"price", quote}});
        json r = t.ok("SaveOrder", json::array({json{{"customerId", 1}, {"projectName", project}, {"status", status},
                                                     {"bom", bom}}}));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    // Records a payment; answers its id.
    int64_t pay(int64_t orderId, double amount, json extra = json::object()) {
        json in = {{"orderId", orderId}, {"amount", amount}};
        // Fields in extra are added to the request and replace those of the same name.
        in.update(extra);
        json r = t.ok("SavePayment", json::array({in}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    void unpay(int64_t paymentId) {
        json r = t.ok("DeletePayment", json::array({paymentId}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    }
    std::string column(int64_t orderId, const std::string& col) {
        // The column name is pasted into the statement, so col must be a plain column name given
        // by the test.
        return t.text("SELECT " + col + " FROM orders WHERE id=" + std::to_string(orderId));
    }
    void setStatus(int64_t orderId, const std::string& status) {
        // Writes the status directly, without the recalculation that a payment triggers, so a test
        // can start from any status.
        t.exec("UPDATE orders SET status='" + status + "' WHERE id=" + std::to_string(orderId));
    }

    FixedClock clock;
    TestApp t;
};

TEST_F(Payments, SettlementStatusFollowsThePayments) {
    // A step pays an amount (> 0) or deletes the n-th payment made so far (a negative step -n).
    struct Case {
        const char* what;
        double quote;
        std::string initial;
        std::vector<std::pair<double, std::string>> steps;  // step, status expected after it
    };
    // In the invoiced case, 30 of 100 leaves 已开票未回款 in place and 70 more settles the order.
    // Deleting the 30 leaves 70, so it becomes 部分回款, and deleting the 70 leaves nothing and gives
    // 未结款, not the earlier invoiced status. A payment of 0.004 is accepted but rounds to 0.00 and
    // changes nothing.
    const std::vector<Case> cases = {
        {"within half a cent", 100, "未结款", {{99.99, "部分回款"}, {0.01, "已结清"}}},
        {"overpaid at once", 100, "未结款", {{120, "已结清"}}},
        {"a quote of 0 never settles", 0, "未结款", {{10, "部分回款"}}},
        {"invoiced before payment", 100, "已开票未回款",
         {{30, "已开票未回款"}, {70, "已结清"}, {-1, "部分回款"}, {-2, "未结款"}}},
        {"one of two deleted, rest still covers", 100, "未结款", {{100, "已结清"}, {5, "已结清"}, {-2, "已结清"}}},
        {"one of two deleted, rest falls short", 100, "未结款", {{60, "部分回款"}, {40, "已结清"}, {-1, "部分回款"}}},
        {"the only payment deleted", 100, "未结款", {{40, "部分回款"}, {-1, "未结款"}}},
        {"a payment rounding to nothing", 100, "未结款", {{0.004, "未结款"}}},
    };
    for (const auto& c : cases) {
        int64_t id = order(c.quote);
        setStatus(id, c.initial);
        std::vector<int64_t> paid;
        for (const auto& [step, expected] : c.steps) {
            if (step > 0) paid.push_back(pay(id, step));
            else unpay(paid.at(static_cast<size_t>(-step) - 1));
            EXPECT_EQ(column(id, "status"), expected) << c.what << " after " << step;
        }
    }
}

TEST_F(Payments, AnUnchangedStatusKeepsUpdatedAt) {
    int64_t id = order(100, "灯箱", "已开票未回款");
    // An old stamp makes any write to the order visible. The 30 leaves the status unchanged, so
    // the stamp must survive; the 70 settles the order and brings the clock's time.
    t.exec("UPDATE orders SET updated_at='2000-01-01 00:00:00' WHERE id=" + std::to_string(id));
    pay(id, 30);
    EXPECT_EQ(column(id, "updated_at"), "2000-01-01 00:00:00");
    pay(id, 70);
    EXPECT_EQ(column(id, "updated_at"), "2025-03-05 10:00:00");
}

TEST_F(Payments, APaymentStoresRoundedAmountsDefaultsAndLogs) {
    int64_t id = order(100, "楼顶大字");
    // 10.125 is exact in binary and rounds up to 10.13. An empty date becomes the fixed day and an
    // empty method becomes 微信, while an empty invoice flag stays empty.
    int64_t p = pay(id, 10.125, {{"payDate", ""}, {"method", ""}, {"invoiceFlag", ""}, {"remark", "首付"}});
    json rows = t.ok("ListPayments", json::array({"", ""}));
    ASSERT_EQ(rows.size(), 1u);
    // Compares the whole row, so a field added to or missing from the listing fails here as well.
    EXPECT_EQ(rows[0], (json{{"id", p},
                             {"orderId", id},
                             {"orderNo", "AD20250305001"},
                             {"customerName", "甲广告公司"},
                             {"projectName", "楼顶大字"},
                             {"amount", 10.13},
                             {"payDate", "2025-03-05"},
                             {"method", "微信"},
                             {"invoiceFlag", ""},
                             {"remark", "首付"},
                             {"createdBy", "cashier"},
                             {"createdAt", "2025-03-05 10:00:00"},
                             {"kind", "其他"}}));
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='新增' AND content LIKE '登记收款%'"),
              "登记收款：AD20250305001 / 楼顶大字 / ￥10.13");

    // Same id, so this changes the existing payment. Its log line is shorter than that of a new
    // one: it leaves out the project.
    json r = t.ok("SavePayment", json::array({json{{"id", p}, {"orderId", id}, {"amount", 88.5}, {"method", "对公"}}}));
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "收款已更新"}, {"id", p}, {"path", ""}}));
    EXPECT_EQ(t.text("SELECT method FROM payments"), "对公");
    EXPECT_EQ(t.text("SELECT created_at FROM payments"), "2025-03-05 10:00:00");
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='修改'"), "修改收款：AD20250305001 / ￥88.50");

    r = t.ok("DeletePayment", json::array({p}));
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "收款记录已删除"}, {"id", 0}, {"path", ""}}));
    // The deletion logs the amount as last changed, 88.50, and not the 10.13 first recorded.
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='删除'"), "删除收款记录：￥88.50");
}

TEST_F(Payments, OnlyANewInvoicedPaymentMarksTheOrderInvoiced) {
    int64_t id = order(100);
    int64_t plain = pay(id, 10, {{"invoiceFlag", "未开票"}});
    // Setting the flag on an existing payment leaves the order at 未开票. Only the new payment below
    // marks it, and deleting that payment does not take the mark back.
    t.ok("SavePayment", json::array({json{{"id", plain}, {"orderId", id}, {"amount", 10}, {"invoiceFlag", "已开票"}}}));
    EXPECT_EQ(column(id, "invoice_status"), "未开票");
    int64_t invoiced = pay(id, 20, {{"invoiceFlag", "已开票"}});
    EXPECT_EQ(column(id, "invoice_status"), "已开票");
    unpay(invoiced);
    EXPECT_EQ(column(id, "invoice_status"), "已开票");
}

TEST_F(Payments, RefusedPaymentsWriteNothing) {
    int64_t id = order(100);
    const int64_t logsBefore = t.count("SELECT COUNT(1) FROM logs");
    struct Case {
        const char* op;
        json arg;
        std::string message;
    };
    // The first case has both a missing order and a zero amount and expects the order's message,
    // which fixes the sequence of the checks. 1e308 is a finite number, so it must be stopped by
    // the range check.
    const std::vector<Case> cases = {
        {"SavePayment", {{"orderId", 0}, {"amount", 0}}, "请选择对应订单"},
        {"SavePayment", {{"orderId", id}, {"amount", 0}}, "收款金额必须大于 0"},
        {"SavePayment", {{"orderId", id}, {"amount", -5}}, "收款金额必须大于 0"},
        {"SavePayment", {{"orderId", id + 1}, {"amount", 5}}, "订单不存在"},
        {"SavePayment", {{"orderId", id}, {"amount", 1e308}}, "收款金额超出范围"},
        {"SavePayment", {{"id", 999}, {"orderId", id}, {"amount", 5}}, "收款记录不存在"},
        {"DeletePayment", 999, "收款记录不存在"},
    };
    for (const auto& c : cases) {
        // These refusals are ordinary answers with ok set to false, so t.ok is used and the
        // message is read from the result.
        json r = t.ok(c.op, json::array({c.arg}));
        EXPECT_EQ(r, (json{{"ok", false}, {"message", c.message}, {"id", 0}, {"path", ""}})) << c.arg.dump();
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM payments"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logsBefore);
    EXPECT_EQ(column(id, "status"), "未结款");
}

TEST_F(Payments, MovingAPaymentRecomputesBothOrders) {
    int64_t left = order(100, "旧单");
    int64_t joined = order(100, "新单");
    int64_t p = pay(left, 100);
    ASSERT_EQ(column(left, "status"), "已结清");
    // Saving the payment under another order takes 100 from the first and gives it to the second.
    // If only the new order were recalculated, the old one would stay 已结清 with nothing paid.
    t.ok("SavePayment", json::array({json{{"id", p}, {"orderId", joined}, {"amount", 100}}}));
    EXPECT_EQ(column(left, "status"), "未结款");
    EXPECT_EQ(column(joined, "status"), "已结清");
}

TEST_F(Payments, ListingFiltersByMonthAndKeywordAndSurvivesAMissingOrder) {
    int64_t a = order(500, "楼顶大字");
    int64_t b = order(500, "展板");
    int64_t feb = pay(a, 1, {{"payDate", "2025-02-28"}});
    int64_t mar1 = pay(a, 2, {{"payDate", "2025-03-01"}});
    int64_t mar2 = pay(b, 3, {{"payDate", "2025-03-31"}});
    int64_t apr = pay(b, 4, {{"payDate", "2025-04-01"}});
    // Inserted directly because SavePayment refuses an order that does not exist.
    t.exec(std::string("INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(999, 5, '2025-03-15','") +
           kStamp + "')");
    const int64_t orphan = t.count("SELECT MAX(id) FROM payments");

    struct Case {
        std::string keyword, month;
        std::vector<int64_t> ids;
    };
    // Rows come by id descending, not by date: the orphan of 03-15 precedes mar2 of 03-31 because
    // it was inserted later. The month of March takes in its first and last day but neither 02-28
    // nor 04-01. The spaces around 展板 are ignored.
    const std::vector<Case> cases = {
        {"", "2025-03", {orphan, mar2, mar1}},
        {"", "", {orphan, apr, mar2, mar1, feb}},
        {" 展板 ", "", {apr, mar2}},
        {"甲广告", "2025-02", {feb}},
        {"", "2025-05", {}},
    };
    for (const auto& c : cases) {
        json rows = t.ok("ListPayments", json::array({c.keyword, c.month}));
        std::vector<int64_t> ids;
        for (const auto& r : rows) ids.push_back(r["id"].get<int64_t>());
        EXPECT_EQ(ids, c.ids) << c.keyword << "|" << c.month;
    }
    json all = t.ok("ListPayments", json::array({"", "2025-03"}));
    // Row 0 is the orphan, which must still be listed, with empty text for the order and customer
    // it lacks.
    EXPECT_EQ(all[0]["orderNo"], "");
    EXPECT_EQ(all[0]["projectName"], "");
    EXPECT_EQ(all[0]["customerName"], "");

    // An order's own detail lists its payments newest first too, and only its own.
    json detail = t.ok("GetOrder", json::array({b}));
    std::vector<int64_t> ids;
    for (const auto& r : detail["payments"]) ids.push_back(r["id"].get<int64_t>());
    EXPECT_EQ(ids, (std::vector<int64_t>{apr, mar2}));
}

TEST_F(Payments, ReceivablesAreWhatIsStillOwedUnlessAStatusIsChosen) {
    int64_t settled = order(100, "付清");
    pay(settled, 100);
    int64_t cent = order(100, "差一分");
    pay(cent, 99.99);
    int64_t overpaid = order(100, "超付");
    pay(overpaid, 120);
    int64_t free = order(0, "零报价");
    int64_t byHand = order(50, "手改结清");
    // Now the status says settled although the whole 50 is unpaid, which separates selection by
    // debt from selection by status.
    setStatus(byHand, "已结清");

    struct Case {
        std::string status;
        std::vector<int64_t> ids;
    };
    // With no status or 全部, only orders with money still due appear: byHand owes 50 and cent 0.01.
    // A chosen status works differently: free appears under 未结款 though it owes nothing, while
    // settled and overpaid stay out of 已结清.
    const std::vector<Case> cases = {
        {"", {byHand, cent}},
        {"全部", {byHand, cent}},
        {"已结清", {byHand}},
        {"未结款", {free}},
        {"部分回款", {cent}},
    };
    for (const auto& c : cases) {
        json rows = t.ok("ListReceivables", json::array({json{{"status", c.status}}}));
        std::vector<int64_t> ids;
        for (const auto& r : rows) ids.push_back(r["id"].get<int64_t>());
        EXPECT_EQ(ids, c.ids) << c.status;
    }
    json rows = t.ok("ListReceivables", json::array({json{{"keyword", "差一分"}}}));
    ASSERT_EQ(rows.size(), 1u);
    // 100 - 99.99 is not exactly 0.01 in floating point, so this equality holds only if the due
    // amount is rounded to cents.
    EXPECT_EQ(rows[0]["dueAmount"], 0.01);
    // The fixture has no customer 2, and the answer must be an empty array, not null.
    EXPECT_EQ(t.ok("ListReceivables", json::array({json{{"customerId", 2}}})), json::array());
    (void)overpaid;
}

}  // namespace
}  // namespace hv::test
