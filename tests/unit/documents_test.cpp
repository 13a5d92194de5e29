// Printed documents: amounts in capitals, the statement's balances and aging, what each document
// shows (and the work order never shows), the PDF written through the save dialog and read back
// with poppler's tools, printing through the shell, the preview images and the letterhead.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_ops.h"
#include "documents/capitals.h"
#include "documents/render.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Wraps the text in single quotes for the shell. Nothing can be escaped inside single quotes, so a
// quote in the text closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Paths here hold Chinese characters and may hold spaces, so they pass through this
// before joining a command.
std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard output of a command that must succeed.
std::string run(const std::string& cmd) {
    // popen runs the command through the shell, so pipes and quoting work. It also means that a
    // missing program does not make popen return null; that shows up in the exit status checked at
    // the end.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return "";
    }
    std::string out;
    char buf[65536];
    // The count from fread is passed on to append, so output holding zero bytes would be kept
    // whole. The loop ends when a read returns nothing.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose waits for the command and returns its status, which is 0 on a clean exit. For a
    // pipeline that is the status of the last command. A failure is recorded against the test, but
    // the output collected so far is still returned.
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return out;
}

// Page 0, the default, reads the whole document; a page from 1 up is passed as both first and last
// page. The closing dash sends the text to standard output, where run() collects it.
std::string pdfText(const fs::path& pdf, int page = 0) {
    std::string range = page > 0 ? fmt::format("-f {0} -l {0} ", page) : "";
    return run("pdftotext -enc UTF-8 " + range + shellQuote(pdf.string()) + " -");
}

// Text with every white-space character removed: pdftotext may split or join lines.
std::string squeeze(const std::string& s) {
    // Works byte by byte, which cannot cut a Chinese character: the bytes of a multi-byte UTF-8
    // character are all 0x80 or above. The form feed is what pdftotext puts between pages. Text
    // searched for in the result must be written without spaces as well, so "解放路 8 号" has to be
    // looked up as "解放路8号".
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r') out += c;
    return out;
}

