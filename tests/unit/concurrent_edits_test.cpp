// Two windows (two Apps on one data folder, each with its own connection) editing the same
// records: a save made from a stale read is refused instead of overwriting the other's, a save
// that names no read stamp behaves as before, and new orders saved at once get distinct numbers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/stale_edit.h"
#include "test_support.h"

namespace hv::test {
namespace {

constexpr const char* kStale = "该记录已被他人修改，请刷新后再编辑";

json callOk(App& app, const std::string& op, json args) {
    auto r = AppRegistry().call(app, op, std::move(args));
    EXPECT_TRUE(r.ok) << op << " rejected: " << r.error;
    return r.value;
}

// One kind of record an editor opens and saves.
struct EditedKind {
    const char* name;
    const char* saveOp;
    const char* missing;  // the answer for a row that is gone
    const char* table;
    std::function<int64_t(App&)> create;
    // What the editor holds after opening the record: the save's input, with the stamp it read.
    std::function<json(App&, int64_t)> open;
    // Everything a reader sees of the record, to show a refused save changed nothing.
    std::function<json(App&, int64_t)> shown;
};

int64_t savedId(const json& r) {
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return r["id"].get<int64_t>();
}

json materialRow(App& app, int64_t id) {
    for (const auto& m : callOk(app, "ListMaterials", json::array({"", ""})))
        if (m["id"] == id) return m;
    return nullptr;
}

void PrintTo(const EditedKind& k, std::ostream* os) { *os << k.name; }

const EditedKind kKinds[] = {
    {"customer", "SaveCustomer", "客户不存在", "customers",
     [](App& app) { return savedId(callOk(app, "SaveCustomer", json::array({{{"name", "华联超市"}}}))); },
     [](App& app, int64_t id) {
         json c = callOk(app, "GetCustomer", json::array({id}));
         c["baseUpdatedAt"] = c["updatedAt"];
         return c;
     },
     [](App& app, int64_t id) { return callOk(app, "GetCustomer", json::array({id})); }},
    {"material", "SaveMaterial", "物料不存在", "materials",
     [](App& app) {
         return savedId(callOk(app, "SaveMaterial", json::array({{{"name", "方管"}, {"category", "钢材"}}})));
     },
     [](App& app, int64_t id) {
         json m = materialRow(app, id);
         m["baseUpdatedAt"] = m["updatedAt"];
         return m;
     },
     materialRow},
    {"order", "SaveOrder", "订单不存在", "orders",
     [](App& app) {
         auto customer = savedId(callOk(app, "SaveCustomer", json::array({{{"name", "华联超市"}}})));
         json line = {{"materialName", "铝板"}, {"qty", 2}, {"price", 50}};
         return savedId(callOk(app, "SaveOrder",
                               json::array({{{"customerId", customer}, {"projectName", "门头"}, {"bom", {line}}}})));
     },
     [](App& app, int64_t id) {
         json d = callOk(app, "GetOrder", json::array({id}));
         json in = d["order"];
         in["bom"] = d["bom"];
         in["baseUpdatedAt"] = d["updatedAt"];
         return in;
     },
     [](App& app, int64_t id) { return callOk(app, "GetOrder", json::array({id})); }},
};

class ConcurrentEdits : public ::testing::TestWithParam<EditedKind> {
protected:
    void SetUp() override {
        t.signInAs("boss");
        other = t.startAgain();
        other->setCurrent(t->current());  // the same account, as a sign-in there gives it
    }
    FixedClock clock{"2025-06-01 09:00:00"};
    TestApp t;
    std::unique_ptr<App> other;
};

TEST_P(ConcurrentEdits, TheLaterSaveFromAStaleReadIsRefused) {
    const EditedKind& k = GetParam();
    const int64_t id = k.create(t.app());

    clock.set("2025-06-01 10:00:00");
    json mine = k.open(t.app(), id);
    json theirs = k.open(*other, id);
    theirs["remark"] = "乙改的";
    if (std::string(k.saveOp) == "SaveOrder") theirs["bom"].push_back({{"materialName", "灯箱布"}, {"qty", 1}, {"price", 8}});
    EXPECT_TRUE(callOk(*other, k.saveOp, json::array({theirs}))["ok"].get<bool>());
    const json afterTheirs = k.shown(t.app(), id);
    const int64_t logged = t.count("SELECT COUNT(1) FROM logs");

    clock.set("2025-06-01 10:05:00");
    mine["remark"] = "甲改的";
    mine["bom"] = json::array();
    auto refused = callOk(t.app(), k.saveOp, json::array({mine}));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["message"], kStale);
    EXPECT_EQ(k.shown(t.app(), id), afterTheirs) << "a refused save changed the record";
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logged) << "a refused save was logged as done";

