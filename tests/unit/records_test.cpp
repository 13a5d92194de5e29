/*
 * Pins down how records become JSON and come back. toJson builds a value whose keys stand in a
 * fixed order, decodeValue fills a record from a parsed value and reports where a type is wrong,
 * and toJsonText writes text directly. The value form is the reference: the text form is compared
 * with it after parsing and, for orders and the signed-out session, byte for byte.
 */
#include "models/records.h"
#include "models/json_text.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// The lists expected by the callers are not alphabetical, so these comparisons hold only while
// json keeps its keys in insertion order.
std::vector<std::string> keysOf(const json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// Starts from a value-initialised T, so a field the text omits shows the default T gives it. The
// text must be valid JSON, because json::parse throws otherwise; type errors come back through
// error, and their path begins with the prefix passed here.
template <class T>
T decode(const std::string& text, std::string* error = nullptr) {
    T v{};
    DecodeError err;
    bool ok = decodeValue(json::parse(text), v, "参数 1", err);
    if (error) *error = ok ? "" : err.what;
    return v;
}

TEST(Records, SignedOutSessionEncodesNullUser) {
    EXPECT_EQ(toJson(Session{}).dump(), R"({"loggedIn":false,"user":null})");
    Session s{true, User{3, "boss", "老板", "admin", "2025-01-01 08:00:00"}};
    EXPECT_EQ(toJson(s).dump(),
              R"({"loggedIn":true,"user":{"id":3,"username":"boss","displayName":"老板","role":"admin","createdAt":"2025-01-01 08:00:00"}})");
}

TEST(Records, CustomerRowIsFlatInOrder) {
    CustomerRow r;
    r.id = 1;
    r.name = "张三";
    r.totalDue = 10.5;
    json j = toJson(r);
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "name", "contact", "phone", "address", "category", "creditLimit",
                                                   "idCardPath", "remark", "createdAt", "updatedAt", "orderCount",
                                                   "totalQuote", "totalPaid", "totalDue"}));
    EXPECT_EQ(j["name"], "张三");
    EXPECT_EQ(j["totalDue"], 10.5);
}

TEST(Records, OrderRowKeysTravelInOrder) {
    // A default-constructed record is enough, since a key is expected even where its field is
    // empty.
    EXPECT_EQ(keysOf(toJson(OrderRow{})),
              (std::vector<std::string>{"id", "orderNo", "orderDate", "customerId", "customerName", "projectName",
                                        "projectType", "size", "craft", "dueDate", "quoteAmount", "paidAmount",
                                        "dueAmount", "materialCost", "profit", "status", "invoiceStatus", "designer",
                                        "installer", "remark", "createdBy", "createdAt"}));
    EXPECT_EQ(keysOf(toJson(LogEntry{})),
              (std::vector<std::string>{"id", "createdAt", "operator", "actionType", "content", "result"}));
}

TEST(Records, EmptyListsTravelAsArrays) {
    // Searching the whole text covers the nested lists and every unset field at once.
    EXPECT_EQ(toJson(OrderDetail{}).dump().find("null"), std::string::npos);
    json d = toJson(Dashboard{});
    EXPECT_TRUE(d["reminders"].is_array());
    EXPECT_TRUE(d["recentOrders"].is_array());
    EXPECT_EQ(toJson(std::vector<Customer>{}).dump(), "[]");
}

TEST(Records, DecodingLeavesMissingKeysAtZeroAndIgnoresUnknownOnes) {
    // An unknown key is skipped with all it contains, and a null counts as an absent value, so
    // remark stays empty.
    auto in = decode<OrderInput>(R"({"projectName":"门头","customerId":4,"surprise":{"x":1},"remark":null})");
    EXPECT_EQ(in.projectName, "门头");
    EXPECT_EQ(in.customerId, 4);
    EXPECT_TRUE(in.bom.empty());
    EXPECT_EQ(in.remark, "");
    auto f = decode<LogFilter>(R"({"operator":"ad","limit":500})");
    EXPECT_EQ(f.operator_, "ad");
    EXPECT_EQ(f.limit, 500);
    // A null entry still takes its place in the list, hence two lines.
    auto bom = decode<OrderInput>(R"({"bom":[{"qty":2,"price":10.5},null]})");
    ASSERT_EQ(bom.bom.size(), 2u);
    EXPECT_EQ(bom.bom[0].qty, 2);
}

TEST(Records, WrongTypesNameTheOffendingKey) {
    struct Case {
        const char* text;
        const char* want;
    };
    // The path grows as decoding descends: a dot before a key, an index from 0 in brackets, as in
    // bom[0].qty. For 4.5 the message names no actual type, as the value is a number but not a
    // whole one.
    for (auto c : {Case{R"({"customerId":"4"})", "参数 1.customerId 应为整数，实际为文本"},
                   Case{R"({"customerId":4.5})", "参数 1.customerId 应为整数"},
                   Case{R"({"quoteAmount":"1"})", "参数 1.quoteAmount 应为数字，实际为文本"},
                   Case{R"({"bom":{}})", "参数 1.bom 应为数组，实际为对象"},
                   Case{R"({"bom":[{"qty":"x"}]})", "参数 1.bom[0].qty 应为数字，实际为文本"},
                   Case{R"([1])", "参数 1 应为对象，实际为数组"}}) {
        std::string err;
        decode<OrderInput>(c.text, &err);
        EXPECT_EQ(err, c.want) << c.text;
    }
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// The text the transports send must say exactly what the value form says.
TEST(Records, TextFormMatchesTheValueForm) {
    OrderDetail d;
    d.order.id = 7;
    // Quote, backslash, newline, tab and a control character each need escaping.
    d.order.customerName = "张\"三\\\n\t\x01";
    d.order.quoteAmount = 10.13;
    d.order.paidAmount = 100;
    d.order.dueAmount = -20.5;
    d.bom.push_back(BOMItem{1, 7, 0, "灯箱布", "", "", "5m", "平方米", 2, 150.5, 301});
    d.payments.push_back(PaymentRow{});
    Session s{true, User{1, "a", "", "admin", ""}};
    for (const std::string& text : {toJsonText(d), toJsonText(s), toJsonText(Session{}), toJsonText(Dashboard{}),
                                     toJsonText(std::vector<std::string>{"a", "b"}), toJsonText(int64_t{-5})}) {
        json parsed = json::parse(text);
        EXPECT_FALSE(parsed.is_discarded()) << text;
    }
    EXPECT_EQ(json::parse(toJsonText(d)), toJson(d));
    EXPECT_EQ(json::parse(toJsonText(s)), toJson(s));
    EXPECT_EQ(toJsonText(Session{}), toJson(Session{}).dump());
    EXPECT_EQ(toJsonText(d), toJson(d).dump());
}

TEST(Records, TextFormReplacesInvalidUtf8) {
    std::string out;
    // The literal is split because \xff would otherwise swallow the b as a hex digit. Each bad
    // byte gives one replacement character: one for ff, two for the cut-off e4 b8, and the whole
    // character after them survives.
    appendJsonString(out, std::string("a\xff" "b\xe4\xb8") + "中");
    EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD中\"");
    EXPECT_FALSE(json::parse(out, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace hv