// Names of all entries in the folder, subfolders included. A directory iterator promises no order,
// so the names are sorted before they are compared with a fixed list.
std::vector<std::string> files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AmountInCapitals, BankingConvention) {
    struct Case {
        double amount;
        const char* text;
    } cases[] = {
        {0, "零元整"},
        {0.001, "零元整"},
        {-0.004, "零元整"},
        {10, "壹拾元整"},
        {1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
        {10010, "壹万零壹拾元整"},
        {100000.07, "壹拾万元零柒分"},
        {0.5, "伍角"},
        {0.05, "伍分"},
        {1.05, "壹元零伍分"},
        {1.5, "壹元伍角"},
        {1001, "壹仟零壹元整"},
        {1010.1, "壹仟零壹拾元壹角"},
        {105000, "壹拾万伍仟元整"},
        {100005, "壹拾万零伍元整"},
        {123456789.12, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
        {100000000, "壹亿元整"},
        {100010000, "壹亿零壹万元整"},
        {1000000000000.0, "壹万亿元整"},
        {-1234.56, "负壹仟贰佰叁拾肆元伍角陆分"},
        {2.675, "贰元陆角捌分"},   // rounded to cents first, halves away from zero
        {0.125, "壹角叁分"},
        {-0.5, "负伍角"},
    };
    // The table pins where 零 appears: once for a gap inside the number (10010, 100005), in place
    // of missing 角 when 元 come before 分 (1.05), but not when the amount is 分 alone (0.05). An
    // amount that rounds to zero loses its sign, so -0.004 reads 零元整. 2.675 is stored slightly
    // below its decimal value and must still round up to 2.68.
    for (const auto& c : cases) EXPECT_EQ(AmountInCapitals(c.amount), c.text) << c.amount;
    // Amounts that cannot be written out, not-a-number and one beyond the supported size, give an
    // empty text instead of wrong characters. The largest amount accepted in the table is
    // 1000000000000.
    EXPECT_EQ(AmountInCapitals(std::nan("")), "");
    EXPECT_EQ(AmountInCapitals(1e16), "");
}

// A signed-in user, two customers, orders and payments on a fixed clock.
class Documents : public ::testing::Test {
protected:
    // The date set here decides several results further down: the default statement range ends on
    // it, and the suggested PDF name carries it as 20250610.
    Documents() : clock("2025-06-10 09:00:00") {
        // The administrator role is needed because tests save the letterhead through this user,
        // which a plain user is refused.
        t.signInAs("boss", "admin");
        // The receipt prints this display name as the person who took the money, not the login
        // name.
        t.exec("UPDATE users SET display_name='王会计' WHERE username='boss'");
        // The slash in the name is deliberate: documents must print it as it stands, while the
        // suggested file name has to replace it.
        customer = t.ok("SaveCustomer", json::array({json{{"name", "华联/超市"}, {"contact", "李经理"},
                                                          {"phone", "13800001111"}, {"address", "解放路 8 号"}}}))["id"];
        // This customer has no contact, phone or address, which the installation test relies on to
        // get an empty address line.
        other = t.ok("SaveCustomer", json::array({json{{"name", "别家公司"}}}))["id"];
    }

    // Saves an order through the same call the page uses and returns its id. Keys in extra are
    // merged last, so they add to the basic fields or replace them. A refused save is recorded
    // with EXPECT, since ASSERT cannot be used in a function that returns a value.
    int64_t order(int64_t cust, const std::string& date, const std::string& due, json bom, json extra = json::object()) {
        json in = {{"customerId", cust}, {"projectName", "门头招牌"}, {"orderDate", date}, {"dueDate", due}, {"bom", bom}};
        in.update(extra);
        json r = t.ok("SaveOrder", json::array({in}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    // Shortcut for an order worth a given amount: one line, quantity 1, priced at the quote. A
    // whole number such as 10 also lands here, because int to double is a better match than a
    // conversion to json.
    int64_t order(int64_t cust, const std::string& date, const std::string& due, double quote) {
        return order(cust, date, due, json::array({json{{"materialName", "铝板"}, {"qty", 1}, {"price", quote}}}));
    }
    // Records a payment dated as given, which may lie before or after the fixed clock's day. The
    // extra keys carry optional fields such as the payment method and the remark.
    int64_t pay(int64_t orderId, const std::string& date, double amount, json extra = json::object()) {
        json in = {{"orderId", orderId}, {"amount", amount}, {"payDate", date}};
        in.update(extra);
        json r = t.ok("SavePayment", json::array({in}));
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return r["id"].get<int64_t>();
    }
    json doc(const std::string& kind, json args) { return t.ok("GetDocument", json::array({kind, args})); }
    // The work order's fields as (label, value), in print order.
    std::vector<std::pair<std::string, std::string>> workOrderFields(int64_t orderId) {
        std::vector<std::pair<std::string, std::string>> out;
        // The document is held in a named variable because the loop below walks a reference into
        // it. Looping directly over a field of the returned temporary would leave that reference
        // dangling.
        const json d = doc("workorder", {{"orderId", orderId}});
        for (const auto& f : d["fields"]) out.emplace_back(f["label"], f["value"]);
        return out;
    }

    // Must stay declared before the application: members are built in declaration order, so the
    // clock is already fixed when the application starts, and it is released after the application
    // is gone.
    FixedClock clock;
    TestApp t;
    int64_t customer = 0, other = 0;
};

TEST_F(Documents, StatementBalancesAndAgingMatchHandWorkedFigures) {
    // Opened before the range with 300 paid before it and 200 paid inside it, so this order feeds
    // the opening balance, the credits and the aging: 1000 - 300 - 200 leaves 500 open.
    const int64_t a = order(customer, "2025-03-10", "2025-04-10", 1000.00);
    const int64_t f = order(customer, "2025-01-15", "", 450.00);  // no due date: aged from its order date
    pay(a, "2025-03-20", 300.00);
    const int64_t b = order(customer, "2025-05-05", "2025-05-20", 2500.50);
    pay(a, "2025-05-08", 200.00);
    order(customer, "2025-05-25", "", 800.25);
    pay(b, "2025-05-28", 1000.10);
    order(customer, "2025-05-30", "2025-06-30", 100.00);
    pay(b, "2025-06-03", 500.00);                      // after the range
    order(customer, "2025-06-02", "2025-06-05", 999.00);  // after the range
    pay(order(other, "2025-05-06", "", 777.00), "2025-05-07", 7.00);  // another customer
    (void)f;

    json d = doc("statement", {{"customerId", customer}, {"from", "2025-05-01"}, {"to", "2025-05-31"}});
    const json& s = d["statement"];
    // Opening: 1000 + 450 quoted before May, less 300 paid before May.
    EXPECT_DOUBLE_EQ(s["openingBalance"].get<double>(), 1150.00);
    // Debits are the three May orders, 2500.50 + 800.25 + 100.00. Credits are the two May
    // payments, 200.00 + 1000.10. The closing balance is then 1150.00 + 3400.75 - 1200.10 =
    // 3350.65.
    EXPECT_DOUBLE_EQ(s["totalDebit"].get<double>(), 3400.75);
    EXPECT_DOUBLE_EQ(s["totalCredit"].get<double>(), 1200.10);
    EXPECT_DOUBLE_EQ(s["closingBalance"].get<double>(), 3350.65);

    // Each balance carries on from the line before, starting at the opening 1150.00: plus 2500.50
    // is 3650.50, less 200.00 is 3450.50, and so on until the last line equals the closing
    // balance.
    struct Line {
        const char* date;
        const char* kind;
        double debit, credit, balance;
    } want[] = {
        {"2025-05-05", "订单", 2500.50, 0, 3650.50}, {"2025-05-08", "收款", 0, 200.00, 3450.50},
        {"2025-05-25", "订单", 800.25, 0, 4250.75},  {"2025-05-28", "收款", 0, 1000.10, 3250.65},
        {"2025-05-30", "订单", 100.00, 0, 3350.65},
    };
    // Checked with ASSERT because the loop indexes into the entries; a shorter list must stop the
    // test here. The opening balance is not among the entries, it appears only as a row of the
    // printed table.
    ASSERT_EQ(s["entries"].size(), std::size(want)) << s["entries"].dump();
    for (size_t i = 0; i < std::size(want); ++i) {
        const json& e = s["entries"][i];
        EXPECT_EQ(e["date"], want[i].date) << i;
        EXPECT_EQ(e["kind"], want[i].kind) << i;
        EXPECT_DOUBLE_EQ(e["debit"].get<double>(), want[i].debit) << i;
        EXPECT_DOUBLE_EQ(e["credit"].get<double>(), want[i].credit) << i;
        EXPECT_DOUBLE_EQ(e["balance"].get<double>(), want[i].balance) << i;
    }

    // As of 05-31: the May order due 06-30 is not due; B (1500.40 open, due 05-20) and C (no due
    // date, ordered 05-25) are 1–30 days; A (500 open, due 04-10) 51 days; F (ordered 01-15) 136.
    struct Bucket {
        const char* label;
        double amount;
    } aging[] = {{"未到期", 100.00}, {"1–30 天", 2300.65}, {"31–60 天", 500.00}, {"61–90 天", 0}, {"90 天以上", 450.00}};
    ASSERT_EQ(s["aging"].size(), 5u);
    // The five buckets add up to the closing balance: 100.00 + 2300.65 + 500.00 + 0 + 450.00 =
    // 3350.65. The second is 1500.40 + 800.25. The June payment of 500 on the second order must
    // not reduce it, and a bucket with nothing in it is still listed.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s["aging"][i]["label"], aging[i].label);
        EXPECT_DOUBLE_EQ(s["aging"][i]["amount"].get<double>(), aging[i].amount) << aging[i].label;
    }
    EXPECT_EQ(d["amountInWords"], "叁仟叁佰伍拾元陆角伍分");
    // The printed table opens with the opening balance and ends on the closing one.
    EXPECT_EQ(d["rows"].front()[1], "期初余额");
    // Column 6 is the running balance, formatted for print with a thousands separator and two
    // decimals, unlike the plain numbers in the statement object.
    EXPECT_EQ(d["rows"].front()[6], "1,150.00");
    EXPECT_EQ(d["rows"].back()[6], "3,350.65");
}

TEST_F(Documents, StatementCentsAddUpAndBadRangesAreRefused) {
    // Thirds of a yuan: summing unrounded doubles would drift; every line is whole cents.
    const int64_t o = order(customer, "2025-05-02", "", 0.1);
    // Together with the first order this makes 0.1 + 3 × 0.2 = 0.7 of debits.
    for (int i = 0; i < 3; ++i) order(customer, "2025-05-03", "", 0.2);
    // The payment is larger than the 0.1 order it belongs to, and all of it counts against the
    // customer's balance: 0.7 - 0.3 = 0.4. Capping it at the order's amount would give 0.6.
    pay(o, "2025-05-04", 0.3);
    json s = doc("statement", {{"customerId", customer}, {"from", "2025-05-01"}, {"to", "2025-05-31"}})["statement"];
    EXPECT_DOUBLE_EQ(s["closingBalance"].get<double>(), 0.4);
    EXPECT_DOUBLE_EQ(s["openingBalance"].get<double>() + s["totalDebit"].get<double>() - s["totalCredit"].get<double>(),
                     s["closingBalance"].get<double>());

    struct Case {
        json args;
        const char* error;
    } bad[] = {
        {{{"customerId", customer}, {"from", "2025-06-01"}, {"to", "2025-05-31"}}, "开始日期不能晚于结束日期"},
        {{{"customerId", customer}, {"from", "2025/05/01"}, {"to", "2025-05-31"}}, "开始日期格式应为 YYYY-MM-DD"},
        {{{"customerId", customer}, {"to", "2025-02-30"}}, "结束日期格式应为 YYYY-MM-DD"},
        {{{"customerId", 999}}, "客户不存在"},
    };
    // A date that is well formed but does not exist, such as 2025-02-30, gets the same message as
    // one in the wrong format. The errors are searched for as part of the text, so wording around
    // them may change.
    for (const auto& c : bad) {
        auto r = t.call("GetDocument", json::array({"statement", c.args}));
        EXPECT_FALSE(r.ok) << c.args.dump();
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    // Without dates: the current month up to today.
    json d = doc("statement", {{"customerId", customer}});
    // Follows from the fixed clock at 2025-06-10: the range starts on the first of that month and
    // stops at the current day, not at the end of the month.
    EXPECT_EQ(d["statement"]["from"], "2025-06-01");
    EXPECT_EQ(d["statement"]["to"], "2025-06-10");
}

TEST_F(Documents, UnknownKindsMissingRowsAndSignedOutCallsAreRefused) {
    struct Case {
        const char* kind;
        json args;
        const char* error;
    } cases[] = {
        {"invoice", json::object(), "单据类型无效"},
        {"quote", {{"orderId", 42}}, "订单不存在"},
        {"workorder", json::object(), "订单不存在"},
        {"receipt", {{"paymentId", 42}}, "收款记录不存在"},
    };
    // The same bad request fails in two shapes. GetDocument fails the call itself, so the error is
    // read from the call's result; ExportDocumentPdf succeeds as a call and reports the refusal in
    // its answer with ok set to false. A work order without any order id is treated like an
    // unknown order.
    for (const auto& c : cases) {
        auto r = t.call("GetDocument", json::array({c.kind, c.args}));
        EXPECT_FALSE(r.ok) << c.kind;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        json e = t.ok("ExportDocumentPdf", json::array({c.kind, c.args}));
        EXPECT_FALSE(e["ok"].get<bool>());
    }
    // The shell records each dialog it was asked to show, so an empty list proves that the
    // document is looked up before the user is asked for a place to save it.
    EXPECT_TRUE(t.shell().shown.empty()) << "no dialog for a document that does not exist";
    t.signOut();
    // No order 1 exists in this test either, so getting the sign-in error shows that the session
    // is checked before the order is looked up.
    auto r = t.call("GetDocument", json::array({"quote", {{"orderId", 1}}}));
    EXPECT_EQ(r.error, "请先登录");
}

TEST_F(Documents, QuoteCarriesTheLinesTotalInCapitalsValidityAndTerms) {
    json lh = t.ok("GetLetterhead");
    // The validity that applies before anyone has saved a letterhead. The answer is then changed
    // and sent back whole, so fields not touched here keep their values.
    EXPECT_EQ(lh["quoteValidityDays"], 15);
    lh["companyName"] = "栎桥广告制作有限公司";
    lh["quoteTerms"] = "报价含税；安装另计。";
    lh["quoteValidityDays"] = 20;
    ASSERT_TRUE(t.ok("SaveLetterhead", json::array({lh}))["ok"].get<bool>());

    const int64_t id = order(customer, "2025-06-01", "", json::array({
        json{{"materialName", "亚克力发光字"}, {"spec", "5mm"}, {"unit", "个"}, {"qty", 12}, {"price", 85.5}},
        json{{"materialName", "不锈钢边框"}, {"unit", "米"}, {"qty", 6.5}, {"price", 40}},
    }));
    json d = doc("quote", {{"orderId", id}});
    EXPECT_EQ(d["title"], "报价单");
    EXPECT_EQ(d["letterhead"]["companyName"], "栎桥广告制作有限公司");
    // 12 × 85.50 = 1026.00 and 6.5 × 40.00 = 260.00, together 1286.00.
    EXPECT_DOUBLE_EQ(d["amount"].get<double>(), 1286.00);
    EXPECT_EQ(d["amountInWords"], "壹仟贰佰捌拾陆元整");
    EXPECT_EQ(d["terms"], "报价含税；安装另计。");
    ASSERT_EQ(d["rows"].size(), 2u);
    // Quantities print without padding zeros, while prices and amounts have two decimals and a
    // thousands separator. A field left out of the line, such as the second one's spec, becomes an
    // empty cell so the columns stay aligned.
    EXPECT_EQ(d["rows"][0], json::array({"1", "亚克力发光字", "5mm", "个", "12", "85.50", "1,026.00"}));
    EXPECT_EQ(d["rows"][1], json::array({"2", "不锈钢边框", "", "米", "6.5", "40.00", "260.00"}));
    std::map<std::string, std::string> fields;
    for (const auto& f : d["fields"]) fields[f["label"]] = f["value"];
    EXPECT_EQ(fields["联系人"], "李经理");
    // Counted from the order date, 2025-06-01 plus 20 days. Counting from the clock's day, 06-10,
    // would give 06-30.
    EXPECT_EQ(fields["有效期至"], "2025-06-21");
    EXPECT_TRUE(d["seal"].get<bool>());
}

TEST_F(Documents, WorkOrderShowsNoPriceAnywhere) {
    const int64_t id = order(customer, "2025-06-01", "2025-07-01",
                             json::array({json{{"materialName", "灯箱布"}, {"spec", "3.2×1.2"}, {"unit", "平方米"},
                                               {"qty", 3.84}, {"price", 4321.98}}}),
                             {{"craft", "UV 喷绘"}, {"size", "3.2m×1.2m"}, {"designer", "小周"}, {"installer", "老陈"},
                              {"remark", "夜间施工"}});
    json d = doc("workorder", {{"orderId", id}});
    EXPECT_EQ(d["title"], "施工单");
    // The fields that would carry money stay in the answer but are emptied: zero, an empty text
    // and no totals.
    EXPECT_EQ(d["amount"], 0);
    EXPECT_EQ(d["amountInWords"], "");
    EXPECT_TRUE(d["totals"].empty());
    for (const auto& c : d["columns"]) {
        const std::string title = c["title"];
        EXPECT_EQ(title.find("价"), std::string::npos) << title;
        EXPECT_EQ(title.find("金额"), std::string::npos) << title;
    }
    // The whole answer is searched as text, so a price left in a field that is not printed would
    // fail as well. The amount of the line is 3.84 × 4321.98, about 16596.40, so searching for its
    // whole part finds it however the decimals are written.
    const std::string text = d.dump();
    for (const char* price : {"4321.98", "4,321.98", "16596", "16,596"}) EXPECT_EQ(text.find(price), std::string::npos) << price;
    // These two must be present: they show that the order's data did reach the document, without
    // which the searches for prices would pass on an empty one.
    EXPECT_NE(text.find("UV 喷绘"), std::string::npos);
    EXPECT_NE(text.find("老陈"), std::string::npos);

    const fs::path out = t.dir().path() / "施工单.pdf";
    // The answer has to be set before the export, which asks the shell for a path while it runs.
    t.shell().answerPath(out.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"workorder", {{"orderId", id}}}))["ok"].get<bool>());
    const std::string pdf = squeeze(pdfText(out));
    EXPECT_NE(pdf.find("施工单"), std::string::npos);
    EXPECT_NE(pdf.find("灯箱布"), std::string::npos);
    EXPECT_NE(pdf.find("夜间施工"), std::string::npos);
    for (const char* price : {"4321.98", "4,321.98", "16596", "16,596", "¥", "单价", "金额"})
        EXPECT_EQ(pdf.find(price), std::string::npos) << price;
}

// A bill with lines priced by size prints each one's mode and sizes in a size column; the
// quantity lines beside them leave that cell empty.
TEST_F(Documents, SizedLinesPrintTheirSizesOnTheQuoteAndTheWorkOrder) {
    // Lines priced by size send no quantity; it is worked out from the sizes. Area gives 4 × 2.5 ×
    // 1 = 10, length 3.25 × 2 = 6.5, and perimeter 2 × (5 + 5) × 1 = 20. The last of these is
    // entered with 0 pieces, which counts and prints as 1.
    const int64_t id = order(customer, "2025-06-01", "", json::array({
        json{{"materialName", "背胶"}, {"unit", "平方米"}, {"pricingMode", "按面积"}, {"width", 4}, {"height", 2.5},
             {"pieces", 1}, {"price", 10}},
        json{{"materialName", "LED 灯带"}, {"unit", "米"}, {"pricingMode", "按长度"}, {"width", 3.25}, {"pieces", 2},
             {"price", 8}},
        json{{"materialName", "铝框"}, {"unit", "米"}, {"pricingMode", "按周长"}, {"width", 5}, {"height", 5},
             {"pieces", 0}, {"price", 6}},
        json{{"materialName", "亚克力发光字"}, {"spec", "5mm"}, {"unit", "个"}, {"qty", 12}, {"price", 85.5}},
    }));
    struct Case {
        const char* kind;
        // Position of the size column. The quantity is expected two columns after it, so a column
        // put in between means changing the offset used below.
        size_t sizeAt;
    } kinds[] = {{"quote", 3}, {"workorder", 3}};
    const char* sizes[] = {"按面积 4×2.5m×1件", "按长度 3.25m×2件", "按周长 5×5m×1件", ""};
    const char* qtys[] = {"10", "6.5", "20", "12"};
    for (const auto& k : kinds) {
        json d = doc(k.kind, {{"orderId", id}});
        ASSERT_EQ(d["columns"][k.sizeAt]["title"], "尺寸明细") << k.kind;
        ASSERT_EQ(d["rows"].size(), 4u) << k.kind;
        for (size_t i = 0; i < 4; ++i) {
            // A line without sizes must keep an empty cell; leaving the cell out would shift its
            // unit and quantity one column to the left.
            EXPECT_EQ(d["rows"][i].size(), d["columns"].size()) << k.kind << i;
            EXPECT_EQ(d["rows"][i][k.sizeAt], sizes[i]) << k.kind << i;
            EXPECT_EQ(d["rows"][i][k.sizeAt + 2], qtys[i]) << k.kind << i;
        }

        const fs::path out = t.dir().path() / (std::string(k.kind) + ".pdf");
        t.shell().answerPath(out.string());
        ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({k.kind, {{"orderId", id}}}))["ok"].get<bool>());
        const std::string pdf = squeeze(pdfText(out));
        for (const char* want : {"尺寸明细", "按面积4×2.5m×1件", "按长度3.25m×2件", "按周长5×5m×1件", "亚克力发光字"})
            EXPECT_NE(pdf.find(want), std::string::npos) << k.kind << " " << want << "\n" << pdf;
    }
    // The quote still adds up: 100 + 52 + 120 + 1026.
    EXPECT_DOUBLE_EQ(doc("quote", {{"orderId", id}})["amount"].get<double>(), 1298.00);

    // A bill priced by quantity alone has no size column on either document.
    const int64_t plain = order(customer, "2025-06-01", "", 250.0);
    // The size column depends on the bill, not on the kind of document. Header and rows must drop
    // it together, which the comparison of their lengths checks.
    for (const char* kind : {"quote", "workorder"}) {
        json d = doc(kind, {{"orderId", plain}});
        for (const auto& c : d["columns"]) EXPECT_NE(c["title"], "尺寸明细") << kind;
        EXPECT_EQ(d["rows"][0].size(), d["columns"].size()) << kind;
    }
}

