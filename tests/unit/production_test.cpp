// Production through the registry, as the page calls it: stages and their history, the stage
// list's rules, the customer's approval, the board, and the proofs and site photos with the
// files behind them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/attachment_files.h"
#include "backup_support.h"
#include "test_support.h"

namespace hv::test {
namespace {

// The order matters to the tests: new orders start at the first name, the board leaves out the
// last, and 制作 is board column 3, counting from 0.
const json kDefaultStages = {"接单", "设计", "待客户确认", "制作", "待安装", "已完工"};

// Saves through the registry as the page does. A refusal prints the whole reply before the id is
// read.
int64_t addCustomer(TestApp& t, const std::string& name) {
    auto r = t.ok("SaveCustomer", json::array({json{{"name", name}}}));
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["id"].get<int64_t>();
}

// Keys in extra are merged over the base fields and win over them, so a test can add a due date or
// replace the order date.
int64_t addOrder(TestApp& t, int64_t customerId, const std::string& project, json extra = json::object()) {
    json in = {{"customerId", customerId}, {"projectName", project}, {"orderDate", "2025-03-01"}};
    in.update(extra);
    auto r = t.ok("SaveOrder", json::array({in}));
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["id"].get<int64_t>();
}

// Hands back the reply unchecked, because tests use it both for moves that must succeed and for
// moves that must be refused.
json setStage(TestApp& t, int64_t id, const std::string& stage, const std::string& note = "") {
    return t.ok("SetOrderStage", json::array({id, stage, note}));
}

std::string stageOf(TestApp& t, int64_t id) {
    // An order without a stage answers as it did before stages: without the key.
    return t.ok("GetOrder", json::array({id}))["order"].value("stage", std::string());
}

// All three settings are sent on each call, so a call that leaves out proof also switches the
// approval rule off.
json saveSettings(TestApp& t, json stages, bool proof = false, json renames = json::array()) {
    return t.ok("SaveProductionSettings",
                json::array({json{{"stages", std::move(stages)}, {"proofRequired", proof}, {"renames", renames}}}));
}

// Newest by id, not by time: under the fixed clock several entries can carry the same second.
std::string lastLog(TestApp& t) { return t.text("SELECT action_type || ' ' || content FROM logs ORDER BY id DESC LIMIT 1"); }

// Everything a refused write could have touched.
std::string writtenState(TestApp& t) {
    // Row counts show added or removed rows; the stages of the orders and the settings are spelled
    // out because an update there would leave a count unchanged.
    return t.text("SELECT (SELECT COUNT(1) FROM logs) || '/' || (SELECT COUNT(1) FROM order_stages) || '/' || "
                  "(SELECT COUNT(1) FROM order_proofs) || '/' || (SELECT COUNT(1) FROM order_attachments) || '/' || "
                  "(SELECT group_concat(stage, ',') FROM orders) || '/' || "
                  "(SELECT group_concat(key || '=' || value, ',') FROM settings)");
}

class Production : public ::testing::Test {
protected:
    void SetUp() override {
        t.signInAs("boss", "admin");
        customer = addCustomer(t, "远山物流");
        order = addOrder(t, customer, "仓库指示牌", {{"designer", "小周"}, {"installer", "老陈"}, {"dueDate", "2025-03-10"}});
        // Log texts name the order by its number, so the tests read it back instead of assuming
        // how it is made.
        orderNo = t.text("SELECT order_no FROM orders WHERE id = " + std::to_string(order));
    }

