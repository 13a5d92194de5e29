// Orders through the registry, with JSON as the page sends it: numbering, the bill of materials
// and its quote, the status a save stores, the listing's computed figures, and deleting an order
// as one transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/orders_rows.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Exercises orders from numbering to deletion through the registry, on a fresh application per
// test. Helpers either save through SaveOrder and SavePayment, as the page does, or insert rows by
// SQL where a test needs a state of its own making. Tests then compare what the operations answer
// with what the tables hold, so a refused or failed save is also checked for rows left behind. Log
// rows and the remembered order types are checked along with the orders that cause them. This
// stamp fills the time columns of rows inserted directly, and it differs from the fixture's clock.
constexpr const char* kStamp = "2025-01-01 00:00:00";

// The order-type choices and remembering a type, on the held connection as the order form uses them.
std::vector<std::string> typeOptions(TestApp& t) {
    // The handle lives until the function returns, so the choices are read while the connection is
    // held.
    auto c = t->db()->lock();
    return orderTypeOptions(c);
}
void rememberType(TestApp& t, const std::string& type) {
    auto c = t->db()->lock();
    rememberOrderType(c, type);
}

int64_t addCustomer(TestApp& t, const std::string& name) {
    t.exec("INSERT INTO customers(name, created_at, updated_at) VALUES('" + name + "','" + kStamp + "','" + kStamp +
           "')");
    return t.count("SELECT MAX(id) FROM customers");
}

// An order row inserted directly, for fixtures that only need numbers to exist.
void addOrderNo(TestApp& t, const std::string& orderNo) {
    // Customer 1 is a filler that fits the column; the applications that use this helper are not
    // given such a customer first.
    t.exec("INSERT INTO orders(order_no, order_date, customer_id, project_name, created_at, updated_at) VALUES('" +
           orderNo + "','2025-03-05',1,'p','" + kStamp + "','" + kStamp + "')");
}

json bomLine(const std::string& name, double qty, double price) {
    return json{{"materialName", name}, {"qty", qty}, {"price", price}};
}

// Answers the result object even for a refused save, so callers must look at its ok field
// themselves.
json saveOrder(TestApp& t, json input) { return t.ok("SaveOrder", json::array({std::move(input)})); }

// Saves a new order quoted by one line and answers its id.
int64_t newOrder(TestApp& t, int64_t customerId, const std::string& project, double quote) {
    json bom = json::array();
    // A quote of 0 sends an empty bill rather than a line priced 0, which gives tests an order
    // without any bill rows.
    if (quote != 0) bom.push_back(bomLine("铝板", 1, quote));
    json r = saveOrder(t, {{"customerId", customerId}, {"projectName", project}, {"bom", bom}});
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return r["id"].get<int64_t>();
}

void pay(TestApp& t, int64_t orderId, double amount) {
    json r = t.ok("SavePayment", json::array({json{{"orderId", orderId}, {"amount", amount}}}));
    // ASSERT leaves only this helper; the calling test carries on after a failed payment.
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
}

// Every test here starts on 2025-03-05, signed in as an administrator, with one customer and no
// orders, so the first generated number is AD20250305001.
class Orders : public ::testing::Test {
protected:
    Orders() : clock("2025-03-05 10:00:00") {
        t.signInAs("boss", "admin");
        customer = addCustomer(t, "甲广告公司");
    }
    FixedClock clock;
    TestApp t;
    int64_t customer = 0;
};