// The work order names the order's current stage; an order stored before stages prints the
// fields it always had.
TEST_F(Documents, WorkOrderShowsTheCurrentStage) {
    const char* before[] = {"订单编号", "客户", "联系电话", "项目名称", "工艺", "尺寸", "设计师", "安装人员"};
    auto labels = [&](int64_t id) {
        std::vector<std::string> out;
        for (const auto& [label, value] : workOrderFields(id)) out.push_back(label);
        return out;
    };

    const int64_t old = order(customer, "2025-06-01", "", 100.0);
    // Written straight into the table because an order saved through the application gets a first
    // stage, as the next order shows. The label must then be missing altogether, not printed with
    // an empty value.
    t.exec(fmt::format("UPDATE orders SET stage='' WHERE id={}", old));
    EXPECT_EQ(labels(old), std::vector<std::string>(std::begin(before), std::end(before)));

    const int64_t fresh = order(customer, "2025-06-01", "", 100.0);
    // The stage comes after all the older fields, so their order on the page does not change. The
    // checks below read it as the last field for the same reason.
    std::vector<std::string> withStage(std::begin(before), std::end(before));
    withStage.push_back("当前进度");
    EXPECT_EQ(labels(fresh), withStage);
    EXPECT_EQ(workOrderFields(fresh).back().second, "接单");

    ASSERT_TRUE(t.ok("SetOrderStage", json::array({fresh, "制作", ""}))["ok"].get<bool>());
    EXPECT_EQ(workOrderFields(fresh).back().second, "制作");
    const fs::path out = t.dir().path() / "进度.pdf";
    t.shell().answerPath(out.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"workorder", {{"orderId", fresh}}}))["ok"].get<bool>());
    // Label and value are joined by a full-width colon on the printed page, which squeeze() leaves
    // in place.
    EXPECT_NE(squeeze(pdfText(out)).find("当前进度：制作"), std::string::npos);
}

