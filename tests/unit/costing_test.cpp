// Sign-trade pricing through the registry, as the page sends it: materials, customers' price
// levels and bill lines priced by size, the cost an order saves, its costing with the linked
// expenses, the profit analysis and its workbook, and the pricing parameters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "backup_support.h"

namespace hv::test {
namespace {

// Each case starts on a fresh TestApp, signs in, and drives the registry by operation name, so
// figures pass through the same decoding, pricing and storage that a page's call does. Helpers put
// in a customer and an order and hand back the ids that later reads use. Expected amounts are
// worked out by hand from the inputs, mostly from one shared three-line bill with a quote of 390
// and a material cost of 152. Raw SQL is used where the registry would not do: to write rows in an
// old shape, to spoil stored settings, and to see what was really stored.
constexpr const char* kStamp = "2025-01-01 00:00:00";

// Inserts by SQL, so a customer exists without going through SaveCustomer and its price level
// stays at the column default. The name is spliced into the statement and so must hold no single
// quote. The id is read back as MAX(id), which relies on the row just added having the highest
// one.
int64_t addCustomer(TestApp& t, const std::string& name) {
    t.exec("INSERT INTO customers(name, created_at, updated_at) VALUES('" + name + "','" + kStamp + "','" + kStamp +
           "')");
    return t.count("SELECT MAX(id) FROM customers");
}

// For saves that must succeed. A refusal is recorded with the whole reply, but the case goes on,
// so a caller that then reads an id from the reply can fail a second time for the same reason.
json saved(TestApp& t, const std::string& op, json record) {
    json r = t.ok(op, json::array({std::move(record)}));
    EXPECT_TRUE(r["ok"].get<bool>()) << op << " " << r.dump();
    return r;
}

// The three lines every sign shop quotes: a banner by area, a frame by perimeter and a small
// piece lifted to its minimum charge.
json threeLines() {
    // Worked through: 4 x 2.5 = 10 at 10 gives 100, cost 40. The frame is 2 x (5 + 5) = 20 at 12,
    // giving 240, cost 100; its 0 pieces count as one. The last comes to 36 and is lifted to 50,
    // while its cost stays 12. Together that is 390 quoted and 152 cost, figures several cases
    // below depend on, so a change here changes them too.
    return json::array({
        {{"materialName", "背胶"}, {"pricingMode", "按面积"}, {"width", 4}, {"height", 2.5}, {"pieces", 1},
         {"price", 10}, {"costPrice", 4}},
        {{"materialName", "铝框"}, {"pricingMode", "按周长"}, {"width", 5}, {"height", 5}, {"pieces", 0},
         {"price", 12}, {"costPrice", 5}},
        {{"materialName", "亚克力字"}, {"qty", 1}, {"price", 36}, {"minCharge", 50}, {"costPrice", 12}},
    });
}

// Sends no quote: the order's amount has to come from its lines. The default date is fixed, which
// keeps month-based results independent of the day the tests run.
int64_t saveOrder(TestApp& t, int64_t customerId, json bom, const std::string& date = "2025-03-05",
                  const std::string& designer = "", const std::string& type = "") {
    json r = saved(t, "SaveOrder",
                   {{"customerId", customerId}, {"projectName", "门头"}, {"orderDate", date}, {"designer", designer},
                    {"projectType", type}, {"bom", std::move(bom)}});
    return r["id"].get<int64_t>();
}

// Follows one bill through the detail, the list and a second save, since the same cost and profit
// have to come out of each.
TEST(Costing, BillLinesArePricedBySizeAndTheOrderCarriesItsMaterialCost) {
    TestApp t;
    t.signInAs("boss");
    const int64_t cu = addCustomer(t, "甲");
    const int64_t id = saveOrder(t, cu, threeLines());

    json detail = t.ok("GetOrder", json::array({id}));
    EXPECT_EQ(detail["order"]["quoteAmount"], 390.0);
    EXPECT_EQ(detail["order"]["materialCost"], 152.0);
    // 390 - 152, with no expenses linked to this order.
    EXPECT_EQ(detail["order"]["profit"], 238.0);
    const json& bom = detail["bom"];
    ASSERT_EQ(bom.size(), 3u);
    EXPECT_EQ(bom[0]["qty"], 10.0);
    EXPECT_EQ(bom[0]["amount"], 100.0);
    EXPECT_EQ(bom[0]["width"], 4.0);
    EXPECT_EQ(bom[0]["pricingMode"], "按面积");
    EXPECT_EQ(bom[1]["qty"], 20.0);
    EXPECT_EQ(bom[1]["amount"], 240.0);
    EXPECT_EQ(bom[2]["amount"], 50.0);
    EXPECT_EQ(bom[2]["minCharge"], 50.0);
    // The key is left out rather than sent as 0, so a reader has to allow for its absence.
    EXPECT_FALSE(bom[2].contains("width")) << "a line by quantity carries no size";

    json rows = t.ok("ListOrders", json::array({{{"keyword", ""}}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["materialCost"], 152.0);
    EXPECT_EQ(rows[0]["profit"], 238.0);

    // Saving it again as it reads back gives the same figures: the stored sizes reprice alike.
    json again = detail["order"];
    // The lines go back with both their sizes and the quantities worked out from them. The frame
    // must read 20 again afterwards: the quantity is derived afresh from 5 and 5, not multiplied
    // by the size a second time.
    again["bom"] = bom;
    saved(t, "SaveOrder", again);
    json reread = t.ok("GetOrder", json::array({id}));
    EXPECT_EQ(reread["order"]["quoteAmount"], 390.0);
    EXPECT_EQ(reread["order"]["materialCost"], 152.0);
    EXPECT_EQ(reread["bom"][1]["qty"], 20.0);
}

// Covers both ways a line can lack pricing: a row that was written without those columns, and a
// new line saved with just a quantity and a price.
TEST(Costing, OrdersAndLinesWithoutPricingAnswerAsTheyAlwaysDid) {
    TestApp t;
    t.signInAs("boss");
    const int64_t cu = addCustomer(t, "甲");
    // A line stored before sizes existed: only the columns it always had are written.
    t.exec("INSERT INTO orders(order_no, order_date, customer_id, project_name, quote_amount, created_at, updated_at) "
           "VALUES('AD1', '2025-03-01', " + std::to_string(cu) + ", '旧单', 21, '" + kStamp + "', '" + kStamp + "')");
    const int64_t old = t.count("SELECT MAX(id) FROM orders");
    t.exec("INSERT INTO order_bom(order_id, material_name, qty, price, amount) VALUES(" + std::to_string(old) +
           ", '角钢', 2, 10.5, 21)");
    json detail = t.ok("GetOrder", json::array({old}));
    // Compared as text, so key order, number format and the absence of pricing keys count as much
    // as the values. Both ids are 1 because the database is new and these are its first order and
    // first line.
    EXPECT_EQ(detail["bom"][0].dump(),
              R"({"id":1,"orderId":1,"materialId":0,"materialName":"角钢","rawMaterial":"","bomDate":"","spec":"",)"
              R"("unit":"","qty":2.0,"price":10.5,"amount":21.0})");
    json costing = t.ok("GetOrderCosting", json::array({old}));
    EXPECT_EQ(costing["materialCost"], 0.0);
    // With no cost price on the line, the whole quote of 21 is profit.
    EXPECT_EQ(costing["profit"], 21.0);
    EXPECT_EQ(costing["lines"][0]["cost"], 0.0);

    // A bill by quantity only: the quote and a cost of 0, as before.
    const int64_t plain = saveOrder(t, cu, json::array({{{"materialName", "铝板"}, {"qty", 2}, {"price", 10.5}}}));
    // Read from the table because the reply leaves defaults out. Pieces are stored as 0 for a line
    // by quantity, not as 1.
    EXPECT_EQ(t.text("SELECT pricing_mode || '|' || width || '|' || height || '|' || pieces || '|' || cost_price || "
                     "'|' || min_charge || '|' || min_area FROM order_bom WHERE order_id = " + std::to_string(plain)),
              "按数量|0.0|0.0|0.0|0.0|0.0|0.0");
    json row = t.ok("GetOrder", json::array({plain}))["order"];
    EXPECT_EQ(row["quoteAmount"], 21.0);
    EXPECT_EQ(row["materialCost"], 0.0);
    EXPECT_EQ(row["profit"], 21.0);
}

// A bad line refuses the whole order, header included.
TEST(Costing, BadSizesAndFiguresAreRefusedAndWriteNothing) {
    TestApp t;
    t.signInAs("boss");
    const int64_t cu = addCustomer(t, "甲");
    struct Case {
        json line;
        const char* message;
    };
    // Two kinds of refusal: negative inputs, and amounts too large. 1e200 x 1e200 goes past what a
    // double can hold, while 1 x 1e307 is still finite and must be refused as well, so checking
    // the product for infinity alone would not be enough.
    const Case cases[] = {
        {{{"materialName", "背胶"}, {"pricingMode", "按面积"}, {"width", -1}, {"height", 2}, {"price", 10}},
         "物料清单的尺寸和件数不能为负数"},
        {{{"materialName", "背胶"}, {"pricingMode", "按长度"}, {"width", 1}, {"pieces", -2}, {"price", 10}},
         "物料清单的尺寸和件数不能为负数"},
        {{{"materialName", "背胶"}, {"qty", 1}, {"price", 10}, {"minCharge", -5}},
         "物料清单的进价、最低收费和最小面积不能为负数"},
        {{{"materialName", "背胶"}, {"pricingMode", "按面积"}, {"width", 1e200}, {"height", 1e200}, {"price", 1}},
         "物料清单金额超出范围"},
        {{{"materialName", "背胶"}, {"qty", 1}, {"price", 1}, {"costPrice", 1e307}, {"pieces", 0}},
         "物料清单金额超出范围"},
    };
    for (const auto& c : cases) {
        // A refused save is still a successful call: ok is false inside the value. Reads of a
        // missing order, by contrast, fail the call itself and are checked through its error.
        json r = t.ok("SaveOrder",
                      json::array({{{"customerId", cu}, {"projectName", "p"}, {"bom", json::array({c.line})}}}));
        EXPECT_EQ(r["ok"], false) << c.line.dump();
        EXPECT_EQ(r["message"], c.message) << c.line.dump();
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM orders"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom"), 0);
}

// The first line is linked to a catalogue entry so that deleting the entry can show whether
// costing depends on it.
TEST(Costing, OrderCostingTakesLinkedExpensesAndSurvivesADeletedMaterial) {
    TestApp t;
    t.signInAs("boss");
    const int64_t cu = addCustomer(t, "甲");
    json m = saved(t, "SaveMaterial",
                   {{"name", "背胶"}, {"pricingMode", "按面积"}, {"price", 10}, {"costPrice", 4}, {"minArea", 1}});
    json bom = threeLines();
    bom[0]["materialId"] = m["id"];
    const int64_t id = saveOrder(t, cu, bom);
    saved(t, "SaveExpense", {{"type", "安装费"}, {"orderId", id}, {"amount", 38.5}, {"expenseDate", "2025-03-06"}});
    // Dated a month after the order, yet it counts: the link to the order decides, not the
    // expense's date.
    saved(t, "SaveExpense", {{"type", "运费"}, {"orderId", id}, {"amount", 11.5}, {"expenseDate", "2025-04-01"}});

    // Run before and after the deletion, with the same figures both times. Expenses are 38.5 +
    // 11.5 = 50, so profit is 390 - 152 - 50 = 188 and the margin is 188 / 390 = 48.21 percent
    // after rounding.
    auto check = [&] {
        json c = t.ok("GetOrderCosting", json::array({id}));
        EXPECT_EQ(c["quoteAmount"], 390.0);
        EXPECT_EQ(c["materialCost"], 152.0);
        EXPECT_EQ(c["expenses"], 50.0);
        EXPECT_EQ(c["profit"], 188.0);
        EXPECT_EQ(c["margin"], 48.21);
        ASSERT_EQ(c["lines"].size(), 3u);
        EXPECT_EQ(c["lines"][0]["cost"], 40.0);
        EXPECT_EQ(c["lines"][0]["profit"], 60.0);
        EXPECT_EQ(c["lines"][2]["cost"], 12.0);
        // Line profit starts from the amount charged, so the minimum charge counts: 50 - 12, not
        // 36 - 12. Expenses are taken off the order, not off its lines.
        EXPECT_EQ(c["lines"][2]["profit"], 38.0);
        EXPECT_EQ(c["lines"][2]["belowCost"], false);
    };
    check();
    // The catalogue entry goes and its price changes nothing: the lines keep what they were priced by.
    ASSERT_EQ(t.ok("DeleteMaterial", json::array({m["id"]}))["ok"], true);
    check();
    EXPECT_EQ(t.call("GetOrderCosting", json::array({99999})).error, "订单不存在");
}

// A length of 3 sells for 6 and costs 7.5, a loss of 1.5, which is -25 percent of the quote. The
// loss is reported with its sign and the order is still accepted.
TEST(Costing, ALinePricedBelowItsCostIsMarked) {
    TestApp t;
    t.signInAs("boss");
    const int64_t id = saveOrder(t, addCustomer(t, "甲"),
                                 json::array({{{"materialName", "灯条"}, {"pricingMode", "按长度"}, {"width", 3},
                                               {"price", 2}, {"costPrice", 2.5}}}));
    json c = t.ok("GetOrderCosting", json::array({id}));
    EXPECT_EQ(c["lines"][0]["belowCost"], true);
    EXPECT_EQ(c["lines"][0]["profit"], -1.5);
    EXPECT_EQ(c["margin"], -25.0);
}

// Checks what is rounded, what is left out of a reply and what falls back to a default.
TEST(Costing, MaterialsAndCustomersKeepTheirPricing) {
    TestApp t;
    t.signInAs("boss");
    json m = saved(t, "SaveMaterial",
                   {{"name", "背胶"}, {"pricingMode", "按面积"}, {"price", 10.005}, {"price2", 9}, {"price3", 0},
                    {"costPrice", 4.444}, {"minCharge", 30}, {"minArea", 0.5}});
    json listed = t.ok("ListMaterials", json::array({"", ""}))[0];
    EXPECT_EQ(listed["pricingMode"], "按面积");
    // Prices are kept to two decimals: 10.005 becomes 10.01 and the cost of 4.444 becomes 4.44.
    // The third price was sent as 0 and so is missing from the reply.
    EXPECT_EQ(listed["price"], 10.01);
    EXPECT_EQ(listed["price2"], 9.0);
    EXPECT_FALSE(listed.contains("price3"));
    EXPECT_EQ(listed["costPrice"], 4.44);
    EXPECT_EQ(listed["minArea"], 0.5);
    EXPECT_EQ(t.ok("GetOrderOptions")["materials"][0]["minCharge"], 30.0);

    // Back to the defaults: the entry reads as it would have before.
    json plain = listed;
    for (const char* k : {"price", "price2", "costPrice", "minCharge", "minArea"}) plain[k] = 0;
    // An unknown pricing mode is not refused; it is stored as pricing by quantity.
    plain["pricingMode"] = "按重量";
    saved(t, "SaveMaterial", plain);
    EXPECT_EQ(t.text("SELECT pricing_mode || '|' || price || '|' || cost_price FROM materials"), "按数量|0.0|0.0");
    // Counting the members shows that no pricing key is left once the values are back at their
    // defaults. A new field that the list sends for a plain material changes this number.
    EXPECT_EQ(t.ok("ListMaterials", json::array({"", ""}))[0].size(), 12u);

    json bad = t.ok("SaveMaterial", json::array({{{"name", "x"}, {"costPrice", -1}}}));
    EXPECT_EQ(bad["message"], "售价、进价、最低收费和最小计费面积不能为负数");

    json cu = saved(t, "SaveCustomer", {{"name", "批发商"}, {"priceLevel", 3}});
    EXPECT_EQ(t.ok("GetCustomer", json::array({cu["id"]}))["priceLevel"], 3);
    EXPECT_EQ(t.ok("GetOrderOptions")["customers"][0]["priceLevel"], 3);
    // The customer list leaves the level out even when it is 3; the detail and the order options
    // carry it.
    EXPECT_FALSE(t.ok("ListCustomers", json::array({"", ""}))[0].contains("priceLevel"));
    // A level of 0 is out of range when sent, which differs from sending no level at all.
    for (int level : {0, 4, -1}) {
        json r = t.ok("SaveCustomer", json::array({{{"id", cu["id"]}, {"name", "批发商"}, {"priceLevel", level}}}));
        EXPECT_EQ(r["message"], "价格等级需为 1、2 或 3") << level;
    }
    EXPECT_EQ(t.ok("GetCustomer", json::array({cu["id"]}))["priceLevel"], 3);
    // Leaving the level out resets it to 1 instead of keeping the stored 3, so an editor must send
    // back the level it read.
    saved(t, "SaveCustomer", {{"id", cu["id"]}, {"name", "批发商"}});
    EXPECT_FALSE(t.ok("GetCustomer", json::array({cu["id"]})).contains("priceLevel")) << "level 1 is the default";
}

// Amounts are rounded per line: 100.005 and 33.333 are stored as 100.01 and 33.33, and 80.004 and
// 10.006 as 80.00 and 10.01. The rows' profits of 86.68 and 69.99 then add up to the total of
// 156.67.
TEST(Costing, ProfitReportGroupsOrdersAndItsTotalsAreTheSumsOfItsRows) {
    TestApp t;
    t.signInAs("boss");
    const int64_t a = addCustomer(t, "甲");
    const int64_t b = addCustomer(t, "乙");
    auto line = [](double price, double cost) {
        return json::array({{{"materialName", "m"}, {"qty", 1}, {"price", price}, {"costPrice", cost}}});
    };
    const int64_t o1 = saveOrder(t, a, line(100.005, 33.333), "2025-03-01", "小王", "门头");
    saveOrder(t, a, line(50, 20), "2025-04-10", "小李", "门头");
    // The last day of the closing month, which the range must still include.
    saveOrder(t, b, line(80.004, 10.006), "2025-04-30", "小王", "");
    saveOrder(t, b, line(999, 1), "2025-05-01", "小王", "灯箱");  // outside the range
    // Lies outside the reported months but belongs to an order inside them, so it is taken off
    // that order's profit: 150.01 - 53.33 - 10 = 86.68.
    saved(t, "SaveExpense", {{"type", "安装费"}, {"orderId", o1}, {"amount", 10}, {"expenseDate", "2025-06-01"}});

    json r = t.ok("GetProfitReport", json::array({{{"fromMonth", "2025-03"}, {"toMonth", "2025-04"}}}));
    EXPECT_EQ(r["groupBy"], "customer");
    ASSERT_EQ(r["rows"].size(), 2u);
    EXPECT_EQ(r["rows"][0]["name"], "甲");
    EXPECT_EQ(r["rows"][0]["orderCount"], 2);
    EXPECT_EQ(r["rows"][0]["quoteAmount"], 150.01);
    EXPECT_EQ(r["rows"][0]["materialCost"], 53.33);
    EXPECT_EQ(r["rows"][0]["expenses"], 10.0);
    EXPECT_EQ(r["rows"][0]["profit"], 86.68);
    EXPECT_EQ(r["rows"][1]["name"], "乙");
    EXPECT_EQ(r["rows"][1]["profit"], 69.99);
    const json& total = r["total"];
    EXPECT_EQ(total["orderCount"], 3);
    EXPECT_EQ(total["quoteAmount"], 230.01);
    EXPECT_EQ(total["materialCost"], 63.34);
    EXPECT_EQ(total["profit"], 156.67);
    // Worked out from the totals, 156.67 / 230.01, not as an average of the rows' margins.
    EXPECT_EQ(total["margin"], 68.11);

    json byDesigner = t.ok("GetProfitReport",
                           json::array({{{"fromMonth", "2025-03"}, {"toMonth", "2025-04"}, {"groupBy", "designer"}}}));
    ASSERT_EQ(byDesigner["rows"].size(), 2u);
    EXPECT_EQ(byDesigner["rows"][0]["name"], "小王");
    EXPECT_EQ(byDesigner["rows"][0]["orderCount"], 2);
    // Grouping only divides the orders differently, so the total must match the one by customer.
    EXPECT_EQ(byDesigner["total"]["profit"], 156.67);
    // With no end month the report covers the starting month alone. The order without a type gets
    // a placeholder name and comes first here, with a profit of 69.99 against 30.
    json byType = t.ok("GetProfitReport", json::array({{{"fromMonth", "2025-04"}, {"groupBy", "orderType"}}}));
    ASSERT_EQ(byType["rows"].size(), 2u);
    EXPECT_EQ(byType["toMonth"], "2025-04");
    EXPECT_EQ(byType["rows"][0]["name"], "（未填写）");
    EXPECT_EQ(byType["rows"][1]["name"], "门头");

    struct Bad {
        json query;
        const char* error;
    };
    // These fail the call itself instead of answering with ok false. 2025-13 has the right shape
    // but is no month, so a check of the pattern alone would let it through.
    const Bad bad[] = {
        {{{"fromMonth", ""}}, "请选择统计月份（YYYY-MM）"},
        {{{"fromMonth", "2025-13"}}, "请选择统计月份（YYYY-MM）"},
        {{{"fromMonth", "2025-04"}, {"toMonth", "2025-03"}}, "起始月份不能晚于结束月份"},
        {{{"fromMonth", "2025-04"}, {"groupBy", "x"}}, "分组方式无效"},
    };
    for (const auto& q : bad) EXPECT_EQ(t.call("GetProfitReport", json::array({q.query})).error, q.error);
}

// Reads the saved file back with a separate script, so the cells are checked as another reader
// sees them.
TEST(Costing, ProfitWorkbookHoldsTheRowsAsNumbers) {
    TestApp t;
    t.signInAs("boss");
    saveOrder(t, addCustomer(t, "甲"), threeLines(), "2025-03-05");
    const auto path = t.dataDir() / "profit.xlsx";
    // Set before the export, which asks the shell where to save.
    t.shell().answerPath(path.string());
    json r = t.ok("ExportProfit", json::array({{{"fromMonth", "2025-03"}}}));
    ASSERT_EQ(r["ok"], true) << r.dump();
    ASSERT_EQ(t.shell().shown.size(), 1u);
    // rfind from position 0 tests for a prefix; whatever follows the month in the suggested name
    // is left open.
    EXPECT_EQ(t.shell().shown[0].defaultName.rfind("利润分析_2025-03_", 0), 0u);
    // Needs python3 at this path. The single quotes let the paths contain spaces, but not a single
    // quote.
    const std::string cmd = "/usr/bin/python3 '" + std::string(HV_SOURCE_DIR) + "/tests/unit/xlsx_read.py' '" +
                            path.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // Checked before parsing, so a failed script shows up as its exit status and not as a JSON
    // error.
    ASSERT_EQ(::pclose(p), 0);
    const json cells = json::parse(out)["sheet"]["利润分析"]["cells"];
    EXPECT_EQ(cells["A1"]["v"], "客户");
    EXPECT_EQ(cells["A2"]["v"], "甲");
    EXPECT_EQ(cells["C2"]["v"], 390);
    EXPECT_EQ(cells["C2"]["fmt"], "#,##0.00");
    EXPECT_EQ(cells["D2"]["v"], 152);
    EXPECT_EQ(cells["F2"]["v"], 238);
    // One customer makes one row, which puts the total in row 3.
    EXPECT_EQ(cells["A3"]["v"], "合计");
    EXPECT_EQ(cells["F3"]["v"], 238);
    EXPECT_EQ(cells["F3"]["t"], "n");
}

// A backup made before bills were priced by size lacks the pricing columns: it restores, its
// rows read with the defaults and answer as they did; a backup made since keeps the pricing.
TEST(Costing, BackupsFromBeforeAndAfterPricingRestore) {
    TestApp t;
    t.signInAs("boss");
    const int64_t cu = addCustomer(t, "甲");
    saved(t, "SaveMaterial", {{"name", "角钢"}, {"purchasePrice", 8}});
    const int64_t plain = saveOrder(t, cu, json::array({{{"materialName", "角钢"}, {"qty", 2}, {"price", 10.5}}}));
    // Replies are kept as text, so that after the restore a changed key or number format shows as
    // well as a changed value.
    const std::string plainOrder = t.ok("GetOrder", json::array({plain})).dump();
    const std::string plainMaterials = t.ok("ListMaterials", json::array({"", ""})).dump();
    const std::string plainCustomer = t.ok("GetCustomer", json::array({cu})).dump();

    const fs::path before = takeBackup(t, "before.db");
    {
        // Opened in a block of its own, so the connection and its lock are released before the
        // file is restored.
        auto d = Database::Open(before.string());
        ASSERT_TRUE(d.has_value()) << d.error();
        auto c = (*d)->lock();
        // Dropping these columns turns a current backup into one from before pricing. A later
        // pricing column belongs in this list too, or the file no longer stands for that older
        // shape.
        const std::pair<const char*, std::vector<const char*>> added[] = {
            {"customers", {"price_level"}},
            {"materials", {"pricing_mode", "price", "price2", "price3", "cost_price", "min_charge", "min_area"}},
            {"order_bom", {"width", "height", "pieces", "pricing_mode", "cost_price", "min_charge", "min_area"}},
        };
        for (const auto& [table, cols] : added)
            for (const char* col : cols)
                ASSERT_TRUE(c.exec(std::string("ALTER TABLE ") + table + " DROP COLUMN " + col).has_value()) << col;
    }
    // Pricing used after that backup is what restoring it takes away.
    saved(t, "SaveCustomer", {{"id", cu}, {"name", "甲"}, {"priceLevel", 2}});
    const int64_t priced = saveOrder(t, cu, threeLines());

    ASSERT_EQ(restoreFrom(t, before)["ok"], true);
    t.signInAs("boss2");
    EXPECT_EQ(t.ok("GetOrder", json::array({plain})).dump(), plainOrder);
    EXPECT_EQ(t.ok("ListMaterials", json::array({"", ""})).dump(), plainMaterials);
    EXPECT_EQ(t.ok("GetCustomer", json::array({cu})).dump(), plainCustomer);
    // Checked before the next order is saved, because that order may be given the same id.
    EXPECT_EQ(t.call("GetOrder", json::array({priced})).error, "订单不存在");
    // The restored rows take pricing from here on.
    const int64_t again = saveOrder(t, cu, threeLines());
    EXPECT_EQ(t.ok("GetOrder", json::array({again}))["order"]["materialCost"], 152.0);

    saved(t, "SaveCustomer", {{"id", cu}, {"name", "甲"}, {"priceLevel", 3}});
    saved(t, "SaveMaterial", {{"name", "背胶"}, {"pricingMode", "按面积"}, {"price", 10}, {"price2", 9},
                              {"costPrice", 4}, {"minCharge", 30}, {"minArea", 1}});
    const std::string pricedOrder = t.ok("GetOrder", json::array({again})).dump();
    const std::string pricedMaterials = t.ok("ListMaterials", json::array({"", ""})).dump();
    const fs::path after = takeBackup(t, "after.db");
    // Changes made after the second backup: the level goes back to 1 and the order is deleted, so
    // the restore has something to bring back.
    saved(t, "SaveCustomer", {{"id", cu}, {"name", "甲"}});
    ASSERT_EQ(t.ok("DeleteOrder", json::array({again}))["ok"], true);

    ASSERT_EQ(restoreFrom(t, after)["ok"], true);
    t.signInAs("boss3");
    EXPECT_EQ(t.ok("GetOrder", json::array({again})).dump(), pricedOrder);
    EXPECT_EQ(t.ok("ListMaterials", json::array({"", ""})).dump(), pricedMaterials);
    EXPECT_EQ(t.ok("GetCustomer", json::array({cu}))["priceLevel"], 3);
    EXPECT_EQ(t.ok("GetOrderCosting", json::array({again}))["materialCost"], 152.0);
}

// Reading is open to an ordinary user; saving is not.
TEST(PricingSettings, DefaultsAdministratorsOnlyAndChecks) {
    TestApp t;
    t.signInAs("clerk", "user");
    json s = t.ok("GetPricingSettings");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(s, (json{{"levelNames", {"零售价", "会员价", "批发价"}}, {"marginWarn", 20.0}}));
    json denied = t.ok("SavePricingSettings", json::array({s}));
    EXPECT_EQ(denied["message"], "仅管理员可执行该操作");

    t.signInAs("boss", "admin");
    // Names are trimmed, and a blank one takes the default for its position, so the second level
    // reads 会员价 again.
    json mine = {{"levelNames", {" 门市价 ", "", "同行价"}}, {"marginWarn", 15.5}};
    EXPECT_EQ(t.ok("SavePricingSettings", json::array({mine}))["message"], "定价参数已保存");
    EXPECT_EQ(t.ok("GetPricingSettings"),
              (json{{"levelNames", {"门市价", "会员价", "同行价"}}, {"marginWarn", 15.5}}));
    EXPECT_EQ(t.text("SELECT content FROM logs ORDER BY id DESC LIMIT 1"), "更新定价参数");

    struct Bad {
        json settings;
        const char* message;
    };
    // Each entry sends one setting alone, so its message can come from nothing else. 100.5 lies
    // just past the upper bound.
    const Bad bad[] = {
        {{{"levelNames", {"a", "b", "c", "d"}}}, "价格等级只有 3 个"},
        {{{"levelNames", {"同名", "同名", "c"}}}, "价格等级名称不能重复"},
        {{{"marginWarn", -1}}, "毛利预警需在 0-100 之间"},
        {{{"marginWarn", 100.5}}, "毛利预警需在 0-100 之间"},
    };
    for (const auto& b : bad)
        EXPECT_EQ(t.ok("SavePricingSettings", json::array({b.settings}))["message"], b.message) << b.settings.dump();
    EXPECT_EQ(t.ok("GetPricingSettings")["marginWarn"], 15.5);

    // Stored values that cannot be read give the defaults instead of an error, so damaged settings
    // do not block the page.
    t.exec("UPDATE settings SET value='不是 JSON' WHERE key='price_level_names'");
    t.exec("UPDATE settings SET value='abc' WHERE key='margin_warn'");
    EXPECT_EQ(t.ok("GetPricingSettings"), (json{{"levelNames", {"零售价", "会员价", "批发价"}}, {"marginWarn", 20.0}}));
}

}  // namespace
}  // namespace hv::test