    // Read again, the same edit saves.
    json fresh = k.open(t.app(), id);
    fresh["remark"] = "甲改的";
    EXPECT_TRUE(callOk(t.app(), k.saveOp, json::array({fresh}))["ok"].get<bool>());
    const json shown = k.shown(t.app(), id);
    EXPECT_EQ(shown.contains("order") ? shown["order"]["remark"] : shown["remark"], "甲改的");
}

TEST_P(ConcurrentEdits, ASaveNamingNoReadStampSavesAsBefore) {
    const EditedKind& k = GetParam();
    const int64_t id = k.create(t.app());
    json mine = k.open(t.app(), id);
    clock.set("2025-06-01 10:00:00");
    json theirs = k.open(*other, id);
    EXPECT_TRUE(callOk(*other, k.saveOp, json::array({theirs}))["ok"].get<bool>());

    for (const json& stamp : {json(nullptr), json("")}) {
        clock.set("2025-06-01 11:00:00");
        json blind = mine;
        if (stamp.is_null()) blind.erase("baseUpdatedAt");
        else blind["baseUpdatedAt"] = stamp;
        // The record's own updatedAt travels back as it was read and is still not looked at.
        blind["updatedAt"] = "1999-01-01 00:00:00";
        EXPECT_TRUE(callOk(t.app(), k.saveOp, json::array({blind}))["ok"].get<bool>()) << stamp.dump();
    }
}

TEST_P(ConcurrentEdits, AStampedSaveOfARowThatIsGoneSaysSo) {
    const EditedKind& k = GetParam();
    const int64_t id = k.create(t.app());
    json mine = k.open(t.app(), id);
    t.exec(std::string("DELETE FROM ") + k.table);
    const int64_t lines = t.count("SELECT COUNT(1) FROM order_bom");
    auto r = callOk(t.app(), k.saveOp, json::array({mine}));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["message"], k.missing);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom"), lines);
}

// Stamps have whole seconds: two editors who read the same stamp and save within one second are
// still told apart, because every save moves the stamp past the one it replaced.
TEST_P(ConcurrentEdits, TwoSavesWithinOneSecondAreToldApart) {
    const EditedKind& k = GetParam();
    const int64_t id = k.create(t.app());  // at 09:00:00, the clock of both saves below
    json mine = k.open(t.app(), id);
    json theirs = k.open(*other, id);
    ASSERT_EQ(mine["baseUpdatedAt"], "2025-06-01 09:00:00");
    theirs["remark"] = "乙改的";
    EXPECT_TRUE(callOk(*other, k.saveOp, json::array({theirs}))["ok"].get<bool>());
    const json afterTheirs = k.shown(t.app(), id);

    mine["remark"] = "甲改的";
    auto refused = callOk(t.app(), k.saveOp, json::array({mine}));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["message"], kStale);
    EXPECT_EQ(k.shown(t.app(), id), afterTheirs) << "a refused save changed the record";

    // Read again within the same second, the edit saves, and moves the stamp once more.
    json fresh = k.open(t.app(), id);
    EXPECT_EQ(fresh["baseUpdatedAt"], "2025-06-01 09:00:01");
    fresh["remark"] = "甲改的";
    EXPECT_TRUE(callOk(t.app(), k.saveOp, json::array({fresh}))["ok"].get<bool>());
    EXPECT_EQ(k.open(t.app(), id)["baseUpdatedAt"], "2025-06-01 09:00:02");

    // A save made later stamps the moment it was made.
    clock.set("2025-06-01 10:30:00");
    json later = k.open(t.app(), id);
    later["remark"] = "后来改的";
    EXPECT_TRUE(callOk(t.app(), k.saveOp, json::array({later}))["ok"].get<bool>());
    EXPECT_EQ(k.open(t.app(), id)["baseUpdatedAt"], "2025-06-01 10:30:00");
}

// A save that names no read stamp moves the stamp too, so an editor who read it is refused.
TEST_P(ConcurrentEdits, ASaveNamingNoStampStillMovesIt) {
    const EditedKind& k = GetParam();
    const int64_t id = k.create(t.app());
    json mine = k.open(t.app(), id);
    json blind = k.open(*other, id);
    blind.erase("baseUpdatedAt");
    EXPECT_TRUE(callOk(*other, k.saveOp, json::array({blind}))["ok"].get<bool>());
    EXPECT_EQ(k.open(t.app(), id)["baseUpdatedAt"], "2025-06-01 09:00:01");
    EXPECT_EQ(callOk(t.app(), k.saveOp, json::array({mine}))["message"], kStale);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConcurrentEdits, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConcurrentEditStamps, TravelOnInputOnlyAndTheOrderDetailCarriesItsStamp) {
    Customer c;
    DecodeError err;
    ASSERT_TRUE(decodeValue(json{{"name", "甲"}, {"baseUpdatedAt", "2025-01-02 03:04:05"}}, c, "参数 1", err));
    EXPECT_EQ(c.baseUpdatedAt, "2025-01-02 03:04:05");
    EXPECT_FALSE(toJson(c).contains("baseUpdatedAt"));
    EXPECT_FALSE(toJson(Material{.baseUpdatedAt = "x"}).contains("baseUpdatedAt"));
    EXPECT_FALSE(decodeValue(json{{"baseUpdatedAt", 5}}, c, "参数 1", err));
    EXPECT_EQ(err.what, "参数 1.baseUpdatedAt 应为文本，实际为数字");

    FixedClock clock("2025-06-01 09:00:00");
    TestApp t;
    t.signInAs("boss");
    const int64_t id = kKinds[2].create(t.app());
    t.exec("UPDATE orders SET updated_at = '2025-06-02 08:00:00'");
    EXPECT_EQ(t.ok("GetOrder", json::array({id}))["updatedAt"], "2025-06-02 08:00:00");
}

