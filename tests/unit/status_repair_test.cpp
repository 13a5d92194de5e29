// A payment and the status it gives its order are one change: either both are stored or
// neither. And an order whose recomputation an earlier version lost in a crash is put right at
// the next start, while a status someone chose by hand stays.
#include "test_support.h"

namespace hv::test {
namespace {

void addOrder(TestApp& t, int id, const std::string& status, const std::string& updatedAt) {
    t.exec("INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount, status, created_at, "
           "updated_at) VALUES(" + std::to_string(id) + ", 'DD" + std::to_string(id) + "', '2025-01-01', 1, '项目', 100, '" +
           status + "', '2025-01-01 00:00:00', '" + updatedAt + "')");
}

void addPayment(TestApp& t, int orderId, double amount, const std::string& createdAt) {
    t.exec("INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(" + std::to_string(orderId) + ", " +
           std::to_string(amount) + ", '2025-01-01', '" + createdAt + "')");
}

std::string statusOf(TestApp& t, int id) { return t.text("SELECT status FROM orders WHERE id = " + std::to_string(id)); }

TEST(OrderStatus, StartUpPutsRightWhatACrashLeftAndKeepsWhatWasChosenByHand) {
    FixedClock clock("2025-04-01 09:00:00");
    TestApp t;
    t.signInAs("boss");
    t.exec("INSERT INTO customers(id, name, created_at, updated_at) VALUES(1, '客户', '', '')");
    struct Case {
        int id;
        const char* stored;
        const char* updatedAt;
        double paid;
        const char* paidAt;
        const char* after;
    };
    const Case cases[] = {
        // Paid in full after the last change, the recomputation lost.
        {1, "未结款", "2025-01-01 00:00:00", 100, "2025-01-02 10:00:00", "已结清"},
        // Settled, then a payment was changed down in the same second, recomputation lost.
        {2, "已结清", "2025-01-05 00:00:00", 30, "2025-01-05 00:00:00", "部分回款"},
        // The rule keeps "已开票未回款" under a partial payment.
        {3, "已开票未回款", "2025-01-01 00:00:00", 50, "2025-01-02 10:00:00", "已开票未回款"},
        // Chosen by hand after the payment: the user's word stands.
        {4, "未结款", "2025-03-01 00:00:00", 100, "2025-02-01 00:00:00", "未结款"},
        // Marked settled by hand with nothing recorded: no payment to go by.
        {5, "已结清", "2025-03-01 00:00:00", 0, "", "已结清"},
        // Already consistent.
        {6, "部分回款", "2025-01-01 00:00:00", 40, "2025-01-02 10:00:00", "部分回款"},
    };
    for (const auto& c : cases) {
        addOrder(t, c.id, c.stored, c.updatedAt);
        if (c.paid > 0) addPayment(t, c.id, c.paid, c.paidAt);
    }

    auto again = t.startAgain();
    for (const auto& c : cases) EXPECT_EQ(statusOf(t, c.id), c.after) << "order " << c.id;
    EXPECT_EQ(t.text("SELECT updated_at FROM orders WHERE id = 1"), "2025-04-01 09:00:00");
    EXPECT_EQ(t.text("SELECT updated_at FROM orders WHERE id = 6"), "2025-01-01 00:00:00");
    EXPECT_EQ(t.text("SELECT action_type || '|' || content FROM logs WHERE content LIKE '启动时%结款状态%'"),
              "修改|启动时按收款记录更正订单结款状态 2 个：DD1、DD2");

    // A second start finds nothing more to do.
    auto third = t.startAgain();
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE content LIKE '启动时%结款状态%'"), 1);
}

// When the status cannot be written, the payment is not stored either, and the call says so.
TEST(OrderStatus, APaymentWhoseStatusCannotBeWrittenIsNotStored) {
    TestApp t;
    t.signInAs("boss");
    t.exec("INSERT INTO customers(id, name, created_at, updated_at) VALUES(1, '客户', '', '')");
    addOrder(t, 1, "未结款", "2025-01-01 00:00:00");
    auto first = t.ok("SavePayment", {{{"orderId", 1}, {"amount", 40}}});
    ASSERT_EQ(first["ok"], true);
    ASSERT_EQ(statusOf(t, 1), "部分回款");
    t.refuse("status_locked", "BEFORE UPDATE OF status ON orders", "状态被锁定");

    const std::string paymentsBefore = t.text("SELECT group_concat(id || ':' || amount, ',') FROM payments");
    struct Case {
        const char* what;
        json args;
        const char* message;
    };
    const Case cases[] = {
        {"a new payment that settles the order", {{{"orderId", 1}, {"amount", 60}}}, "保存失败：状态被锁定"},
        {"a change that settles the order", {{{"id", first["id"]}, {"orderId", 1}, {"amount", 100}}}, "保存失败：状态被锁定"},
    };
    for (const auto& c : cases) {
        auto r = t.ok("SavePayment", c.args);
        EXPECT_EQ(r["ok"], false) << c.what;
        EXPECT_EQ(r["message"], c.message) << c.what;
    }
    auto deleted = t.ok("DeletePayment", {first["id"]});
    EXPECT_EQ(deleted["message"], "删除失败：状态被锁定");
    EXPECT_EQ(t.text("SELECT group_concat(id || ':' || amount, ',') FROM payments"), paymentsBefore);
    EXPECT_EQ(statusOf(t, 1), "部分回款");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE content LIKE '%收款%'"), 1);
}

}  // namespace
}  // namespace hv::test
