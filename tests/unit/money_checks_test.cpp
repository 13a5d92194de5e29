// The money checks the screens ask before saving, through the registry: a deposit entered as a
// share of the quote, an overpayment, a customer's credit limit; the deposit received on order
// rows; and the aging workbook read back with openpyxl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace hv::test {
namespace {

// Drives the payment, credit, order and aging operations through a whole application on a clock
// fixed at 2025-06-15 10:00. The fixture signs in a cashier and adds one customer with a limit of
// 2000; the tests then save orders and payments through the registry, so the checks read figures
// that real saves stored. CheckPayment and CheckOrderCredit only answer numbers, and the tests
// compare these with sums worked out by hand. The last test exports a workbook and reads its cells
// back.
class MoneyChecks : public ::testing::Test {
protected:
    MoneyChecks() : clock("2025-06-15 10:00:00") {
        t.signInAs("cashier", "user");
        customer = addCustomer("远航装饰", 2000);
    }

    // Inserted by SQL, not through the registry. The name goes into the statement as it stands, so
    // it must hold no single quote. The new id is read as the highest in the table, which holds
    // while nothing else inserts customers in between.
    int64_t addCustomer(const std::string& name, double limit) {
        t.exec("INSERT INTO customers(name, credit_limit, created_at, updated_at) VALUES('" + name + "', " +
               std::to_string(limit) + ", '2025-01-01', '2025-01-01')");
        return t.count("SELECT MAX(id) FROM customers");
    }
    // An order quoted by one bill line; answers its id.
    int64_t order(double quote, int64_t customerId, const std::string& orderDate = "2025-06-01",
                  const std::string& dueDate = "") {
        // One line of quantity 1 makes the quote equal the price, because a save works the quote
        // out from the bill and not from a figure sent along.
        json bom = json::array({json{{"materialName", "喷绘布"}, {"qty", 1}, {"price", quote}}});
        json r = t.ok("SaveOrder", json::array({json{{"customerId", customerId},
                                                     {"projectName", "门头"},
                                                     {"orderDate", orderDate},
                                                     {"dueDate", dueDate},
                                                     {"bom", bom}}}));
        // A fatal ASSERT can only be used in a function returning void, so a helper that answers
        // an id has to use EXPECT.
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    // The default kind is not a deposit, so a plain pay() counts towards what was received but
    // never towards depositAmount.
    int64_t pay(int64_t orderId, double amount, const std::string& kind = "其他",
                const std::string& date = "2025-06-02") {
        json r = t.ok("SavePayment",
                      json::array({json{{"orderId", orderId}, {"amount", amount}, {"kind", kind}, {"payDate", date}}}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    // Goes through call, not ok, because the tests need the refusal and its wording as well as the
    // value. A percent of 0 means the amount is taken as entered; any other percent asks for a
    // share of the quote.
    CallOutcome checkPayment(json in, double percent) {
        return t.call("CheckPayment", json::array({in, percent}));
    }
    // An orderId of 0 stands for an order not saved yet; a real id means that order is being
    // edited.
    CallOutcome checkCredit(int64_t customerId, double quote, int64_t orderId) {
        return t.call("CheckOrderCredit", json::array({customerId, quote, orderId}));
    }

    // Members are built in the order they are declared, so the time is already fixed when the
    // application starts, and it stays fixed until the application is gone.
    FixedClock clock;
    TestApp t;
    int64_t customer = 0;
};

TEST_F(MoneyChecks, ADepositShareOfTheQuoteRoundsToCentsHalvesAwayFromZero) {
    struct Case {
        double quote, percent, amount;
    };
    // The percent is out of 100: 1326 × 30 / 100 = 397.80, and 100.01 × 33.33 / 100 = 33.333333,
    // which rounds to 33.33.
    const std::vector<Case> cases = {
        {1326, 50, 663},         // the usual half up front
        {1326, 30, 397.8},       //
        {99.99, 50, 50},         // 49.995 → 50.00
        {0.2, 12.5, 0.03},       // exactly half a cent rounds up
        {0.1, 15, 0.02},         // 0.015 → 0.02, not 0.01 as 0.1 × 0.15 in doubles would give
        {100.01, 33.33, 33.33},  //
        {1326, 100, 1326},       //
        {1326, 0.5, 6.63},       //
        {0.01, 10, 0},           // a tenth of a cent is no money at all
    };
    for (const auto& c : cases) {
        const int64_t id = order(c.quote, customer);
        // The amount sent is 0, so the figure that comes back can only have been worked out from
        // the quote and the percent.
        auto r = checkPayment({{"orderId", id}, {"kind", "定金"}, {"amount", 0}}, c.percent);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_DOUBLE_EQ(r.value["amount"].get<double>(), c.amount) << c.quote << " × " << c.percent << "%";
        EXPECT_DOUBLE_EQ(r.value["quoteAmount"].get<double>(), c.quote);
    }
}

TEST_F(MoneyChecks, PaymentChecksRefuseWhatCannotBeWorkedOut) {
    const int64_t id = order(1326, customer);
    struct Case {
        json in;
        double percent;
        std::string error;
    };
    // The percent must lie within 0 to 100 and is accepted for a deposit alone; leaving the kind
    // out is refused just like naming another kind. 订金 is a lookalike of 定金 and is not taken for
    // it. 1e300 is a finite double, yet still beyond the range of an amount.
    const std::vector<Case> cases = {
        {{{"orderId", 0}, {"amount", 10}}, 0, "请选择对应订单"},
        {{{"orderId", id + 100}, {"amount", 10}}, 0, "订单不存在"},
        {{{"orderId", id}, {"kind", "定金"}}, 101, "定金比例需在 0 到 100 之间"},
        {{{"orderId", id}, {"kind", "定金"}}, -5, "定金比例需在 0 到 100 之间"},
        {{{"orderId", id}, {"kind", "尾款"}}, 50, "只有定金可按报价比例计算"},
        {{{"orderId", id}}, 50, "只有定金可按报价比例计算"},
        {{{"orderId", id}, {"kind", "订金"}}, 0, "收款类型无效：订金（可选：定金、进度款、尾款、其他）"},
        {{{"orderId", id}, {"amount", 1e300}}, 0, "收款金额超出范围"},
    };
    for (const auto& c : cases) {
        auto r = checkPayment(c.in, c.percent);
        EXPECT_FALSE(r.ok) << c.in.dump();
        EXPECT_EQ(r.error, c.error) << c.in.dump();
    }
    // None of these calls may leave a payment row behind.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM payments"), 0);
}

TEST_F(MoneyChecks, AnOverpaymentIsMeasuredAgainstWhatTheOrderHasReceivedBesides) {
    const int64_t id = order(1326, customer);
    const int64_t deposit = pay(id, 663, "定金");
    struct Case {
        const char* what;
        json in;
        double before, after, overpaidBy;
    };
    // paidAmount is what the order received without the payment being checked, paidAfter adds the
    // amount, and overpaidBy is the part above the quote, never below 0. For 1000: 663 + 1000 =
    // 1663, and 1663 − 1326 = 337. With the deposit's own id its 663 drops out: 0 + 1400 − 1326 =
    // 74.
    const std::vector<Case> cases = {
        {"the rest exactly", {{"orderId", id}, {"amount", 663}}, 663, 1326, 0},
        {"a cent short", {{"orderId", id}, {"amount", 662.99}}, 663, 1325.99, 0},
        {"a cent over", {{"orderId", id}, {"amount", 663.01}}, 663, 1326.01, 0.01},
        {"well over", {{"orderId", id}, {"amount", 1000}}, 663, 1663, 337},
        {"a changed payment leaves its old amount out", {{"id", deposit}, {"orderId", id}, {"amount", 1400}}, 0,
         1400, 74},
    };
    // The check stores nothing, so every case starts from the same 663 received.
    for (const auto& c : cases) {
        auto r = checkPayment(c.in, 0);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_DOUBLE_EQ(r.value["paidAmount"].get<double>(), c.before) << c.what;
        EXPECT_DOUBLE_EQ(r.value["paidAfter"].get<double>(), c.after) << c.what;
        EXPECT_DOUBLE_EQ(r.value["overpaidBy"].get<double>(), c.overpaidBy) << c.what;
    }
    // A quote of 0 is passed by any payment.
    auto r = checkPayment({{"orderId", order(0.0, customer)}, {"amount", 10}}, 0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_DOUBLE_EQ(r.value["overpaidBy"].get<double>(), 10);
    // The check never refuses the save: the payment above the quote is recorded.
    pay(id, 1000);
    // 663 + 1000 = 1663 is above the quote of 1326, and an overpaid order counts as settled.
    EXPECT_EQ(t.text("SELECT status FROM orders WHERE id=" + std::to_string(id)), "已结清");
}

TEST_F(MoneyChecks, TheCreditCheckAddsThisOrderToWhatTheCustomerOwesElsewhere) {
    const int64_t owing = order(1326, customer);  // owes 663 after the deposit
    pay(owing, 663, "定金");
    // If the 100 paid above were netted, the customer would owe 563 elsewhere instead of 663, and
    // the cases below would fail.
    const int64_t overpaid = order(500, customer);  // paid 100 above: owes nothing, nets nothing
    pay(overpaid, 600);
    const int64_t unlimited = addCustomer("无额度客户", 0);
    order(50000, unlimited);

    struct Case {
        const char* what;
        int64_t customerId;
        double quote;
        int64_t orderId;
        double outstanding, orderOwed, total, exceedBy;
        bool over;
    };
    // orderOwed is the quote given less what that order has received; outstanding is what the
    // customer's other orders owe. Editing the overpaid order at 2000 gives 2000 − 600 = 1400,
    // plus 663 from the other order is 2063, which is 63 past the limit. A total of exactly 2000
    // is not over.
    const std::vector<Case> cases = {
        {"a new order up to the limit", customer, 1337, 0, 663, 1337, 2000, 0, false},
        {"a new order a cent past it", customer, 1337.01, 0, 663, 1337.01, 2000.01, 0.01, true},
        {"editing leaves the order's own balance out", customer, 1326, owing, 0, 663, 663, 0, false},
        {"editing counts only what the order has not received", customer, 3000, owing, 0, 2337, 2337, 337, true},
        {"editing the overpaid order", customer, 2000, overpaid, 663, 1400, 2063, 63, true},
        {"a limit of 0 is none", unlimited, 1e6, 0, 50000, 1e6, 1050000, 0, false},
    };
    for (const auto& c : cases) {
        auto r = checkCredit(c.customerId, c.quote, c.orderId);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        const json& v = r.value;
        EXPECT_DOUBLE_EQ(v["outstanding"].get<double>(), c.outstanding) << c.what;
        EXPECT_DOUBLE_EQ(v["orderOwed"].get<double>(), c.orderOwed) << c.what;
        EXPECT_DOUBLE_EQ(v["total"].get<double>(), c.total) << c.what;
        EXPECT_DOUBLE_EQ(v["exceedBy"].get<double>(), c.exceedBy) << c.what;
        EXPECT_EQ(v["over"].get<bool>(), c.over) << c.what;
    }
    auto r = checkCredit(customer, 10, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value["customerName"], "远航装饰");
    EXPECT_DOUBLE_EQ(r.value["creditLimit"].get<double>(), 2000);

    // These come back as failed calls with a message, unlike a customer over the limit, which is a
    // successful answer with over set.
    for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
             {json::array({0, 10, 0}), "请选择客户"},
             {json::array({customer + 100, 10, 0}), "客户不存在"},
             {json::array({customer, -1, 0}), "报价金额不能为负数"},
             {json::array({customer, 1e300, 0}), "报价金额超出范围"},
         }) {
        auto refused = t.call("CheckOrderCredit", args);
        EXPECT_FALSE(refused.ok) << args.dump();
        EXPECT_EQ(refused.error, error) << args.dump();
    }
}

TEST_F(MoneyChecks, OrderRowsCarryTheDepositReceivedAndSettleOnAllPayments) {
    const int64_t id = order(1326, customer);
    const int64_t plain = order(200, customer);
    pay(id, 663, "定金");
    pay(id, 100, "进度款");
    json detail = t.ok("GetOrder", json::array({id}));
    // Only the payment of kind 定金 counts here: 663, not the 763 received in all.
    EXPECT_DOUBLE_EQ(detail["order"]["depositAmount"].get<double>(), 663);
    EXPECT_EQ(detail["order"]["status"], "部分回款");
    // Both payments carry the same pay date, so the one saved later comes first.
    EXPECT_EQ(detail["payments"][0]["kind"], "进度款");
    // 663 + 100 + 563 = 1326 settles the order exactly, while the deposit stays at 663.
    pay(id, 563, "尾款");
    json page = t.ok("PageOrders", json::array({json{{"offset", 0}, {"limit", 10}}}));
    ASSERT_EQ(page["rows"].size(), 2u);
    // The listing puts the newer order first, so the first order saved is in the second row.
    EXPECT_EQ(page["rows"][1]["id"], id);
    EXPECT_DOUBLE_EQ(page["rows"][1]["depositAmount"].get<double>(), 663);
    EXPECT_EQ(page["rows"][1]["status"], "已结清");
    // An order without deposits answers as it always did, without the field.
    EXPECT_EQ(page["rows"][0]["id"], plain);
    EXPECT_FALSE(page["rows"][0].contains("depositAmount"));
}

TEST_F(MoneyChecks, TheAgingWorkbookHoldsTheBucketsAndTheirTotals) {
    // From 2025-05-01 to the clock's 2025-06-15 is 30 + 15 = 45 days, which puts the open 663 in
    // the 31–60 bucket.
    const int64_t late = order(1326, customer, "2025-04-20", "2025-05-01");  // 45 days past due
    pay(late, 663, "定金");
    order(1500, customer, "2025-06-10", "2025-07-10");  // not yet due
    const int64_t overpaid = order(500, customer);
    pay(overpaid, 600);
    const int64_t other = addCustomer("青禾花店", 0);
    order(88.8, other, "2025-01-02");  // no due date: aged from the order date, 164 days

    t.signInAs("boss");
    // The path is given without an extension; the export adds .xlsx and reports the full path.
    const fs::path file = t.dir().path() / "aging";
    t.shell().answerPath(file.string());
    // An empty asOf means today by the fixed clock, which the heading and the suggested file name
    // then show.
    json r = t.ok("ExportAging", json::array({json{{"asOf", ""}}}));
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["path"], file.string() + ".xlsx");
    ASSERT_FALSE(t.shell().shown.empty());
    EXPECT_EQ(t.shell().shown.back().defaultName, "账龄分析_2025-06-15_20250615_100000.xlsx");

    json wb = readWorkbookDump(file.string() + ".xlsx");
    // Stops here if the workbook could not be read, since the lookups below need a real object.
    ASSERT_FALSE(wb.is_null());
    EXPECT_EQ(wb["sheets"], json({"账龄分析", "订单明细"}));
    EXPECT_EQ(wb["active"], "账龄分析");
    const json& cells = wb["sheet"]["账龄分析"]["cells"];
    // Reads columns A to H of one row. The cells are a const json, where looking up an absent key
    // is undefined, so ask only for rows the sheet holds.
    auto row = [&](int r) {
        json out = json::array();
        for (char c = 'A'; c <= 'H'; ++c) out.push_back(cells[std::string(1, c) + std::to_string(r)]["v"]);
        return out;
    };
    EXPECT_EQ(row(1), json({"客户（截至 2025-06-15）", "未到期", "1–30 天", "31–60 天", "61–90 天", "90 天以上",
                            "合计欠款", "预收款"}));
    // By name, as the report lists them.
    EXPECT_EQ(row(2), json({"远航装饰", 1500, 0, 663, 0, 0, 2163, 100}));
    EXPECT_EQ(row(3), json({"青禾花店", 0, 0, 0, 0, 88.8, 88.8, 0}));
    // The totals add up the customers: 2163 + 88.8 = 2251.8 owed. The 100 overpaid stands in its
    // own column and is not taken off the debt.
    EXPECT_EQ(row(4), json({"合计", 1500, 0, 663, 0, 88.8, 2251.8, 100}));
    // Amounts must be numeric cells with a number format; stored as text they could not be summed
    // in the workbook.
    for (const char* amount : {"B2", "D2", "G4", "H4"}) {
        EXPECT_EQ(cells[amount]["fmt"], "#,##0.00") << amount;
        EXPECT_EQ(cells[amount]["t"], "n") << amount;
    }
    EXPECT_EQ(wb["sheet"]["账龄分析"]["maxRow"], 4);

    const json& orders = wb["sheet"]["订单明细"]["cells"];
    // A heading and four orders; unlike the first sheet, this one has no totals row.
    EXPECT_EQ(wb["sheet"]["订单明细"]["maxRow"], 5);
    EXPECT_EQ(orders["A2"]["v"], "远航装饰");
    EXPECT_EQ(orders["F2"]["v"], 45);
    EXPECT_EQ(orders["G2"]["v"], "31–60 天");
    EXPECT_EQ(orders["J2"]["v"], 663);
    EXPECT_EQ(orders["J2"]["fmt"], "#,##0.00");
    EXPECT_EQ(orders["G3"]["v"], "多收");
    // The detail keeps the sign, 500 − 600 = −100, where the summary shows the same money as a
    // positive prepayment.
    EXPECT_EQ(orders["J3"]["v"], -100);
    EXPECT_EQ(orders["G4"]["v"], "未到期");
    EXPECT_EQ(orders["A5"]["v"], "青禾花店");
    EXPECT_EQ(orders["F5"]["v"], 164);
    EXPECT_EQ(orders["G5"]["v"], "90 天以上");

    // A malformed day is refused before any dialog.
    const size_t dialogs = t.shell().shown.size();
    r = t.ok("ExportAging", json::array({json{{"asOf", "2025-13-45"}}}));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["message"], "截至日期格式应为 YYYY-MM-DD");
    // An unchanged count proves that no save dialog was opened for the refused day.
    EXPECT_EQ(t.shell().shown.size(), dialogs);
}

}  // namespace
}  // namespace hv::test