// The work order prints the installation block when the order has any installation field, at the
// address the schedule gives: the order's own, else the customer's as it is at printing.
TEST_F(Documents, WorkOrderPrintsTheInstallationWhenTheOrderHasOne) {
    const std::vector<std::string> plain = {"订单编号", "客户", "联系电话", "项目名称", "工艺",
                                            "尺寸",     "设计师", "安装人员", "当前进度"};
    auto installBlock = [&](int64_t id) {
        auto all = workOrderFields(id);
        std::vector<std::string> labels, values;
        // Splits the fields by position: the first nine must be exactly the usual ones, and
        // whatever follows is the installation block, returned as label=value texts. A new
        // ordinary field therefore has to be added to the list above, or it is taken for part of
        // the block.
        for (size_t i = 0; i < all.size(); ++i) {
            if (i < plain.size()) labels.push_back(all[i].first);
            else values.push_back(all[i].first + "=" + all[i].second);
        }
        EXPECT_EQ(labels, plain) << id;
        return values;
    };
    const json bom = json::array({json{{"materialName", "铝板"}, {"qty", 1}, {"price", 100}}});

    // Blank texts are trimmed away on saving, so they count as no installation.
    for (const json& none : {json::object(), json{{"installTime", "  "}, {"installAddress", " "}}}) {
        const int64_t id = order(customer, "2025-06-01", "", bom, none);
        EXPECT_EQ(installBlock(id), std::vector<std::string>{}) << none.dump();
    }

    struct Case {
        json fields;
        std::vector<std::string> block;
    } cases[] = {
        {{{"installDate", "2025-06-12"}, {"installTime", "上午"}, {"installNote", "带升降车"}},
         {"安装日期=2025-06-12", "安装时间=上午", "安装地址=解放路 8 号", "安装备注=带升降车"}},
        {{{"installAddress", "人民路 66 号工地"}},
         {"安装日期=", "安装时间=", "安装地址=人民路 66 号工地", "安装备注="}},
        {{{"installNote", "待定"}}, {"安装日期=", "安装时间=", "安装地址=解放路 8 号", "安装备注=待定"}},
        {{{"installTime", "14:00"}}, {"安装日期=", "安装时间=14:00", "安装地址=解放路 8 号", "安装备注="}},
    };
    std::vector<int64_t> ids;
    // Any one of the installation fields brings in all four lines, with the unset ones left empty.
    // The address is the exception: when the order has none, the customer's is printed.
    for (const auto& c : cases) {
        ids.push_back(order(customer, "2025-06-01", "", bom, c.fields));
        EXPECT_EQ(installBlock(ids.back()), c.block) << c.fields.dump();
    }

    // Another customer has no address: the line stays, empty.
    const int64_t bare = order(other, "2025-06-01", "", bom, {{"installDate", "2025-06-20"}});
    EXPECT_EQ(installBlock(bare),
              (std::vector<std::string>{"安装日期=2025-06-20", "安装时间=", "安装地址=", "安装备注="}));

    // The customer moves: an order without its own address follows, one with its own keeps it.
    json moved = t.ok("GetCustomer", json::array({customer}));
    moved["address"] = "建设路 1 号";
    ASSERT_TRUE(t.ok("SaveCustomer", json::array({moved}))["ok"].get<bool>());
    // Index 2 is the address line of the block. The first order was saved without an address of
    // its own and the second with one, so the first prints the new address and the second stays as
    // it was.
    EXPECT_EQ(installBlock(ids[0])[2], "安装地址=建设路 1 号");
    EXPECT_EQ(installBlock(ids[1])[2], "安装地址=人民路 66 号工地");

    const fs::path out = t.dir().path() / "安装.pdf";
    t.shell().answerPath(out.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"workorder", {{"orderId", ids[0]}}}))["ok"].get<bool>());
    const std::string pdf = squeeze(pdfText(out));
    for (const char* want : {"安装日期：2025-06-12", "安装时间：上午", "安装地址：建设路1号", "安装备注：带升降车"})
        EXPECT_NE(pdf.find(want), std::string::npos) << want << "\n" << pdf;
}