    // Declared before the app, so the time is already fixed while the app is built and stays so
    // until it is gone. Overdue checks count from this day, 5 March 2025.
    FixedClock clock{"2025-03-05 09:00:00"};
    TestApp t;
    int64_t customer = 0, order = 0;
    std::string orderNo;
};

TEST_F(Production, ANewOrderStartsAtTheFirstStageAndEveryMoveIsRecordedOldestFirst) {
    EXPECT_EQ(stageOf(t, order), "接单");
    ASSERT_EQ(setStage(t, order, "设计", "开始出图")["ok"], true);
    EXPECT_EQ(lastLog(t), "修改 订单进度：" + orderNo + " → 设计");
    // Moved on a day so the history can show that each entry keeps the time of its own move.
    clock.set("2025-03-06 10:00:00");
    // Any stage, backwards as well.
    ASSERT_EQ(setStage(t, order, "待安装")["ok"], true);
    ASSERT_EQ(setStage(t, order, "设计", "客户改稿")["ok"], true);
    EXPECT_EQ(stageOf(t, order), "设计");

    auto h = t.ok("GetOrderStages", json::array({order}));
    // Three moves make four entries, because saving the new order records its first stage as well,
    // with an empty note.
    ASSERT_EQ(h.size(), 4u) << h.dump();
    std::vector<std::string> seen;
    for (const auto& e : h) seen.push_back(e["stage"].get<std::string>() + "|" + e["note"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"接单|", "设计|开始出图", "待安装|", "设计|客户改稿"}));
    EXPECT_EQ(h[1]["operator"], "boss");
    EXPECT_EQ(h[1]["createdAt"], "2025-03-05 09:00:00");
    EXPECT_EQ(h[3]["createdAt"], "2025-03-06 10:00:00");
    // The listing and its pages filter by stage.
    EXPECT_EQ(t.ok("PageOrders", json::array({{{"stage", "设计"}, {"limit", 10}}}))["total"], 1);
    // The order never stood at 制作, so a filter that was ignored would show up here as a total of
    // 1.
    EXPECT_EQ(t.ok("PageOrders", json::array({{{"stage", "制作"}, {"limit", 10}}}))["total"], 0);
    EXPECT_EQ(t.ok("ListOrders", json::array({{{"stage", "设计"}}})).size(), 1u);
}

TEST_F(Production, BadMovesAreRefusedInWordsAndWriteNothing) {
    const std::string before = writtenState(t);
    struct Case {
        const char* what;
        int64_t id;
        std::string stage, note, message;
        // Defaulted, so only the case that needs it has to say so.
        bool signedOut = false;
    };
    // The long note is 201 one-byte characters, one over the limit of 200. The order still stands
    // at 接单, where SetUp left it, which is what makes the third case a move to its own stage.
    const std::vector<Case> cases = {
        {"unknown stage", order, "喷漆", "", "未知的生产阶段：喷漆"},
        {"unknown order", 999999, "设计", "", "订单不存在"},
        {"the stage it stands at", order, "接单", "", "订单已在“接单”阶段"},
        {"a note too long", order, "设计", std::string(201 * 3, 'x').substr(0, 201), "备注最多 200 个字"},
        {"signed out", order, "设计", "", "请先登录", true},
    };
    // The signed-out case has to stay last: nothing in the loop signs in again, so a case after it
    // would be refused for the missing sign-in and not for its own reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedOut) t.signOut();
        auto r = setStage(t, c.id, c.stage, c.note);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["message"], c.message);
        EXPECT_EQ(writtenState(t), before);
    }
    // Signed in again so that the missing order is what fails. Reading an unknown order's history
    // fails the call itself, while a refused move answers with ok false and a message; hence call
    // and not ok.
    t.signInAs("boss2", "admin");
    EXPECT_FALSE(t.call("GetOrderStages", json::array({999999})).ok);
}

TEST_F(Production, WithTheRuleOnMakingWaitsForTheCustomersApproval) {
    ASSERT_EQ(setStage(t, order, "待客户确认")["ok"], true);
    // Off (the default): nothing stops a move to making.
    EXPECT_EQ(t.ok("GetProductionSettings")["proofRequired"], false);
    ASSERT_EQ(setStage(t, order, "制作")["ok"], true);
    // Back from making, so that the next part starts before 制作 with the rule switched on.
    ASSERT_EQ(setStage(t, order, "待客户确认")["ok"], true);

    ASSERT_EQ(saveSettings(t, kDefaultStages, true)["ok"], true);
    // Taken after the settings are saved, since that save changes the settings and the log itself.
    const std::string before = writtenState(t);
    // The rule covers 制作 and both stages after it, so skipping over making is refused as well.
    for (const char* stage : {"制作", "待安装", "已完工"}) {
        auto r = setStage(t, order, stage);
        EXPECT_EQ(r["ok"], false) << stage;
        EXPECT_EQ(r["message"], "客户尚未确认设计稿，不能进入“制作”及之后的阶段") << stage;
    }
    EXPECT_EQ(writtenState(t), before);
    // Before making stays open.
    ASSERT_EQ(setStage(t, order, "设计")["ok"], true);
    // The order must stand at 待客户确认 when the approval comes: only from there does ConfirmProof
    // move it on to 制作. The second order below, approved at 接单, stays where it is.
    ASSERT_EQ(setStage(t, order, "待客户确认")["ok"], true);

    // Two spaces count as no name. The refusal must record nothing, or the list below would hold
    // two proofs.
    EXPECT_EQ(t.ok("ConfirmProof", json::array({order, {{"by", "  "}}}))["message"], "请填写确认人");
    auto r = t.ok("ConfirmProof", json::array({order, {{"by", "周经理"}, {"note", "微信确认"}}}));
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(stageOf(t, order), "制作");
    auto proofs = t.ok("ListOrderProofs", json::array({order}));
    ASSERT_EQ(proofs.size(), 1u);
    EXPECT_EQ(proofs[0]["confirmedBy"], "周经理");
    EXPECT_EQ(proofs[0]["note"], "微信确认");
    EXPECT_EQ(proofs[0]["createdAt"], "2025-03-05 09:00:00");
    // The inner query takes the two newest entries first and only then are they joined. Newest
    // comes first, so the approval was logged before the move it caused.
    EXPECT_EQ(t.text("SELECT group_concat(content, '|') FROM (SELECT content FROM logs ORDER BY id DESC LIMIT 2) AS l"),
              "订单进度：" + orderNo + " → 制作|客户确认设计稿：" + orderNo + " / 周经理");
    // The move made by the approval gets its own history entry, with a fixed note that tells it
    // from a move made by hand.
    EXPECT_EQ(t.ok("GetOrderStages", json::array({order})).back()["note"], "客户确认设计稿");
    // With an approval on record the rule no longer holds the order back, even for the last stage.
    ASSERT_EQ(setStage(t, order, "已完工")["ok"], true);

    // An approval of an order elsewhere is recorded and moves nothing.
    int64_t other = addOrder(t, customer, "门头");
    ASSERT_EQ(t.ok("ConfirmProof", json::array({other, {{"by", "周经理"}}}))["ok"], true);
    EXPECT_EQ(stageOf(t, other), "接单");
    EXPECT_EQ(t.ok("ConfirmProof", json::array({999999, {{"by", "周经理"}}}))["message"], "订单不存在");
}