TEST_F(Orders, GenerateOrderNoTakesTheFirstFreeNumberAfterTheDaysCount) {
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    };
    // The search starts at the day's count plus one and moves up past taken numbers. With 001 and
    // 003 stored the count is 2, so it tries 003, finds it taken and answers 004; the gap at 002
    // is not filled.
    const std::vector<Case> cases = {
        {{}, "AD20250305001"},
        {{"AD20250305001", "AD20250305003"}, "AD20250305004"},     // base 2: 003 is taken
        {{"AD20250304001", "AD20250304002"}, "AD20250305001"},     // another day's numbers
        {{"ad20250305-typed"}, "AD20250305002"},                   // typed numbers count, any case
    };
    for (const auto& c : cases) {
        // A new application for each case keeps the numbers of one from counting in the next. The
        // fixture's clock still sets the day, and nobody is signed in here, so a number can be
        // generated without a session.
        TestApp fresh;
        for (const auto& no : c.existing) addOrderNo(fresh, no);
        EXPECT_EQ(fresh.ok("GenerateOrderNo").get<std::string>(), c.expected) << ::testing::PrintToString(c.existing);
    }
}

TEST_F(Orders, QuoteIsTheOnceRoundedSumOfTheCountingLines) {
    struct Case {
        const char* what;
        json bom;
        double inputQuote;
        std::vector<double> storedAmounts;
        double quote;
    };
    // The quote sent is ignored in favour of the bill: 999 becomes 2 × 10.5 = 21, and 500 with no
    // lines becomes 0. Three times 0.333 is 0.999, which rounds to 1.00, although the stored line
    // amounts add up to only 0.99.
    const std::vector<Case> cases = {
        {"zero-quantity and blank-name lines are dropped",
         json::array({bomLine("亚克力", 2, 10.5), bomLine("钢材", 0, 99), bomLine("  ", 1, 50)}), 999, {21.0}, 21.0},
        // 0.999 in all: each line stores 0.33, the quote rounds the sum once.
        {"three thirds", json::array({bomLine("a", 1, 0.333), bomLine("b", 1, 0.333), bomLine("c", 1, 0.333)}), 0,
         {0.33, 0.33, 0.33}, 1.0},
        {"no lines", json::array(), 500, {}, 0.0},
    };
    for (const auto& c : cases) {
        json r = saveOrder(t, {{"customerId", customer}, {"projectName", "门头"}, {"quoteAmount", c.inputQuote},
                               {"bom", c.bom}});
        ASSERT_TRUE(r["ok"].get<bool>()) << c.what << r.dump();
        json detail = t.ok("GetOrder", json::array({r["id"]}));
        EXPECT_DOUBLE_EQ(detail["order"]["quoteAmount"].get<double>(), c.quote) << c.what;
        std::vector<double> amounts;
        // Reads the amounts stored per line, whose list also shows which lines were dropped.
        for (const auto& line : detail["bom"]) amounts.push_back(line["amount"].get<double>());
        EXPECT_EQ(amounts, c.storedAmounts) << c.what;
    }
}

TEST_F(Orders, ANewOrderIsRecomputedAnEditedOneKeepsItsStatus) {
    struct Case {
        std::string chosen, storedNew;
    };
    // A new order has no payments, so a status claiming money received falls back to 未结款. 已开票未回款
    // claims none and is kept.
    for (const auto& c : std::vector<Case>{{"已结清", "未结款"}, {"部分回款", "未结款"}, {"已开票未回款", "已开票未回款"},
                                           {"", "未结款"}}) {
        json r = saveOrder(t, {{"customerId", customer}, {"projectName", "招牌"}, {"status", c.chosen},
                               {"bom", json::array({bomLine("钢材", 1, 100)})}});
        int64_t id = r["id"].get<int64_t>();
        EXPECT_EQ(t.text("SELECT status FROM orders WHERE id=" + std::to_string(id)), c.storedNew) << c.chosen;

        json detail = t.ok("GetOrder", json::array({id}));
        // The edit sends the number back as it was stored and changes only the status.
        json edit = {{"id", id},
                     {"orderNo", detail["order"]["orderNo"]},
                     {"customerId", customer},
                     {"projectName", "招牌"},
                     {"status", "已结清"},
                     {"bom", json::array({bomLine("钢材", 1, 100)})}};
        ASSERT_TRUE(saveOrder(t, edit)["ok"].get<bool>());
        // Nothing was paid, yet the status chosen in an edit stands, because only a new order is
        // recomputed.
        EXPECT_EQ(t.text("SELECT status FROM orders WHERE id=" + std::to_string(id)), "已结清") << "edited";
    }
}