TEST_F(Documents, ExportWritesAPdfWithRealTextAndAnEmbeddedCjkFont) {
    const int64_t id = order(customer, "2025-06-01", "", 1234.56);
    const fs::path dir = t.dir().path() / "out";
    fs::create_directories(dir);
    t.shell().answerPath((dir / "报价").string());  // typed without the extension
    // The extension is added to the chosen name, and the answer reports the path really written,
    // not the one typed.
    json r = t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}));
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(r["path"], (dir / "报价.pdf").string());
    ASSERT_EQ(t.shell().shown.size(), 1u);
    // Built from the document title, the customer and the current date, not the order date of
    // 06-01. The slash in the customer's name becomes an underscore, since it would otherwise
    // split the name into a folder and a file.
    EXPECT_EQ(t.shell().shown[0].defaultName, "报价单_华联_超市_20250610.pdf");
    EXPECT_EQ(files(dir), std::vector<std::string>{"报价.pdf"}) << "no temporary file left behind";

    const std::string text = squeeze(pdfText(dir / "报价.pdf"));
    for (const char* want : {"报价单", "华联/超市", "李经理", "铝板", "1,234.56", "壹仟贰佰叁拾肆元伍角陆分", "第1页/共1页"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    const std::string fonts = run("pdffonts " + shellQuote((dir / "报价.pdf").string()));
    // Looks for a line of the font list that has both CJK in the name and a yes in its columns.
    // The test therefore needs a font with CJK in its name installed on the machine.
    bool embeddedCjk = false;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);)
        if (line.find("CJK") != std::string::npos && line.find(" yes ") != std::string::npos) embeddedCjk = true;
    EXPECT_TRUE(embeddedCjk) << fonts;

    // The log names the file.
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='导出' ORDER BY id DESC LIMIT 1"),
              "导出 PDF：" + (dir / "报价.pdf").string());
}