TEST_F(Production, TheStageListIsAnAdministratorsAndKeepsEveryOrderOnAStage) {
    // Orders at 设计 (two) and 制作 (one).
    int64_t second = addOrder(t, customer, "门头");
    int64_t third = addOrder(t, customer, "灯箱");
    ASSERT_EQ(setStage(t, order, "设计")["ok"], true);
    ASSERT_EQ(setStage(t, second, "设计")["ok"], true);
    ASSERT_EQ(setStage(t, third, "制作")["ok"], true);

    struct Case {
        const char* what;
        json stages, renames;
        std::string message;
    };
    // The message for the removed stage counts the orders at 设计, which is why two were put there.
    // The long name is 21 one-byte characters, one over the limit of 20. The last two cases cover
    // both ways a new name can be wrong: already a stage before the change, or absent from the
    // list sent with it.
    const std::vector<Case> refused = {
        {"one stage", {"接单"}, json::array(), "至少需要两个生产阶段"},
        {"a duplicate", {"接单", "设计", "接单", "制作", "已完工"}, json::array(), "生产阶段名称重复：接单"},
        {"a blank name", {"接单", " ", "已完工"}, json::array(), "生产阶段名称不能为空"},
        {"a long name", {"接单", std::string(21 * 3, 'a').substr(0, 21), "已完工"}, json::array(), "生产阶段名称最多 20 个字"},
        {"a stage in use removed", {"接单", "制作", "已完工"}, json::array(), "阶段“设计”还有 2 个订单，不能删除"},
        {"renamed onto an existing stage",
         {"接单", "设计", "制作", "已完工"},
         json::array({{{"from", "待客户确认"}, {"to", "制作"}}}),
         "新名称已是现有阶段：制作"},
        {"renamed to a name not in the list", kDefaultStages, json::array({{{"from", "设计"}, {"to", "出图"}}}),
         "新名称不在阶段列表中：出图"},
    };
    const std::string before = writtenState(t);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto r = saveSettings(t, c.stages, false, c.renames);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["message"], c.message);
        EXPECT_EQ(writtenState(t), before);
    }
    // The state is compared with the one taken before the refusals, so neither they nor the
    // clerk's attempt may have left a log entry or a changed setting.
    t.signInAs("clerk", "user");
    EXPECT_EQ(saveSettings(t, kDefaultStages)["message"], "仅管理员可执行该操作");
    EXPECT_EQ(writtenState(t), before);
    t.signInAs("boss3", "admin");

    // Renaming a stage in use carries its orders; history keeps what it was called then; a stage
    // nobody stands at goes; the order given is kept.
    auto r = saveSettings(t, {"接单", "出图", "制作", "安装", "完工"}, false,
                          json::array({{{"from", "设计"}, {"to", "出图"}},
                                       {{"from", "待安装"}, {"to", "安装"}},
                                       {{"from", "已完工"}, {"to", "完工"}}}));
    // 待客户确认 is neither in the new list nor renamed. That is allowed because no order stands there,
    // unlike the refused removal of 设计 above.
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(t.ok("GetProductionSettings")["stages"], json({"接单", "出图", "制作", "安装", "完工"}));
    EXPECT_EQ(stageOf(t, order), "出图");
    EXPECT_EQ(stageOf(t, second), "出图");
    EXPECT_EQ(stageOf(t, third), "制作");
    EXPECT_EQ(t.ok("GetOrderStages", json::array({order})).back()["stage"], "设计");
    EXPECT_EQ(lastLog(t), "修改 更新生产设置：接单、出图、制作、安装、完工；设计 改名为 出图；待安装 改名为 安装；已完工 改名为 "
                          "完工；客户确认设计稿后才能制作：关");
    // Once renamed, the old name is as unknown as one that never existed, though the history still
    // shows it.
    EXPECT_EQ(setStage(t, order, "设计")["message"], "未知的生产阶段：设计");
    // New orders start at the (new) first stage; the board loses the new finishing stage.
    auto board = t.ok("GetProductionBoard", json::array({json::object()}));
    // Five stages less the last, 完工, leave four columns. The count of 2 under 出图 shows that the
    // renamed orders were carried along.
    ASSERT_EQ(board["columns"].size(), 4u);
    EXPECT_EQ(board["columns"][1]["stage"], "出图");
    EXPECT_EQ(board["columns"][1]["count"], 2);
}