TEST_F(Orders, SaveWritesTheRowTheBillAndOneLogRow) {
    // A blank number asks for a generated one. The spaces around the name and the type show which
    // values are trimmed on the way in.
    json r = saveOrder(t, {{"customerId", customer},
                           {"orderNo", "  "},
                           {"projectName", "  楼顶大字 "},
                           {"projectType", " 发光字 "},
                           {"bom", json::array({bomLine("LED灯", 3, 2.5)})}});
    // The id is taken from the answer itself, so this compares the remaining fields and proves
    // that there are no others.
    ASSERT_EQ(r, (json{{"ok", true}, {"message", "订单已保存"}, {"id", r["id"]}, {"path", ""}}));
    int64_t id = r["id"].get<int64_t>();
    json o = t.ok("GetOrder", json::array({id}))["order"];
    EXPECT_EQ(o["orderNo"], "AD20250305001");
    // No order date was sent, so the clock's day is used.
    EXPECT_EQ(o["orderDate"], "2025-03-05");
    EXPECT_EQ(o["projectName"], "楼顶大字");
    // The type is stored on the order with its spaces, while the remembered choice below is
    // trimmed.
    EXPECT_EQ(o["projectType"], " 发光字 ");
    EXPECT_EQ(o["invoiceStatus"], "未开票");
    EXPECT_EQ(o["createdBy"], "boss");
    EXPECT_EQ(o["createdAt"], "2025-03-05 10:00:00");
    // The log keeps the project name as typed, though the order row has it trimmed.
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='新增'"), "新增订单：AD20250305001 /   楼顶大字 ");
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key='order_types'"), R"(["发光字"])");

    // An update replaces the bill whole and keeps who created the order.
    clock.set("2025-03-06 09:00:00");
    // The edit leaves out the type and the status and gives a bill with other materials than the
    // first.
    json edit = {{"id", id},
                 {"orderNo", "AD-改"},
                 {"orderDate", "2025-03-01"},
                 {"customerId", customer},
                 {"projectName", "楼顶大字"},
                 {"bom", json::array({bomLine("钢材", 1, 7), bomLine("油漆", 2, 1.25)})}};
    EXPECT_EQ(saveOrder(t, edit), (json{{"ok", true}, {"message", "订单已更新"}, {"id", id}, {"path", ""}}));
    json d = t.ok("GetOrder", json::array({id}));
    EXPECT_EQ(d["order"]["orderNo"], "AD-改");
    // 1 × 7 + 2 × 1.25 = 9.5, worked out afresh from the new bill.
    EXPECT_DOUBLE_EQ(d["order"]["quoteAmount"].get<double>(), 9.5);
    // The clock has moved on a day, so an update that rewrote the creation time would show here.
    EXPECT_EQ(d["order"]["createdAt"], "2025-03-05 10:00:00");
    ASSERT_EQ(d["bom"].size(), 2u);
    EXPECT_EQ(d["bom"][0]["materialName"], "钢材");
    EXPECT_EQ(d["bom"][1]["materialName"], "油漆");
    // Counted over the whole table: the LED line of the first save must be gone, not just hidden
    // from the answer.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom"), 2);
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='修改'"), "修改订单：AD-改 / 楼顶大字");
}