// Fails the rename step: the half-done export must leave nothing behind.
class FailingRename : public FileOps {
public:
    // Only the rename is replaced; the other file operations keep the base class's behaviour. The
    // export thus gets as far as moving its finished file into place before it fails.
    Result<void> rename(const std::string&, const std::string&) override { return Err("磁盘已满"); }
};

TEST_F(Documents, ACancelledOrFailedExportLeavesNothing) {
    const int64_t id = order(customer, "2025-06-01", "", 10);
    const fs::path dir = t.dir().path() / "out";
    fs::create_directories(dir);
    t.shell().answerCancel();
    json r = t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}));
    EXPECT_EQ(r["message"], "已取消导出");

    {
        // Declared before the guard that installs it, so it is destroyed after the guard. The
        // braces end the replacement before the next export, which must run on the usual
        // operations.
        FailingRename ops;
        ScopedFileOps scoped(&ops);
        t.shell().answerPath((dir / "a.pdf").string());
        r = t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}));
    }
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "保存文件失败：磁盘已满");
    // Neither the target nor a temporary file may remain after the failed rename.
    EXPECT_TRUE(files(dir).empty());

    // A folder in the file's place is never replaced.
    fs::create_directories(dir / "b.pdf");
    t.shell().answerPath((dir / "b.pdf").string());
    r = t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}));
    EXPECT_EQ(r["message"], "保存文件失败：所选位置不是普通文件");
    EXPECT_EQ(files(dir), std::vector<std::string>{"b.pdf"});
    // Three exports were tried, one cancelled and two failed, and none of them may be logged as
    // done.
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM logs WHERE action_type='导出'"), 0);
}