// A payment moves the order's status and so its stamp: an order form opened before it would
// otherwise write the old status back.
TEST(ConcurrentEditStamps, APaymentSinceTheOrderWasOpenedRefusesItsSave) {
    FixedClock clock("2025-06-01 09:00:00");
    TestApp t;
    t.signInAs("boss");
    const int64_t id = kKinds[2].create(t.app());
    json form = kKinds[2].open(t.app(), id);
    clock.set("2025-06-01 09:30:00");
    ASSERT_TRUE(t.ok("SavePayment", json::array({{{"orderId", id}, {"amount", 100}}}))["ok"].get<bool>());
    ASSERT_EQ(t.text(fmt::format("SELECT status FROM orders WHERE id = {}", id)), "已结清");
    auto r = t.ok("SaveOrder", json::array({form}));
    EXPECT_EQ(r["message"], kStale);
    EXPECT_EQ(t.text(fmt::format("SELECT status FROM orders WHERE id = {}", id)), "已结清");
}

// A payment marked 已开票 changes the order's invoice status even where its paid status stays: an
// order form opened before it would otherwise write 未开票 back. A payment that leaves both as they
// are keeps the stamp.
TEST(ConcurrentEditStamps, APaymentMarkingTheOrderInvoicedRefusesTheOpenForm) {
    struct Case {
        const char* name;
        const char* invoiceFlag;
        bool refused;
    };
    const Case cases[] = {{"invoiced", "已开票", true}, {"not invoiced", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock("2025-06-01 09:00:00");
        TestApp t;
        t.signInAs("boss");
        const int64_t id = kKinds[2].create(t.app());
        ASSERT_TRUE(t.ok("SavePayment", json::array({{{"orderId", id}, {"amount", 10}}}))["ok"].get<bool>());
        const std::string status = t.text(fmt::format("SELECT status FROM orders WHERE id = {}", id));
        json form = kKinds[2].open(t.app(), id);
        ASSERT_EQ(form["invoiceStatus"], "未开票");
        ASSERT_TRUE(t.ok("SavePayment", json::array({{{"orderId", id}, {"amount", 10}, {"invoiceFlag", c.invoiceFlag}}}))["ok"].get<bool>());
        ASSERT_EQ(t.text(fmt::format("SELECT status FROM orders WHERE id = {}", id)), status);
        auto r = t.ok("SaveOrder", json::array({form}));
        if (c.refused) {
            EXPECT_EQ(r["message"], kStale);
            EXPECT_EQ(t.text(fmt::format("SELECT invoice_status FROM orders WHERE id = {}", id)), "已开票");
        } else {
            EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        }
    }
}

// What moves an order's status or stage without its form (a payment, a stage change) within the
// second the form was opened still refuses that form's save.
TEST(ConcurrentEditStamps, AStatusOrStageChangeWithinTheSameSecondRefusesTheOpenForm) {
    struct Change {
        const char* name;
        const char* op;
        std::function<json(int64_t)> args;
    };
    const Change changes[] = {
        {"payment", "SavePayment", [](int64_t id) { return json::array({{{"orderId", id}, {"amount", 100}}}); }},
        {"stage", "SetOrderStage", [](int64_t id) { return json::array({id, "设计", ""}); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        FixedClock clock("2025-06-01 09:00:00");
        TestApp t;
        t.signInAs("boss");
        const int64_t id = kKinds[2].create(t.app());
        json form = kKinds[2].open(t.app(), id);
        ASSERT_TRUE(t.ok(change.op, change.args(id))["ok"].get<bool>());
        const std::string stored = t.text(fmt::format("SELECT status || '/' || stage FROM orders WHERE id = {}", id));
        EXPECT_EQ(t.text(fmt::format("SELECT updated_at FROM orders WHERE id = {}", id)), "2025-06-01 09:00:01");
        auto r = t.ok("SaveOrder", json::array({form}));
        EXPECT_EQ(r["message"], kStale);
        EXPECT_EQ(t.text(fmt::format("SELECT status || '/' || stage FROM orders WHERE id = {}", id)), stored);
    }
}

TEST(ConcurrentEditStamps, AMovedStampIsNowOrOneSecondPastTheStoredOne) {
    struct Case {
        const char* now;
        const char* stored;
        const char* written;
    };
    const Case cases[] = {
        {"2025-06-01 10:00:00", "2025-06-01 09:59:59", "2025-06-01 10:00:00"},  // an ordinary later save
        {"2025-06-01 10:00:00", "2025-06-01 10:00:00", "2025-06-01 10:00:01"},  // the same second
        {"2025-06-01 10:00:00", "2025-06-01 10:00:07", "2025-06-01 10:00:08"},  // a clock behind the stamp
        {"2025-06-01 10:00:00", "2025-12-31 23:59:59", "2026-01-01 00:00:00"},
        {"2024-02-28 10:00:00", "2024-02-28 23:59:59", "2024-02-29 00:00:00"},
        {"2025-06-01 10:00:00", "2025-06-30 23:59:59", "2025-07-01 00:00:00"},
        {"2025-06-01 10:00:00", "2025-06-02", "2025-06-02 00:00:01"},  // a date alone is its midnight
        {"2025-06-01 10:00:00", "", "2025-06-01 10:00:00"},
        {"2025-06-01 10:00:00", "9999-99-99 99:99:99", "2025-06-01 10:00:00"},  // no stamp: now
        {"2025-06-01 10:00:00", "2025-06-01 10:00:00x", "2025-06-01 10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(movedStamp(c.now, c.stored), c.written) << c.stored;
}

// New orders saved from two windows at the same moment each get their own number.
TEST(ConcurrentOrderNumbers, ParallelSavesFromTwoWindowsTakeDistinctNumbers) {
    TestApp t;
    t.signInAs("boss");
    auto other = t.startAgain();
    other->setCurrent(t->current());  // the same account, as a sign-in there gives it
    const int64_t customer = savedId(t.ok("SaveCustomer", json::array({{{"name", "甲"}}})));
    constexpr int kEach = 15;
    std::atomic<int> failed{0};
    auto saveMany = [&](App& app) {
        for (int i = 0; i < kEach; ++i) {
            auto r = AppRegistry().call(app, "SaveOrder", json::array({{{"customerId", customer}, {"projectName", "p"}}}));
            if (!r.ok || !r.value["ok"].get<bool>()) ++failed;
        }
    };
    std::thread a(saveMany, std::ref(t.app())), b(saveMany, std::ref(*other));
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(t.count("SELECT COUNT(DISTINCT order_no) FROM orders"), 2 * kEach);
}

// Stands in for another seat that takes the number this save chose, after it was chosen and
// before the insert: only the first insert sees it.
void peerTakesFirstNumber(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* calls = static_cast<std::atomic<int>*>(sqlite3_user_data(ctx));
    sqlite3_result_int(ctx, calls->fetch_add(1) == 0 ? 1 : 0);
}

TEST(ConcurrentOrderNumbers, AGeneratedNumberTakenMeanwhileIsChosenAgainNotReported) {
    FixedClock clock("2025-06-01 09:00:00");
    TestApp t;
    t.signInAs("boss");
    const int64_t customer = savedId(t.ok("SaveCustomer", json::array({{{"name", "甲"}}})));
    std::atomic<int> calls{0};
    {
        auto c = t->db()->lock();
        ASSERT_EQ(sqlite3_create_function(c.raw(), "peer_takes_number", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, &calls,
                                          peerTakesFirstNumber, nullptr, nullptr),
                  SQLITE_OK);
    }
    t.exec(
        "CREATE TEMP TRIGGER peer BEFORE INSERT ON orders WHEN peer_takes_number() BEGIN "
        "INSERT INTO orders(order_no, order_date, customer_id, project_name, created_at, updated_at) "
        "VALUES(NEW.order_no, NEW.order_date, NEW.customer_id, '别处', NEW.created_at, NEW.updated_at); END");

    auto r = t.ok("SaveOrder", json::array({{{"customerId", customer}, {"projectName", "门头"}}}));
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_GE(calls.load(), 2) << "the save was not tried again";
    EXPECT_EQ(t.text("SELECT order_no || '/' || project_name FROM orders"), "AD20250601001/门头");

    // A number the user typed is theirs: its clash is reported, not replaced by another number.
    calls = 0;
    r = t.ok("SaveOrder", json::array({{{"customerId", customer}, {"projectName", "灯箱"}, {"orderNo", "X-1"}}}));
    EXPECT_EQ(r["message"], "保存失败：订单编号已存在：X-1");
}

}  // namespace
}  // namespace hv::test