TEST_F(Orders, RefusedSavesChangeNothing) {
    int64_t existing = newOrder(t, customer, "门头", 10);
    // Saving the fixture order has already written to the log, so the refusals are measured
    // against this count and not against 0.
    const int64_t logsBefore = t.count("SELECT COUNT(1) FROM logs");
    struct Case {
        json input;
        std::string message;
        bool signedIn = true;
    };
    // The first case lacks both customer and project name and gets the message about the customer,
    // which is checked first. A negative quote is refused even though a quote sent along is
    // otherwise ignored. 1e300 × 1e300 overflows a double to infinity and is refused as out of
    // range.
    const std::vector<Case> cases = {
        {{{"customerId", 0}, {"projectName", ""}}, "请选择客户"},
        {{{"customerId", customer}, {"projectName", " \t "}}, "请填写项目名称"},
        {{{"customerId", customer}, {"projectName", "x"}, {"quoteAmount", -0.01}}, "报价金额不能为负数"},
        {{{"id", existing + 100}, {"customerId", customer}, {"projectName", "x"}, {"bom", json::array({bomLine("a", 1, 1)})}},
         "订单不存在"},
        {{{"customerId", customer}, {"projectName", "x"}, {"bom", json::array({bomLine("a", 1e300, 1e300)})}},
         "物料清单金额超出范围"},
        {{{"customerId", customer}, {"projectName", "x"}}, "请先登录", false},
    };
    for (const auto& c : cases) {
        // Nobody signs in again afterwards, so the signed-out case has to stay last.
        if (!c.signedIn) t.signOut();
        json r = saveOrder(t, c.input);
        EXPECT_EQ(r, (json{{"ok", false}, {"message", c.message}, {"id", 0}, {"path", ""}}));
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM orders"), 1);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom"), 1);
    // Bill lines tied to another order would mean that a refused save had stored part of its work.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom WHERE order_id <> " + std::to_string(existing)), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logsBefore);
}