TEST_F(Documents, LongDocumentsRepeatTheTableHeaderAndNumberEveryPage) {
    json bom = json::array();
    for (int i = 1; i <= 70; ++i)
        bom.push_back(json{{"materialName", fmt::format("物料{:02d}", i)},
                           {"spec", i == 5 ? std::string(40, 'x') + " 很长的规格说明需要在单元格里换行显示" : "常规"},
                           {"qty", 1},
                           {"price", 1}});
    const int64_t id = order(customer, "2025-06-01", "", bom);
    const fs::path out = t.dir().path() / "long.pdf";
    t.shell().answerPath(out.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}))["ok"].get<bool>());
    const std::string info = run("pdfinfo " + shellQuote(out.string()));
    // The 6 skips the label itself; stoi then passes over the spaces and stops after the number.
    const int pages = std::stoi(info.substr(info.find("Pages:") + 6));
    ASSERT_GE(pages, 2);
    for (int p = 1; p <= pages; ++p) {
        const std::string text = squeeze(pdfText(out, p));
        EXPECT_NE(text.find(fmt::format("第{}页/共{}页", p, pages)), std::string::npos) << p;
        // The last page may hold nothing but what follows the table, and needs no table header
        // then. It does need one if the final line of the bill falls on it.
        if (p < pages || text.find("物料70") != std::string::npos) {
            EXPECT_NE(text.find("单价（元）"), std::string::npos) << "header on page " << p;
        }
    }
    const std::string all = squeeze(pdfText(out));
    // Each line must appear somewhere in the whole text, so none may be lost at a page break.
    for (int i = 1; i <= 70; ++i) EXPECT_NE(all.find(fmt::format("物料{:02d}", i)), std::string::npos) << i;
    EXPECT_NE(all.find("很长的规格说明"), std::string::npos);
}

TEST_F(Documents, ReceiptShowsPayerAmountInCapitalsAndACounterfoil) {
    const int64_t o = order(customer, "2025-06-01", "", 5000);
    // The 5 cents with no 角 bring in the 零 of the amount in capitals: 1000.05 reads 壹仟元零伍分.
    const int64_t p = pay(o, "2025-06-08", 1000.05, {{"method", "银行转账"}, {"remark", "首付款"}});
    json d = doc("receipt", {{"paymentId", p}});
    EXPECT_EQ(d["title"], "收据");
    EXPECT_EQ(d["amountInWords"], "壹仟元零伍分");
    EXPECT_TRUE(d["counterfoil"].get<bool>());
    std::map<std::string, std::string> fields;
    for (const auto& f : d["fields"]) fields[f["label"]] = f["value"];
    EXPECT_EQ(fields["交款单位"], "华联/超市");
    EXPECT_EQ(fields["收款金额"], "¥1,000.05");
    EXPECT_EQ(fields["收款方式"], "银行转账");
    EXPECT_EQ(fields["收款日期"], "2025-06-08");
    EXPECT_EQ(fields["收款人"], "王会计");

    const fs::path out = t.dir().path() / "r.pdf";
    t.shell().answerPath(out.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"receipt", {{"paymentId", p}}}))["ok"].get<bool>());
    const std::string text = squeeze(pdfText(out));
    EXPECT_NE(text.find("收据（存根）"), std::string::npos) << text;
    // The amount in capitals on the receipt and again on its stub.
    const size_t first = text.find("壹仟元零伍分");
    ASSERT_NE(first, std::string::npos);
    // The search starts one byte after the first hit, so it can only succeed on a second copy of
    // the amount.
    EXPECT_NE(text.find("壹仟元零伍分", first + 1), std::string::npos);
}

// Records print jobs and draws their pages into a PDF, as a print dialog's printer would.
class PrintingShell final : public ShellPort {
public:
    // Answers with no path, as if the dialog had been closed; printing does not need one.
    DialogAnswer showDialog(const DialogRequest&) override { return std::optional<std::string>(); }
    Result<void> openPath(const std::string&) override { return {}; }
    void quit() override {}
    Result<bool> printDocument(const PrintJob& job) override {
        // Noted before the cancel check, so a cancelled job is counted too.
        jobs.push_back(job.title);
        // A result of false means that the user cancelled, which is not an error; the application
        // turns it into its own message. Returning before the surface is created also leaves a PDF
        // printed earlier untouched.
        if (cancel) return false;
        // The surface has the page size the renderer lays out for, so positions on the printed
        // page match those in an exported PDF. The path must be set before a job arrives.
        cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), documents::kPageWidth, documents::kPageHeight);
        cairo_t* cr = cairo_create(s);
        for (int i = 0; i < job.pageCount; ++i) {
            job.drawPage(cr, i);
            cairo_show_page(cr);
        }
        // The context holds a reference to the surface, so both have to be released before the PDF
        // is finished and can be read by pdftotext.
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return true;
    }
    std::vector<std::string> jobs;
    bool cancel = false;
    std::string path;
};

TEST_F(Documents, PrintingDrawsTheSamePagesAsTheExport) {
    const int64_t id = order(customer, "2025-06-01", "", 88.8);
    PrintingShell printer;
    printer.path = (t.dir().path() / "printed.pdf").string();
    t.app().setShell(&printer);
    json r = t.ok("PrintDocument", json::array({"quote", {{"orderId", id}}}));
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "已发送到打印机");
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_NE(printer.jobs[0].find("报价单"), std::string::npos);
    printer.cancel = true;
    EXPECT_EQ(t.ok("PrintDocument", json::array({"quote", {{"orderId", id}}}))["message"], "已取消打印");
    // The printer is a local of this test, so the application must get its usual shell back before
    // the printer goes out of scope. The export below also needs the shell that can be given a
    // path.
    t.app().setShell(&t.shell());

    const fs::path exported = t.dir().path() / "exported.pdf";
    t.shell().answerPath(exported.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}))["ok"].get<bool>());
    // Compared without squeeze(), so line breaks and spacing have to match as well as the words.
    EXPECT_EQ(pdfText(printer.path), pdfText(exported));
    EXPECT_NE(squeeze(pdfText(printer.path)).find("捌拾捌元捌角"), std::string::npos);

    // A shell that cannot print says so.
    EXPECT_EQ(t.ok("PrintDocument", json::array({"quote", {{"orderId", id}}}))["message"], "打印失败：当前环境无法打印");
}