TEST_F(Production, TheBoardShowsEveryUnfinishedStageWithCountsOverdueCardsAndFilters) {
    // Due the day before the fixed clock's date, so this is the overdue card. The order from SetUp
    // is due on the 10th and is not.
    int64_t late = addOrder(t, customer, "灯箱", {{"designer", "小李"}, {"dueDate", "2025-03-04"}, {"installDate", "2025-03-08"}});
    int64_t done = addOrder(t, customer, "门头", {{"dueDate", "2025-03-01"}});
    int64_t noDate = addOrder(t, customer, "展架", {{"installer", "老王"}});
    ASSERT_EQ(setStage(t, late, "制作")["ok"], true);
    // Its due date has passed too, but at the last stage it has no column to appear in.
    ASSERT_EQ(setStage(t, done, "已完工")["ok"], true);
    // An order stored before stages: no stage, not on the board.
    t.exec("UPDATE orders SET stage = '' WHERE id = " + std::to_string(noDate));
    EXPECT_EQ(stageOf(t, noDate), "");

    auto board = t.ok("GetProductionBoard", json::array({json::object()}));
    EXPECT_EQ(board["stages"], kDefaultStages);
    std::vector<std::string> columns;
    for (const auto& c : board["columns"]) columns.push_back(c["stage"].get<std::string>() + "=" + std::to_string(c["count"].get<int>()));
    EXPECT_EQ(columns, (std::vector<std::string>{"接单=1", "设计=0", "待客户确认=0", "制作=1", "待安装=0"}));
    // Column 3 is 制作, where the late order is the only card. Column 0 holds only the order from
    // SetUp, since the others were moved or lost their stage.
    const json& card = board["columns"][3]["cards"][0];
    EXPECT_EQ(card["id"], late);
    EXPECT_EQ(card["customerName"], "远山物流");
    EXPECT_EQ(card["projectName"], "灯箱");
    EXPECT_EQ(card["designer"], "小李");
    EXPECT_EQ(card["installDate"], "2025-03-08");
    EXPECT_EQ(board["columns"][0]["cards"][0]["installDate"], "");
    EXPECT_EQ(card["overdue"], true);  // due yesterday
    EXPECT_EQ(board["columns"][0]["cards"][0]["overdue"], false);  // due in five days
    EXPECT_EQ(board["designers"], json({"小周", "小李"}));
    // 老王 is set only on the order without a stage, so the choices offered come from orders on the
    // board and not from all orders.
    EXPECT_EQ(board["installers"], json({"老陈"}));

    struct Filter {
        json filter;
        std::vector<int> counts;
    };
    // Counts follow the column order, from 接单 to 待安装. 灯箱 is found in a project name; 远山 is part of
    // the customer's name and so finds both orders. Columns with no match stay, with a count of 0.
    for (const auto& f : std::vector<Filter>{{{{"designer", "小李"}}, {0, 0, 0, 1, 0}},
                                             {{{"installer", "老陈"}}, {1, 0, 0, 0, 0}},
                                             {{{"keyword", "灯箱"}}, {0, 0, 0, 1, 0}},
                                             {{{"keyword", "远山"}}, {1, 0, 0, 1, 0}},
                                             {{{"keyword", "没有"}}, {0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(f.filter.dump());
        auto b = t.ok("GetProductionBoard", json::array({f.filter}));
        std::vector<int> counts;
        for (const auto& c : b["columns"]) {
            counts.push_back(c["count"].get<int>());
            // These columns are far below the card limit, so each counted order must have its
            // card.
            EXPECT_EQ(c["cards"].size(), c["count"].get<size_t>());
        }
        EXPECT_EQ(counts, f.counts);
    }
    // One character over 200 fails the call itself instead of answering with an empty board.
    EXPECT_FALSE(t.call("GetProductionBoard", json::array({{{"keyword", std::string(201, 'k')}}})).ok);
    t.signOut();
    EXPECT_FALSE(t.call("GetProductionBoard", json::array({json::object()})).ok);
}

TEST_F(Production, BoardCardsComeEarliestDueFirstAndUndatedLast) {
    // Created before the two dated orders below, so its id is lower than theirs. Sorting by id
    // alone, or putting an empty date first, would not give the expected list.
    const int64_t undated = addOrder(t, customer, "展架");
    const int64_t soon = addOrder(t, customer, "吊旗", {{"dueDate", "2025-03-06"}});
    const int64_t alsoSoon = addOrder(t, customer, "横幅", {{"dueDate", "2025-03-06"}});
    auto cards = t.ok("GetProductionBoard", json::array({json::object()}))["columns"][0]["cards"];
    std::vector<int64_t> ids;
    for (const auto& c : cards) ids.push_back(c["id"].get<int64_t>());
    // The two orders due on the 6th tie and fall back to id order; then comes the SetUp order due
    // on the 10th, then the undated one.
    EXPECT_EQ(ids, (std::vector<int64_t>{soon, alsoSoon, order, undated}));
}

// A keyword shows the orders it finds as the whole board shows them: exact counts, at most 200
// cards a column, earliest due first with ties by id, undated last, the same fields on each card.
TEST_F(Production, AKeywordShowsWhatItFindsAsTheWholeBoardDoes) {
    // Repeated dates force ties and the empty ones give undated orders, so both rules of the sort
    // are at work in a large column.
    const char* dues[] = {"2025-03-20", "", "2025-03-01", "2025-03-20", "2025-04-02", "", "2025-03-09"};
    // These 205 and the order from SetUp make 206 at 接单, enough to pass the limit of 200 cards
    // while the count stays exact. 小周 has 102 of them plus the SetUp order, 103 in all, so that
    // designer's column is not cut short.
    for (int i = 0; i < 205; ++i)
        addOrder(t, customer, "招牌" + std::to_string(i), {{"dueDate", dues[i % 7]}, {"designer", i % 2 ? "小周" : "小李"}});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(setStage(t, addOrder(t, customer, "吊旗", {{"dueDate", dues[i]}, {"designer", "小周"}}), "制作")["ok"], true);
    // Both boards are kept from before the second customer exists; they are the expected answers
    // for the keyword searches further down.
    const json whole = t.ok("GetProductionBoard", json::array({json::object()}))["columns"];
    const json oneDesigner = t.ok("GetProductionBoard", json::array({{{"designer", "小周"}}}))["columns"];
    ASSERT_EQ(whole[0]["count"], 206);
    ASSERT_EQ(whole[0]["cards"].size(), 200u);
    ASSERT_EQ(whole[0]["cards"][0]["dueDate"], "2025-03-01");
    ASSERT_EQ(whole[0]["cards"][0]["overdue"], true);
    ASSERT_EQ(whole[3]["count"], 3);

    // Another customer's orders, due earlier, that the keyword must leave out.
    const int64_t near = addCustomer(t, "近水");
    // Due before all the others, so it would take the first card of the column if the keyword let
    // it through.
    const int64_t other = addOrder(t, near, "灯箱", {{"dueDate", "2025-02-01"}, {"designer", "小周"}});
    ASSERT_EQ(setStage(t, addOrder(t, near, "展板", {{"designer", "小周"}}), "制作")["ok"], true);

    // The unfiltered board now holds two more orders, so equality with the earlier copy shows that
    // they are left out of counts and cards alike.
    EXPECT_EQ(t.ok("GetProductionBoard", json::array({{{"keyword", "远山"}}}))["columns"], whole);
    // The spaces around the keyword must not matter, and the designer filter applies together with
    // it.
    EXPECT_EQ(t.ok("GetProductionBoard", json::array({{{"keyword", " 远山 "}, {"designer", "小周"}}}))["columns"],
              oneDesigner);
    // By number and by project: only that order, as the whole board shows its card.
    const std::string otherNo = t.text("SELECT order_no FROM orders WHERE id = " + std::to_string(other));
    // One character is enough to search by: 灯 occurs only in this order's project, 灯箱.
    for (const std::string& keyword : {otherNo, std::string("灯")}) {
        SCOPED_TRACE(keyword);
        const json b = t.ok("GetProductionBoard", json::array({{{"keyword", keyword}}}))["columns"];
        EXPECT_EQ(b[0]["count"], 1);
        ASSERT_EQ(b[0]["cards"].size(), 1u);
        EXPECT_EQ(b[0]["cards"][0]["id"], other);
        EXPECT_EQ(b[0]["cards"][0]["customerName"], "近水");
        EXPECT_EQ(b[0]["cards"][0]["overdue"], true);
        // The other order of the same customer stands at 制作 and matches neither keyword, so that
        // column must be empty too.
        for (int k = 1; k < 5; ++k) EXPECT_EQ(b[k]["count"], 0) << k;
    }
}

// A picture of a few bytes, named like a photo.
fs::path pictureAt(const fs::path& p, const std::string& bytes = "\x89PNG\r\n\x1a\n-picture-") {
    writeBytes(p, bytes);
    return p;
}

TEST_F(Production, AttachmentsAreCopiedInUnderNewNamesListedAndDeleted) {
    // The upper-case extension and the Chinese name are deliberate: the listing must give the
    // original name back exactly, and the file must still count as an image.
    const fs::path picture = pictureAt(t.dir().path() / "门头效果图.PNG");
    t.shell().answerPath(picture.string());
    auto first = t.ok("PickOrderAttachment", json::array({order, "设计稿"}));
    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(t.shell().shown.back().title, "选择设计稿");
    ASSERT_FALSE(t.shell().shown.back().filters.empty());
    EXPECT_EQ(lastLog(t), "新增 上传订单附件：" + orderNo + " / 设计稿 / 门头效果图.PNG");

    // The same file again, with the name the next copy would take already there: nothing replaced.
    auto listed = t.ok("ListOrderAttachments", json::array({order}));
    ASSERT_EQ(listed.size(), 1u);
    // The stored name is chosen by the application, so the test reads it from the listing and
    // derives the next candidate from it: the same stem with _2 before the extension.
    const std::string firstName = listed[0]["fileName"];
    const fs::path dir = t.dataDir() / "attachments";
    const std::string stem = firstName.substr(0, firstName.rfind('.'));
    writeBytes(dir / (stem + "_2.PNG"), "someone else's");
    t.shell().answerPath(picture.string());
    auto second = t.ok("PickOrderAttachment", json::array({order, "现场照片"}));
    ASSERT_EQ(second["ok"], true) << second.dump();
    // The planted file kept its bytes, so the second copy had to pass over the taken name and find
    // another.
    EXPECT_EQ(readBytes(dir / (stem + "_2.PNG")), "someone else's");
    listed = t.ok("ListOrderAttachments", json::array({order}));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(listed[1]["fileName"], firstName);
    EXPECT_EQ(listed[1]["kind"], "现场照片");
    EXPECT_EQ(listed[1]["image"], true);
    EXPECT_EQ(listed[1]["originalName"], "门头效果图.PNG");
    EXPECT_EQ(listed[1]["url"], attachmentUrl(listed[1]["fileName"]));
    EXPECT_EQ(readBytes(dir / listed[1]["fileName"].get<std::string>()), readBytes(picture));
    // The picked file is copied, not moved: the user's own picture is still there, unchanged.
    EXPECT_EQ(readBytes(picture), "\x89PNG\r\n\x1a\n-picture-");

    // Refusals: a kind other than the two (no dialog shown), a file that is no picture or PDF,
    // a cancelled dialog, an unknown order.
    const std::string before = writtenState(t);
    const size_t dialogs = t.shell().shown.size();
    EXPECT_EQ(t.ok("PickOrderAttachment", json::array({order, "合同"}))["message"],
              "附件类型只能是“设计稿”或“现场照片”");
    EXPECT_EQ(t.ok("PickOrderAttachment", json::array({999999, "设计稿"}))["message"], "订单不存在");
    // The unknown order is turned away before the dialog as well, so nobody picks a file for
    // nothing.
    EXPECT_EQ(t.shell().shown.size(), dialogs);
    t.shell().answerPath(pictureAt(t.dir().path() / "notes.txt", "text").string());
    EXPECT_EQ(t.ok("PickOrderAttachment", json::array({order, "设计稿"}))["message"], "只能上传图片或 PDF 文件");
    t.shell().answerCancel();
    EXPECT_EQ(t.ok("PickOrderAttachment", json::array({order, "设计稿"}))["ok"], false);
    EXPECT_EQ(writtenState(t), before);
    // Two copies and the planted file. The refused text file and the cancelled dialog left nothing
    // in the folder.
    EXPECT_EQ(filesIn(dir).size(), 3u);

    auto del = t.ok("DeleteOrderAttachment", json::array({listed[0]["id"]}));
    ASSERT_EQ(del["ok"], true) << del.dump();
    EXPECT_FALSE(fs::exists(dir / firstName));
    EXPECT_EQ(lastLog(t), "删除 删除订单附件：" + orderNo + " / 门头效果图.PNG");
    // The id comes from the listing read before the deletion; using it twice gets a refusal in
    // words, not a failed call.
    EXPECT_EQ(t.ok("DeleteOrderAttachment", json::array({listed[0]["id"]}))["message"], "附件不存在");
}

TEST_F(Production, DeletingAnOrderTakesItsHistoryProofsAndFilesAlong) {
    int64_t kept = addOrder(t, customer, "门头");
    // Both orders get the same kinds of rows and a file from the same source, so the surviving one
    // shows that the deletion keeps to its own order.
    for (int64_t id : {order, kept}) {
        t.shell().answerPath(pictureAt(t.dir().path() / "p.jpg").string());
        ASSERT_EQ(t.ok("PickOrderAttachment", json::array({id, "现场照片"}))["ok"], true);
        ASSERT_EQ(t.ok("ConfirmProof", json::array({id, {{"by", "周经理"}}}))["ok"], true);
        ASSERT_EQ(setStage(t, id, "设计")["ok"], true);
    }
    const fs::path dir = t.dataDir() / "attachments";
    // File names are read now because the rows that hold them are gone after the deletion.
    const std::string gone = t.text("SELECT file_name FROM order_attachments WHERE order_id = " + std::to_string(order));
    const std::string stays = t.text("SELECT file_name FROM order_attachments WHERE order_id = " + std::to_string(kept));

    ASSERT_EQ(t.ok("DeleteOrder", json::array({order}))["ok"], true);
    for (const char* table : {"order_stages", "order_proofs", "order_attachments"}) {
        EXPECT_EQ(t.count(std::string("SELECT COUNT(1) FROM ") + table + " WHERE order_id = " + std::to_string(order)), 0)
            << table;
        // Checked for each table in turn, since a delete without the order condition would empty
        // it for both orders.
        EXPECT_GT(t.count(std::string("SELECT COUNT(1) FROM ") + table + " WHERE order_id = " + std::to_string(kept)), 0)
            << table;
    }
    EXPECT_FALSE(fs::exists(dir / gone));
    EXPECT_TRUE(fs::exists(dir / stays));
}

TEST_F(Production, DeletionThatFailsKeepsTheRowsAndTheFiles) {
    t.shell().answerPath(pictureAt(t.dir().path() / "p.jpg").string());
    ASSERT_EQ(t.ok("PickOrderAttachment", json::array({order, "设计稿"}))["ok"], true);
    const fs::path file = t.dataDir() / "attachments" /
                          t.text("SELECT file_name FROM order_attachments WHERE order_id = " + std::to_string(order));
    // The last statement of the deletion fails: the transaction rolls back, the file stays.
    t.refuse("refuse", "BEFORE DELETE ON orders", "refused");
    // The trigger refuses the delete on orders, after the dependent rows have been dealt with. A
    // file removed before the transaction holds could not be brought back by the rollback.
    EXPECT_EQ(t.ok("DeleteOrder", json::array({order}))["ok"], false);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_attachments"), 1);
    // The single history row is the one written when the order was created; this test makes no
    // move.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_stages"), 1);
    EXPECT_TRUE(fs::exists(file));
}

// Two plain files are served first, to show that reading works at all; then each path in a list
// must be refused. The files around them mostly carry picture extensions, so the refusal has to
// come from what they are or where they lie, not from the extension.
TEST(AttachmentServing, OnlyPlainFilesOfTheFolderItselfAreEverRead) {
    TempDir root;
    const fs::path dir = root.path() / "attachments";
    // A directory with a picture's name: its extension is allowed, so only the check for a plain
    // file can turn it down.
    fs::create_directories(dir / "sub.png");
    writeBytes(dir / "proof_1.png", "PNGDATA");
    writeBytes(dir / "图 1.jpg", "JPGDATA");
    writeBytes(dir / ".hidden.png", "hidden");
    writeBytes(dir / "notes.txt", "text");
    writeBytes(root.path() / "secret.png", "SECRET");
    writeBytes(root.path() / "halvora.db", "DATABASE");
    // One link to a file and one to the parent folder, to cover a link as the last part of a path
    // and as a step on the way.
    fs::create_symlink(root.path() / "secret.png", dir / "link.png");
    fs::create_symlink(root.path(), dir / "up");
    // Opening a FIFO for reading normally blocks until there is a writer, so a reader that opened
    // it carelessly would hang here rather than fail.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);

    // The query after the question mark is not part of the file name and must be cut off before
    // the lookup.
    auto got = readAttachment(dir.string(), "/attachments/proof_1.png?x=1");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->data, "PNGDATA");
    EXPECT_EQ(got->mime, "image/png");
    // A space and a Chinese character in the name: what attachmentUrl encodes, readAttachment must
    // decode back to the same file.
    auto named = readAttachment(dir.string(), attachmentUrl("图 1.jpg"));
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named->data, "JPGDATA");
    EXPECT_EQ(named->mime, "image/jpeg");

    // Covers parent steps written plainly, encoded once in either letter case and encoded twice, a
    // backslash as separator, an encoded NUL, broken percent escapes, and paths with the wrong
    // prefix or no leading slash.
    for (const char* path : {
             "/attachments/../secret.png",
             "/attachments/%2e%2e/secret.png",
             "/attachments/%2E%2E%2Fsecret.png",
             "/attachments/..%2fsecret.png",
             "/attachments/..%5csecret.png",
             "/attachments/%2e%2e%2fhalvora.db",
             "/attachments/%252e%252e%252fsecret.png",
             "/attachments/up%2fsecret.png",
             "/attachments/up/secret.png",
             "/attachments/link.png",
             "/attachments/.hidden.png",
             "/attachments/notes.txt",
             "/attachments/proof_1.png%00.png",
             "/attachments/%zz.png",
             "/attachments/proof_1.png%",
             "/attachments/sub.png",
             "/attachments/fifo.png",
             "/attachments/",
             "/attachments/missing.png",
             "/secret.png",
             "/assets/../attachments/../secret.png",
             "attachments/proof_1.png",
         }) {
        SCOPED_TRACE(path);
        auto r = readAttachment(dir.string(), path);
        // The text after the assertion is evaluated only when it fails, which is when r does hold
        // data to show.
        EXPECT_FALSE(r) << "served " << r->data;
    }
    EXPECT_FALSE(readAttachment("", "/attachments/proof_1.png"));
}

TEST(ProductionUpgrade, ABackupMadeBeforeStagesRestoresWithOrdersOffTheBoard) {
    TestApp t;
    t.signInAs("boss");
    const int64_t customer = addCustomer(t, "老客户");
    const int64_t old = addOrder(t, customer, "旧招牌", {{"dueDate", "2024-01-05"}});
    // The backup as the version before stages wrote it: no stage column, no production tables.
    const fs::path backup = takeBackup(t);
    {
        // The inner block closes the backup again before it is restored; the lock is released
        // first, then the database.
        auto d = Database::Open(backup.string());
        ASSERT_TRUE(d.has_value()) << d.error();
        auto c = (*d)->lock();
        // The indexes go first because SQLite refuses to drop a column that an index still uses.
        ASSERT_TRUE(c.execScript("DROP INDEX idx_orders_stage_due; DROP INDEX idx_orders_stage_designer; "
                                 "DROP INDEX idx_orders_stage_installer; DROP INDEX idx_orders_stage_keyword; "
                                 "ALTER TABLE orders DROP COLUMN stage; "
                                 "DROP TABLE order_stages; DROP TABLE order_attachments; DROP TABLE order_proofs;")
                        .has_value());
    }
    auto r = restoreFrom(t, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    t.signInAs("boss2", "admin");
    // An order restored without a stage answers without the key, not with an empty value.
    EXPECT_FALSE(t.ok("GetOrder", json::array({old}))["order"].contains("stage"));
    EXPECT_EQ(stageOf(t, old), "");
    // The dropped tables must exist again after the restore: an empty list, not an error, is the
    // answer for an order with no history.
    EXPECT_EQ(t.ok("GetOrderStages", json::array({old})), json::array());
    EXPECT_EQ(t.ok("ListOrderAttachments", json::array({old})), json::array());
    auto board = t.ok("GetProductionBoard", json::array({json::object()}));
    for (const auto& c : board["columns"]) EXPECT_EQ(c["count"], 0);
    // Put on the board by a move.
    ASSERT_EQ(setStage(t, old, "制作")["ok"], true);
    EXPECT_EQ(t.ok("GetProductionBoard", json::array({json::object()}))["columns"][3]["count"], 1);
    // The restored database also gives new orders their first stage, so only the old ones start
    // off the board.
    EXPECT_EQ(stageOf(t, addOrder(t, customer, "新招牌")), "接单");
}

}  // namespace
}  // namespace hv::test
