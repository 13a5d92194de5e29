// Payment kinds through the registry: what a save stores for each kind, the refusal of an
// unknown one, a change that names no kind, and older payments without the column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_support.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Gives each test one order quoted at 1326 to pay against. Payments are written through
// SavePayment and checked both in the table and in the listing.
class PaymentKinds : public ::testing::Test {
protected:
    PaymentKinds() : clock("2025-03-05 10:00:00") {
        t.signInAs("cashier", "user");
        t.exec("INSERT INTO customers(name, created_at, updated_at) VALUES('甲广告公司','2025-01-01','2025-01-01')");
        // The customer inserted above is taken to have id 1. As the first order on the fixed date,
        // this one gets the number AD20250305001 that the log check expects.
        json r = t.ok("SaveOrder", json::array({json{{"customerId", 1},
                                                     {"projectName", "门头招牌"},
                                                     {"bom", json::array({json{{"materialName", "铝板"},
                                                                               {"qty", 1},
                                                                               {"price", 1326}}})}}}));
        orderId = r["id"].get<int64_t>();
    }
    // Fills in the fixture's order unless the caller names one. The answer is returned unchecked,
    // because some tests expect ok to be false.
    json save(json in) {
        if (!in.contains("orderId")) in["orderId"] = orderId;
        return t.ok("SavePayment", json::array({in}));
    }
    std::string storedKind(int64_t paymentId) {
        return t.text("SELECT kind FROM payments WHERE id=" + std::to_string(paymentId));
    }

    FixedClock clock;
    TestApp t;
    int64_t orderId = 0;
};

TEST_F(PaymentKinds, EachKindIsStoredListedAndLogged) {
    struct Case {
        std::string given, stored, logTail;
    };
    // The given kind is trimmed, and an empty one is stored as 其他. The log line names the kind
    // except when it is 其他, hence the empty tails.
    const std::vector<Case> cases = {
        {"定金", "定金", " / 定金"},   {"进度款", "进度款", " / 进度款"}, {"尾款", "尾款", " / 尾款"},
        {"其他", "其他", ""},         {"", "其他", ""},                 {"  定金 ", "定金", " / 定金"},
    };
    for (const auto& c : cases) {
        json r = save({{"amount", 10}, {"kind", c.given}});
        ASSERT_TRUE(r["ok"].get<bool>()) << c.given << r.dump();
        const int64_t id = r["id"].get<int64_t>();
        EXPECT_EQ(storedKind(id), c.stored) << c.given;
        json rows = t.ok("ListPayments", json::array({"", ""}));
        // Each round adds a payment, and the listing puts the newest first, so row 0 is the one
        // just saved.
        EXPECT_EQ(rows[0]["kind"], c.stored) << c.given;
        EXPECT_EQ(t.text("SELECT content FROM logs ORDER BY id DESC LIMIT 1"),
                  "登记收款：AD20250305001 / 门头招牌 / ￥10.00" + c.logTail)
            << c.given;
    }
}

TEST_F(PaymentKinds, AnUnknownKindIsRefusedAndWritesNothing) {
    const int64_t logsBefore = t.count("SELECT COUNT(1) FROM logs");
    // A near synonym, an English word and two valid names joined by a space: only an exact name is
    // accepted.
    for (const std::string kind : {"订金", "deposit", "定金 尾款"}) {
        json r = save({{"amount", 10}, {"kind", kind}});
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["message"], "收款类型无效：" + kind + "（可选：定金、进度款、尾款、其他）");
    }
    json p = save({{"amount", 10}, {"kind", "尾款"}});
    // A change with an invalid kind must be refused whole. The amount of 20 may not be stored
    // either, so the row checked below still reads 10.0, as SQLite writes the real number 10.
    json r = save({{"id", p["id"]}, {"amount", 20}, {"kind", "首款"}});
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM payments"), 1);
    EXPECT_EQ(t.text("SELECT amount || kind FROM payments"), "10.0尾款");
    // One more log row for the single accepted payment; the four refusals add none.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logsBefore + 1);
}

TEST_F(PaymentKinds, AChangeNamingNoKindKeepsTheStoredOne) {
    const int64_t id = save({{"amount", 100}, {"kind", "定金"}})["id"].get<int64_t>();
    // Leaving the kind out of a change keeps 定金, whereas a new payment with an empty kind gets 其他.
    ASSERT_TRUE(save({{"id", id}, {"amount", 120}})["ok"].get<bool>());
    EXPECT_EQ(storedKind(id), "定金");
    ASSERT_TRUE(save({{"id", id}, {"amount", 120}, {"kind", "进度款"}})["ok"].get<bool>());
    EXPECT_EQ(storedKind(id), "进度款");
}

TEST_F(PaymentKinds, PaymentsOfABackupWithoutKindsReadOther) {
    ASSERT_TRUE(save({{"amount", 200}, {"kind", "定金"}})["ok"].get<bool>());
    t.signInAs("boss");
    // A backup of the version before kinds: the same file without the column (and its index).
    const fs::path backup = takeBackup(t);
    {
        // The inner block closes this connection before the file is restored.
        auto d = Database::Open(backup.string());
        ASSERT_TRUE(d.has_value()) << d.error();
        auto c = (*d)->lock();
        // The index goes first because SQLite will not drop a column that an index uses. Leaving
        // WAL mode folds pending pages into the main file, so the backup is complete as a single
        // file.
        ASSERT_TRUE(c.execScript("DROP INDEX IF EXISTS idx_payments_deposit; ALTER TABLE payments DROP COLUMN kind; "
                                 "PRAGMA journal_mode=DELETE").has_value());
    }
    // Empties the live table, so the row found after the restore can only come from the backup.
    t.exec("DELETE FROM payments");
    auto r = restoreFrom(t, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    t.signInAs("clerk", "user");
    json rows = t.ok("ListPayments", json::array({"", ""}));
    ASSERT_EQ(rows.size(), 1u);
    // The payment was saved as 定金, but that went with the column; a restored row without a kind
    // reads 其他.
    EXPECT_EQ(rows[0]["kind"], "其他");
    EXPECT_EQ(rows[0]["amount"], 200.0);
}

}  // namespace
}  // namespace hv::test