TEST_F(Documents, PreviewAnswersOnePngPerPage) {
    const int64_t id = order(customer, "2025-06-01", "", 10);
    json p = t.ok("PreviewDocument", json::array({"workorder", {{"orderId", id}}}));
    EXPECT_EQ(p["document"]["title"], "施工单");
    ASSERT_EQ(p["pages"].size(), 1u);
    const std::string url = p["pages"][0];
    const std::string prefix = "data:image/png;base64,";
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    const fs::path png = t.dir().path() / "page.png";
    {
        std::ofstream f(png, std::ios::binary);
        // Despite its name the file holds base64 text at this point; the command below decodes it
        // on the way to identify.
        f << url.substr(prefix.size());
    }
    // Decoded and measured by ImageMagick: an A4 page at 110 dpi.
    const std::string size = run("base64 -d " + shellQuote(png.string()) + " | identify -format '%w %h' -");
    // 210 × 297 mm at 110 dots per inch is 909.4 × 1286.2 pixels, rounded up so that the edge of
    // the page is not cut off.
    EXPECT_EQ(size, "910 1287");
}

TEST_F(Documents, LetterheadIsForAdministratorsAndImagesComeOnlyFromThePicker) {
    json lh = t.ok("GetLetterhead");
    lh["companyName"] = "  栎桥广告  ";
    lh["bankName"] = "工商银行";
    lh["bankAccount"] = "6222 0000 1111";
    ASSERT_TRUE(t.ok("SaveLetterhead", json::array({lh}))["ok"].get<bool>());
    // Spaces around the name are trimmed on saving.
    EXPECT_EQ(t.ok("GetLetterhead")["companyName"], "栎桥广告");

    // A path that did not come from the picker is refused when it is sent with the other fields.
    lh["logoPath"] = "/etc/passwd";
    EXPECT_FALSE(t.ok("SaveLetterhead", json::array({lh}))["ok"].get<bool>());
    // Cleared again so that the next refusal can come only from the validity, where 0 lies just
    // below the range allowed.
    lh["logoPath"] = "";
    lh["quoteValidityDays"] = 0;
    EXPECT_EQ(t.ok("SaveLetterhead", json::array({lh}))["message"], "报价有效期需在 1-365 天之间");

    // A picked seal is copied into the data folder; a file that is not a picture is refused.
    const fs::path notImage = t.dir().path() / "seal.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // picker reads it. The name ends in .png, so a refusal has to come from the contents.
    std::ofstream(notImage) << "not a picture";
    t.shell().answerPath(notImage.string());
    EXPECT_EQ(t.ok("PickLetterheadImage", json::array({"seal"}))["message"], "无法识别该图片，请选择 PNG 或 JPEG 图片");
    // A picture whose header claims 20000 × 20000 pixels would take gigabytes to draw.
    const fs::path huge = t.dir().path() / "huge.png";
    {
        // Signature, header, one small data chunk and the end: enough for the header to be read.
        auto chunk = [](const std::string& type, const std::string& data) {
            // PNG stores its numbers with the highest byte first, whatever the machine's own
            // order.
            auto be = [](uint32_t v) {
                return std::string{char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
            };
            uint32_t crc = 0xffffffffu;
            // The checksum covers the chunk's type and data but not its length. Taking the bytes
            // as unsigned keeps values from 0x80 up from being sign-extended into the upper bits.
            for (unsigned char ch : type + data) {
                crc ^= ch;
                for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
            }
            // The length counts the data alone, without type or checksum. The complement is the
            // last step of CRC-32; without it a reader would reject the chunk for its checksum and
            // the size in the header would not be what is tested.
            return be(static_cast<uint32_t>(data.size())) + type + data + be(~crc);
        };
        // Width and height are 0x4e20, which is 20000. The length of 13 is given explicitly
        // because the text contains zero bytes, at which a plain string literal would end.
        const std::string ihdr = std::string("\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0", 13);
        // zlib stream of 100 zero bytes.
        const std::string idat("\x78\x9c\x63\x60\xa0\x3d\x00\x00\x00\x64\x00\x01", 12);
        std::ofstream(huge, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
                                              << chunk("IDAT", idat) << chunk("IEND", "");
    }
    t.shell().answerPath(huge.string());
    EXPECT_EQ(t.ok("PickLetterheadImage", json::array({"seal"}))["message"], "无法识别该图片，请选择 PNG 或 JPEG 图片");
    const fs::path real = t.dir().path() / "红章.png";
    run("convert -size 120x120 xc:none -fill red -draw 'circle 60,60 60,5' " + shellQuote(real.string()));
    t.shell().answerPath(real.string());
    json r = t.ok("PickLetterheadImage", json::array({"seal"}));
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    const std::string copy = r["path"];
    // What is stored is a copy inside the data folder, so the letterhead does not depend on the
    // picked file staying where it was.
    EXPECT_EQ(fs::path(copy).parent_path(), t.dataDir() / "letterhead");
    EXPECT_TRUE(fs::exists(copy));
    // Picking is enough to put the seal in the letterhead; no separate save comes between.
    EXPECT_EQ(t.ok("GetLetterhead")["sealPath"], copy);

    // The quote with the seal still renders and still carries its text.
    const int64_t id = order(customer, "2025-06-01", "", 10);
    const fs::path out = t.dir().path() / "sealed.pdf";
    t.shell().answerPath(out.string());
    ASSERT_TRUE(t.ok("ExportDocumentPdf", json::array({"quote", {{"orderId", id}}}))["ok"].get<bool>());
    const std::string text = squeeze(pdfText(out));
    // Company and bank come from the one accepted save at the top; the refused ones in between
    // must not have changed them.
    EXPECT_NE(text.find("栎桥广告"), std::string::npos);
    EXPECT_NE(text.find("工商银行"), std::string::npos);
    EXPECT_NE(run("pdfimages -list " + shellQuote(out.string())).find("image"), std::string::npos);

    t.signOut();
    t.signInAs("clerk", "user");
    // The letterhead sent here still has a validity of 0, which an administrator is refused for
    // with a different message. Getting this one shows that the role is checked before the values.
    EXPECT_EQ(t.ok("SaveLetterhead", json::array({lh}))["message"], "仅管理员可执行该操作");
    EXPECT_EQ(t.ok("PickLetterheadImage", json::array({"logo"}))["message"], "仅管理员可执行该操作");
}

}  // namespace
}  // namespace hv::test
