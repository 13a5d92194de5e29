// The material catalogue through the registry: prices in cents, filters, deletion, and the
// category choices built from remembered, built-in and used categories.
#include <thread>

#include <fmt/format.h>

#include "test_support.h"

namespace hv::test {
namespace {

using Texts = std::vector<std::string>;
// The sequence matters as well as the content, since the tests compare whole lists of choices with
// it.
const Texts kBuiltIn{"钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他"};

// An id of 0 asks for a new material. Prices and the other fields are left out.
json material(const std::string& name, const std::string& category = "") {
    return {{"id", 0}, {"name", name}, {"category", category}};
}

// Returns the new id. The check does not stop the test, so the answer is printed to explain any
// failure that follows.
int64_t saveMaterial(TestApp& t, json m) {
    auto r = t.ok("SaveMaterial", json::array({m}));
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return r["id"].get<int64_t>();
}

Texts choices(TestApp& t) { return t.ok("MaterialCategories").get<Texts>(); }

Texts listedNames(TestApp& t, const std::string& keyword, const std::string& category) {
    Texts names;
    for (const auto& row : t.ok("ListMaterials", json::array({keyword, category}))) names.push_back(row["name"]);
    return names;
}

// The raw stored JSON text, or an empty text when nothing has been remembered yet.
std::string remembered(TestApp& t) { return t.text("SELECT value FROM settings WHERE key='material_categories'"); }

// Without a sign-in the listing fails as a call, while the two writing operations complete and
// answer ok false. Neither may leave a trace in the materials or in the remembered categories.
TEST(Materials, AccessChecksComeFirst) {
    TestApp t;
    EXPECT_EQ(choices(t), kBuiltIn);  // the choices need no sign-in
    auto list = t.call("ListMaterials", json::array({"", ""}));
    EXPECT_FALSE(list.ok);
    EXPECT_EQ(list.error, "请先登录");
    for (auto [op, args] : {std::pair{"SaveMaterial", json::array({material("方管")})},
                            std::pair{"DeleteMaterial", json::array({1})}}) {
        // Comparing the dumped text fixes the order of the keys as well as their values.
        EXPECT_EQ(t.ok(op, args).dump(), R"({"ok":false,"message":"请先登录","id":0,"path":""})") << op;
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM materials"), 0);
    EXPECT_EQ(remembered(t), "");
}

// Prices are rounded to two decimals, so 12.345 is stored as 12.35 and 0.005 as 0.01, while a
// stock of 2.333 is kept as given. The name and the material name are trimmed, but the spec keeps
// its blanks.
TEST(Materials, SavingRoundsPricesButNotStock) {
    TestApp t;
    t.signInAs("boss");
    FixedClock clock("2025-04-01 08:00:00");
    auto created = t.ok("SaveMaterial", json::array({{{"id", 0},
                                                      {"name", "  不锈钢方管 "},
                                                      {"materialName", " 304 不锈钢 "},
                                                      {"category", "钢材"},
                                                      {"spec", " 40×40 "},
                                                      {"unit", "根"},
                                                      {"purchasePrice", 12.345},
                                                      {"historyPrice", 0.005},
                                                      {"stock", 2.333},
                                                      {"remark", "备用"}}}));
    EXPECT_EQ(created["ok"], true);
    EXPECT_EQ(created["message"], "物料已保存");
    const int64_t id = created["id"];
    // Asks the table itself, so rounding done only while listing would not pass.
    EXPECT_EQ(t.count(fmt::format("SELECT COUNT(1) FROM materials WHERE id={} AND purchase_price=12.35 AND "
                                  "history_price=0.01 AND stock=2.333",
                                  id)),
              1);

    auto rows = t.ok("ListMaterials", json::array({"", ""}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dump(),
              fmt::format(R"({{"id":{},"name":"不锈钢方管","materialName":"304 不锈钢","category":"钢材",)"
                          R"("spec":" 40×40 ","unit":"根","purchasePrice":12.35,"historyPrice":0.01,"stock":2.333,)"
                          R"("remark":"备用","createdAt":"2025-04-01 08:00:00","updatedAt":"2025-04-01 08:00:00"}})",
                          id));
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='新增'"), "新增物料：不锈钢方管");

    // A price written by some other means is still listed in cents.
    t.exec(fmt::format("UPDATE materials SET purchase_price=3.14159, history_price=-2.675000001 WHERE id={}", id));
    rows = t.ok("ListMaterials", json::array({"", ""}));
    EXPECT_DOUBLE_EQ(rows[0]["purchasePrice"].get<double>(), 3.14);
    // Rounding works by distance for negative values too: -2.675000001 lies just past the midpoint
    // and becomes -2.68.
    EXPECT_DOUBLE_EQ(rows[0]["historyPrice"].get<double>(), -2.68);

    clock.set("2025-04-02 09:00:00");
    // The listed row is sent back with its id, which makes the save an update. Only updatedAt may
    // move to the new day.
    auto edit = rows[0];
    edit["name"] = "方管";
    edit["purchasePrice"] = 20;
    auto updated = t.ok("SaveMaterial", json::array({edit}));
    EXPECT_EQ(updated.dump(), fmt::format(R"({{"ok":true,"message":"物料已更新","id":{},"path":""}})", id));
    rows = t.ok("ListMaterials", json::array({"", ""}));
    EXPECT_EQ(rows[0]["createdAt"], "2025-04-01 08:00:00");
    EXPECT_EQ(rows[0]["updatedAt"], "2025-04-02 09:00:00");
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='修改'"), "修改物料：方管");

    for (const char* blank : {"", "  "}) {
        EXPECT_EQ(t.ok("SaveMaterial", json::array({material(blank, "木料")}))["message"], "请填写物料名称");
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM materials"), 1);
    // One row for the creation and one for the update; the two saves refused for a blank name log
    // nothing.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 2);
}

// The keyword is trimmed and looked for in the name, the material name and the spec, without
// regard to case, so pmma finds PMMA. The category has to match as a whole, with an empty text or
// 全部 meaning any. Both conditions apply together.
TEST(Materials, KeywordAndCategoryFilterNewestFirst) {
    TestApp t;
    t.signInAs("boss");
    EXPECT_EQ(t.ok("ListMaterials", json::array({"", ""})).dump(), "[]");
    saveMaterial(t, {{"name", "方管"}, {"materialName", "Q235"}, {"category", "钢材"}, {"spec", "40x40"}});
    saveMaterial(t, {{"name", "亚克力板"}, {"materialName", "PMMA"}, {"category", "亚克力"}, {"spec", "3mm"}});
    saveMaterial(t, {{"name", "灯珠"}, {"category", "LED灯"}, {"spec", "5730"}});
    const Texts all{"灯珠", "亚克力板", "方管"};
    struct Case {
        const char* keyword;
        const char* category;
        Texts want;
    };
    for (const auto& c : {Case{"", "", all}, Case{"", "全部", all}, Case{"%", "全部", all},
                          Case{" 方管 ", "", {"方管"}}, Case{"pmma", "", {"亚克力板"}}, Case{"5730", "", {"灯珠"}},
                          Case{"", "钢材", {"方管"}}, Case{"m", "亚克力", {"亚克力板"}}, Case{"", "其他", {}}}) {
        EXPECT_EQ(listedNames(t, c.keyword, c.category), c.want) << "[" << c.keyword << "] [" << c.category << "]";
    }
}

TEST(Materials, DeletingNamesTheMaterialAndKeepsRememberedCategories) {
    TestApp t;
    t.signInAs("boss");
    const int64_t id = saveMaterial(t, material("木方", "木料"));
    // An id ten above the only one stored cannot exist.
    EXPECT_EQ(t.ok("DeleteMaterial", json::array({id + 10})).dump(),
              R"({"ok":false,"message":"物料不存在","id":0,"path":""})");
    EXPECT_EQ(t.ok("DeleteMaterial", json::array({id})).dump(), R"({"ok":true,"message":"物料已删除","id":0,"path":""})");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM materials"), 0);
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='删除'"), "删除物料：木方");
    // No material uses 木料 any more, so it can only come from the remembered list, which deletion
    // leaves alone.
    EXPECT_EQ(choices(t)[0], "木料");
}

TEST(MaterialCategories, RememberedFirstThenBuiltInThenInUse) {
    TestApp t;
    t.signInAs("boss");
    saveMaterial(t, material("木方", "木料"));
    // 钢材 is built in, but saving it remembers it as well. It therefore moves up behind 木料 and is
    // not offered again at its built-in place.
    saveMaterial(t, material("角钢", "钢材"));
    EXPECT_EQ(remembered(t), R"(["木料","钢材"])");
    EXPECT_EQ(choices(t), (Texts{"木料", "钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他"}));

    // Categories in use but never remembered come last, trimmed, in the byte order of the stored
    // text (so the one stored with leading blanks sorts first).
    t.exec("INSERT INTO materials(name, category, created_at, updated_at) VALUES"
           "('x','  玻璃 ','t','t'),('y','布料','t','t'),('z','   ','t','t'),('w','钢材','t','t')");
    // The category of blanks only is not offered, and 钢材, in use again, is not repeated.
    EXPECT_EQ(choices(t), (Texts{"木料", "钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他", "玻璃", "布料"}));
}

TEST(MaterialCategories, BlanksAroundACategoryAreStoredButOfferedOnce) {
    TestApp t;
    t.signInAs("boss");
    saveMaterial(t, material("木方", "  木料 "));
    // Saved without a category, so it is stored under 其他, which is then remembered and moves ahead
    // of the other built-in choices.
    saveMaterial(t, material("铁钉"));
    EXPECT_EQ(t.text("SELECT category FROM materials WHERE name='木方'"), "  木料 ");
    EXPECT_EQ(t.text("SELECT category FROM materials WHERE name='铁钉'"), "其他");
    // The filter compares with the stored text, blanks included, so the trimmed name finds nothing
    // and the exact one finds the material.
    EXPECT_EQ(listedNames(t, "", "木料"), Texts{});
    EXPECT_EQ(listedNames(t, "", "  木料 "), Texts{"木方"});
    EXPECT_EQ(remembered(t), R"(["木料","其他"])");
    Texts got = choices(t);
    EXPECT_EQ(std::count(got.begin(), got.end(), "木料"), 1);
    EXPECT_EQ(got, (Texts{"木料", "其他", "钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件"}));
}

// Text that is not JSON, or not an array, counts as nothing remembered. An array holding a
// non-text item such as 5 offers only the built-in choices, yet the next save keeps its texts and
// drops the 5. Blank or padded texts are cleaned up for the choices but stay as they are in the
// stored value.
TEST(MaterialCategories, ABrokenRememberedValueNeverFailsAndIsRewritten) {
    TestApp t;
    t.signInAs("boss");
    struct Case {
        const char* stored;
        Texts choicesBefore;
        const char* afterSave;
    };
    for (const auto& c : {Case{"not json", kBuiltIn, R"(["木料"])"},
                          Case{R"({"a":1})", kBuiltIn, R"(["木料"])"},
                          Case{R"(["石材",5,"布料"])", kBuiltIn, R"(["石材","布料","木料"])"},
                          Case{R"([" 石材 ","","钢材"])", {"石材", "钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他"},
                               R"([" 石材 ","","钢材","木料"])"}}) {
        // Removes the material saved by the previous case; otherwise its 木料 would be in use and
        // would appear in the choices before the save.
        t.exec("DELETE FROM materials");
        // The row may or may not exist at this point, so the statement inserts it or overwrites
        // it.
        t.exec(fmt::format("INSERT INTO settings(key, value) VALUES('material_categories', '{}') "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           c.stored));
        EXPECT_EQ(choices(t), c.choicesBefore) << c.stored;
        saveMaterial(t, material("木方", "木料"));
        EXPECT_EQ(remembered(t), c.afterSave) << c.stored;
    }
}

// Remembering a category means reading the list, adding to it and writing it back. If two saves
// read the same old list, the later write would lose the other's category and fewer than 8 would
// remain.
TEST(MaterialCategories, SavesAtTheSameMomentKeepEveryNewCategory) {
    TestApp t;
    t.signInAs("boss");
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Calls the app directly from each thread. The number i is captured by value because the
        // loop goes on changing it while the threads run.
        threads.emplace_back([&t, i] { t.app().SaveMaterial(Material{.name = "料", .category = fmt::format("类{}", i)}); });
    }
    // All threads must have ended before the setting is read and before t, which they hold by
    // reference, goes away.
    for (auto& th : threads) th.join();
    json stored = json::parse(remembered(t));
    ASSERT_EQ(stored.size(), static_cast<size_t>(kThreads)) << stored.dump();
    // Looks for each category anywhere in the list, since the order in which the threads get their
    // turn is not fixed.
    for (int i = 0; i < kThreads; ++i) EXPECT_NE(std::find(stored.begin(), stored.end(), fmt::format("类{}", i)), stored.end());
}

}  // namespace
}  // namespace hv::test