TEST_F(Orders, ADuplicateNumberIsRefusedInWordsAndChangesNothing) {
    int64_t first = newOrder(t, customer, "门头", 10);
    int64_t second = newOrder(t, customer, "招牌", 20);
    const std::string firstNo = t.text("SELECT order_no FROM orders WHERE id=" + std::to_string(first));
    struct Case {
        const char* what;
        json input;
    };
    // The new order's number has blanks around it and still clashes, because it is trimmed before
    // the comparison. The edit uses a number held by another order.
    const std::vector<Case> cases = {
        {"a new order", {{"customerId", customer}, {"orderNo", " " + firstNo + " "}, {"projectName", "x"}}},
        {"an edit onto a taken number",
         {{"id", second}, {"customerId", customer}, {"orderNo", firstNo}, {"projectName", "招牌"}}},
    };
    for (const auto& c : cases) {
        json r = saveOrder(t, c.input);
        EXPECT_EQ(r, (json{{"ok", false}, {"message", "保存失败：订单编号已存在：" + firstNo}, {"id", 0}, {"path", ""}}))
            << c.what;
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM orders"), 2);
    EXPECT_EQ(t.text("SELECT project_name FROM orders WHERE id=" + std::to_string(second)), "招牌");
    // The refused edit carried no bill, so the old line surviving shows that the bill was not
    // emptied before the save failed.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom WHERE order_id=" + std::to_string(second)), 1);
}

// Labour, transport and design fees are lines without a catalogue material; they count in the
// quote and are stored like any other line.
TEST_F(Orders, AFreeLineWithoutAMaterialIsKeptAndQuoted) {
    t.exec("INSERT INTO materials(name, created_at, updated_at) VALUES('亚克力板','" + std::string(kStamp) + "','" +
           kStamp + "')");
    const int64_t material = t.count("SELECT MAX(id) FROM materials");
    json catalogued = bomLine("亚克力板", 3, 442);
    // This line is tied to a catalogue row, so the two kinds of line are compared within one bill.
    catalogued["materialId"] = material;
    json labour = bomLine("安装人工", 1, 300);
    // A materialId of 0 marks a line without a catalogue material, and it reads back as 0.
    labour["materialId"] = 0;
    labour["unit"] = "项";
    json r = saveOrder(t, {{"customerId", customer}, {"projectName", "门头"}, {"bom", json::array({catalogued, labour})}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    json d = t.ok("GetOrder", json::array({r["id"]}));
    // 3 × 442 = 1326 plus 300 for labour gives 1626.
    EXPECT_DOUBLE_EQ(d["order"]["quoteAmount"].get<double>(), 1626.0);
    ASSERT_EQ(d["bom"].size(), 2u);
    EXPECT_EQ(d["bom"][1]["materialId"], 0);
    EXPECT_EQ(d["bom"][1]["materialName"], "安装人工");
    EXPECT_EQ(d["bom"][1]["unit"], "项");
    EXPECT_DOUBLE_EQ(d["bom"][1]["amount"].get<double>(), 300.0);
}

TEST_F(Orders, ListingComputesPaidAndDueAndSurvivesAMissingCustomer) {
    // This customer is removed by SQL further down, which leaves an order whose customer no longer
    // exists.
    int64_t gone = addCustomer(t, "乙公司");
    int64_t overpaid = newOrder(t, customer, "超付项目", 100);
    pay(t, overpaid, 30);
    pay(t, overpaid, 90);
    int64_t unpaid = newOrder(t, customer, "未付项目", 55.5);
    int64_t orphan = newOrder(t, gone, "孤儿项目", 8);
    t.exec("DELETE FROM customers WHERE id=" + std::to_string(gone));
    // A number with letters in it lets the keyword case search in lower case.
    t.exec("UPDATE orders SET order_no='AD-ORPHAN-7' WHERE id=" + std::to_string(orphan));

    struct Case {
        json filter;
        std::vector<int64_t> ids;
    };
    // Rows come newest first. A blank keyword, the status 全部 and a customerId of −1 each mean no
    // filter. The keyword is trimmed and also searches customer names, but the status is compared
    // as it stands, so 已结清 with a trailing blank finds nothing.
    const std::vector<Case> cases = {
        {json::object(), {orphan, unpaid, overpaid}},
        {{{"keyword", "   "}, {"status", "全部"}, {"customerId", -1}}, {orphan, unpaid, overpaid}},
        {{{"keyword", " orphan-7 "}}, {orphan}},  // order number, letters in any case
        {{{"keyword", "甲广告"}}, {unpaid, overpaid}},
        {{{"customerId", customer}}, {unpaid, overpaid}},
        {{{"status", "已结清"}}, {overpaid}},
        {{{"status", "已结清 "}}, {}},
    };
    for (const auto& c : cases) {
        json rows = t.ok("ListOrders", json::array({c.filter}));
        std::vector<int64_t> ids;
        for (const auto& r : rows) ids.push_back(r["id"].get<int64_t>());
        EXPECT_EQ(ids, c.ids) << c.filter.dump();
    }

    json rows = t.ok("ListOrders", json::array({json::object()}));
    ASSERT_EQ(rows.size(), 3u);
    // The order stays in the list with an empty name instead of disappearing along with its
    // customer.
    EXPECT_EQ(rows[0]["customerName"], "");
    EXPECT_EQ(rows[1]["paidAmount"], 0.0);
    EXPECT_EQ(rows[1]["dueAmount"], 55.5);
    EXPECT_EQ(rows[2]["paidAmount"], 120.0);
    // 100 − 30 − 90 = −20: an overpaid order shows a negative due amount, not 0.
    EXPECT_EQ(rows[2]["dueAmount"], -20.0);
    // Profit starts from the quote, not from the 120 received, and this order has no expenses to
    // take off.
    EXPECT_EQ(rows[2]["profit"], 100.0);
    EXPECT_EQ(rows[2]["status"], "已结清");
}

TEST_F(Orders, GetOrderAnswersEmptyListsAndRejectsAnUnknownId) {
    int64_t id = newOrder(t, customer, "空单", 0);
    json d = t.ok("GetOrder", json::array({id}));
    // Both lists must be arrays even when empty, so that the page can loop over them without a
    // test for null.
    EXPECT_EQ(d["bom"], json::array());
    EXPECT_EQ(d["payments"], json::array());
    // Only one order exists, so the next id belongs to none. The call itself fails here, whereas a
    // refused save answers a result.
    auto missing = t.call("GetOrder", json::array({id + 1}));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "订单不存在");
}

TEST_F(Orders, DeleteOrderIsOneTransaction) {
    int64_t id = newOrder(t, customer, "待删项目", 100);
    pay(t, id, 40);
    t.exec("INSERT INTO expenses(type, order_id, amount, expense_date, created_at) VALUES('材料'," +
           std::to_string(id) + ",12,'2025-03-05','" + kStamp + "')");
    // Counts, in this order: the order, its bill lines, its payments, the expenses tied to it, all
    // expenses, and the deletion log rows. Comparing the whole list catches any part of a deletion
    // that was left half done.
    auto snapshot = [&] {
        std::string ids = std::to_string(id);
        return std::vector<int64_t>{t.count("SELECT COUNT(1) FROM orders WHERE id=" + ids),
                                    t.count("SELECT COUNT(1) FROM order_bom WHERE order_id=" + ids),
                                    t.count("SELECT COUNT(1) FROM payments WHERE order_id=" + ids),
                                    t.count("SELECT COUNT(1) FROM expenses WHERE order_id=" + ids),
                                    t.count("SELECT COUNT(1) FROM expenses"),
                                    t.count("SELECT COUNT(1) FROM logs WHERE action_type='删除'")};
    };
    const std::vector<int64_t> before = snapshot();
    ASSERT_EQ(before, (std::vector<int64_t>{1, 1, 1, 1, 1, 0}));

    // A failure in the middle (after the bill lines are gone, before the expenses are detached).
    t.refuse("fail_payment_delete", "BEFORE DELETE ON payments", "注入的故障");
    json r = t.ok("DeleteOrder", json::array({id}));
    EXPECT_EQ(r, (json{{"ok", false}, {"message", "删除失败：注入的故障"}, {"id", 0}, {"path", ""}}));
    // The bill line was deleted before the trigger fired, so its being back proves that the
    // transaction was rolled back.
    EXPECT_EQ(snapshot(), before);

    t.dropTrigger("fail_payment_delete", "payments");
    r = t.ok("DeleteOrder", json::array({id}));
    EXPECT_EQ(r, (json{{"ok", true}, {"message", "订单已删除"}, {"id", 0}, {"path", ""}}));
    // The expense row is still there but no longer tied to the order: money spent outlives the
    // order it was spent on.
    EXPECT_EQ(snapshot(), (std::vector<int64_t>{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='删除'"), "删除订单：AD20250305001");

    // A second deletion finds no order and must not write another log row.
    r = t.ok("DeleteOrder", json::array({id}));
    EXPECT_EQ(r["message"], "订单不存在");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type='删除'"), 1);
}

TEST_F(Orders, OrderTypesRememberedFirstThenThoseInUse) {
    // The stored list holds A twice, once with blanks around it, to show that the choices are
    // trimmed and listed once.
    t.exec(R"(INSERT INTO settings(key, value) VALUES('order_types', '["A"," A ","B"]'))");
    // Types on orders are the second source of choices. C is new, A is already remembered, and the
    // empty type must not become a choice.
    for (const char* type : {"C", "A", ""}) {
        t.exec(std::string("INSERT INTO orders(order_no, order_date, customer_id, project_name, project_type, "
                           "created_at, updated_at) VALUES('N") +
               type + "','2025-03-05',1,'p','" + type + "','" + kStamp + "','" + kStamp + "')");
    }
    EXPECT_EQ(typeOptions(t), (std::vector<std::string>{"A", "B", "C"}));
    rememberType(t, "  B ");
    rememberType(t, "D");
    // B with blanks around it matches the stored B and adds nothing, while D goes to the end. The
    // entry with blanks that was there before is left alone.
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key='order_types'"), R"(["A"," A ","B","D"])");

    // Text that is not JSON counts as an empty list, so only the types in use remain, and the next
    // remembered type starts the list again.
    t.exec("UPDATE settings SET value='不是 JSON' WHERE key='order_types'");
    EXPECT_EQ(typeOptions(t), (std::vector<std::string>{"A", "C"}));
    rememberType(t, "A");
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key='order_types'"), R"(["A"])");
}

TEST(OrderOptions, CustomersByNameAndEmptyListsAsArrays) {
    TestApp t;
    t.signInAs("boss", "admin");
    // Compared as a whole, so a null in place of an empty array would fail.
    EXPECT_EQ(t.ok("GetOrderOptions"),
              (json{{"customers", json::array()}, {"materials", json::array()}, {"projectTypes", json::array()}}));
    addCustomer(t, "b乙");
    addCustomer(t, "a甲");
    addCustomer(t, "B丙");
    json opts = t.ok("GetOrderOptions");
    std::vector<std::string> names;
    for (const auto& c : opts["customers"]) names.push_back(c["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"B丙", "a甲", "b乙"}));  // byte order, not case-folded
    EXPECT_EQ(opts["customers"][0].size(), 11u);                         // the full customer record
}

// Customers of one name come in the order they were added, even after the first was edited.
TEST(OrderOptions, NamesakesComeInTheOrderTheyWereAdded) {
    TestApp t;
    t.signInAs("boss", "admin");
    std::vector<int64_t> added;
    // The ids are kept in the order of insertion to compare with the order of the answer.
    for (const char* name : {"华联", "华联", "华联", "爱家"}) added.push_back(addCustomer(t, name));
    // Editing the first namesake would move it if equal names were ordered by their last change.
    ASSERT_EQ(t.ok("SaveCustomer", json::array({{{"id", added[0]}, {"name", "华联"}, {"phone", "139"}}}))["ok"], true);
    const json opts = t.ok("GetOrderOptions");
    std::vector<int64_t> ids;
    for (const auto& c : opts["customers"]) ids.push_back(c["id"].get<int64_t>());
    // 爱家 was added last and also sorts last, since names are compared by bytes and not by
    // pronunciation.
    EXPECT_EQ(ids, (std::vector<int64_t>{added[0], added[1], added[2], added[3]}));
}

TEST(OrderAccess, EveryOrderAndPaymentOperationNeedsASignIn) {
    // No signInAs follows, so every call below runs without a session.
    TestApp t;
    struct Case {
        // simpleResult marks operations that answer ok false with a message; the others fail the
        // call with an error.
        const char* op;
        json args;
        bool simpleResult;
    };
    // Neither order 1 nor customer 1 was created, so getting the sign-in message shows that the
    // session is checked before the records are looked up.
    const std::vector<Case> cases = {
        {"ListOrders", json::array({json::object()}), false},
        {"GetOrder", json::array({1}), false},
        {"GetOrderOptions", json::array(), false},
        {"SaveOrder", json::array({json{{"customerId", 1}, {"projectName", "x"}}}), true},
        {"DeleteOrder", json::array({1}), true},
        {"ListPayments", json::array({"", ""}), false},
        {"SavePayment", json::array({json{{"orderId", 1}, {"amount", 1}}}), true},
        {"DeletePayment", json::array({1}), true},
        {"ListReceivables", json::array({json::object()}), false},
    };
    for (const auto& c : cases) {
        auto r = t.call(c.op, c.args);
        if (c.simpleResult) {
            ASSERT_TRUE(r.ok) << c.op;
            EXPECT_EQ(r.value["ok"], false) << c.op;
            EXPECT_EQ(r.value["message"], "请先登录") << c.op;
        } else {
            EXPECT_FALSE(r.ok) << c.op;
            EXPECT_EQ(r.error, "请先登录") << c.op;
        }
    }
}

}  // namespace
}  // namespace hv::test
