// Every bridge operation driven through the registry with hostile arguments, the way a broken or
// tampered page could send them: wrong counts, wrong types, extreme numbers, huge and malformed
// texts, deep nesting, records with every field wrong, bills of ten thousand lines, and odd
// dialog answers. Each call must answer (a result, or a rejection with a text), the process must
// survive, the database must stay sound, and the rows the firm already had must stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Serve both as record ids and as plain numbers, since these are the limits of the integer type
// ids are held in.
constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinId = std::numeric_limits<int64_t>::min();

// Decides how far hostileCalls goes: every kind gets the scalar values, and a Record is also
// varied field by field.
enum class Arg { Text, Id, Record };
// Selects the set of answers dialogAnswers prepares; None skips the dialog part of the sweep.
enum class Dialog { None, Save, Open };

// One operation as the page calls it: its arguments (with a plausible value each, so that hostile
// variants of one part still reach the checks behind the others), the dialog it shows, and the
// table its Save/Delete writes (for the read-back of what it claims to have done).
struct OpShape {
    std::vector<std::pair<Arg, json>> args;
    Dialog dialog = Dialog::None;
    std::string table;
};

// A named argument value or argument list.
struct Hostile {
    // Ends up in the failure trace, so it has to identify the variant without its value, which may
    // be a megabyte long.
    std::string what;
    json value;
};

// The first piece is given with its length of 3, because a plain literal would end at the NUL and
// lose the b.
std::string nasty() {
    // NUL, control characters, a line separator, quotes and SQL/LIKE/path metacharacters.
    std::string s("a\0b", 3);
    s += "\x01\x07\x1b\x1f\x7f\t\r\n\u2028\u00a0\u3000'\"`;--%_\\../../etc/passwd<script>";
    return s;
}
// Bytes that are not UTF-8: a stray continuation byte, an overlong form, an encoded surrogate.
const std::string kInvalidUtf8 = "\xff\xfe\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80名";

// The size counts bytes and not characters: 5500 times a three-byte character makes 16,500 bytes,
// the 16 KB text used below.
std::string repeated(const std::string& unit, size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// Wraps an empty array once per round, so a depth of 2 gives [[[]]]. Moving the inner value avoids
// copying the whole nest at each step.
json deepArray(int depth) {
    json j = json::array();
    for (int i = 0; i < depth; ++i) j = json::array({std::move(j)});
    return j;
}
// The same with objects: a depth of 2 gives {"k":{"k":{}}}.
json deepObject(int depth) {
    json j = json::object();
    for (int i = 0; i < depth; ++i) j = json{{"k", std::move(j)}};
    return j;
}

// Values that replace one whole argument.
std::vector<Hostile> scalarTable() {
    // The same list is used for text, id and record arguments, so some entries are valid for some
    // of them and may be accepted. Among the numbers, uint64 max does not fit a signed id, 9.2e18
    // is a whole double just below the signed limit, and 5e-324 is the smallest positive double.
    return {
        {"null", nullptr},
        {"true", true},
        {"false", false},
        {"-1", -1},
        {"0", 0},
        {"int64 max", kMaxId},
        {"int64 min", kMinId},
        {"uint64 max", std::numeric_limits<uint64_t>::max()},
        {"9.2e18", 9.2e18},
        {"1e308", 1e308},
        {"-1e308", -1e308},
        {"1.5", 1.5},
        {"5e-324", 5e-324},
        {"empty text", ""},
        {"numeric text", "1"},
        {"1 MB text", std::string(1 << 20, 'x')},
        {"control text", nasty()},
        {"invalid UTF-8", kInvalidUtf8},
        {"empty array", json::array()},
        {"empty object", json::object()},
        {"deep array", deepArray(1000)},
        {"deep object", deepObject(1000)},
    };
}

// Values that replace one field of a record (a smaller set: records have many fields).
std::vector<Hostile> fieldTable() {
    // Each entry here is multiplied by every field of every record, so the list and its texts are
    // kept shorter than those for whole arguments.
    return {
        {"null", nullptr},           {"true", true},
        {"-1", -1},                  {"int64 max", kMaxId},
        {"int64 min", kMinId},       {"1e308", 1e308},
        {"-1e308", -1e308},          {"1.5", 1.5},
        {"empty text", ""},          {"16 KB text", repeated("字", 5500)},
        {"control text", nasty()},   {"invalid UTF-8", kInvalidUtf8},
        {"empty array", json::array()}, {"object", json{{"a", 1}}},
        {"deep array", deepArray(500)},
    };
}

// A value of the wrong type for the one a field holds.
json wrongType(const json& v) {
    // The first matching case decides. Text and numbers swap places, using digits so that a
    // lenient conversion would succeed and be noticed less easily than a refusal. A null reaches
    // the last line and becomes an array.
    if (v.is_string()) return 12345;
    if (v.is_number()) return "12345";
    if (v.is_boolean()) return "true";
    if (v.is_array()) return json{{"0", 1}};
    return json::array({1});
}

// The sample with every field of one kind replaced through f (nested lists left alone).
json everyField(const json& sample, const std::function<json(const std::string& key, const json& v)>& f) {
    // Works on a copy, and items() hands out references into it, so assigning to v changes the
    // result and leaves the sample alone. The callback sees the old value and may return it
    // unchanged.
    json out = sample;
    for (auto& [k, v] : out.items()) {
        // Nested lists are left whole here; the bill of an order gets its own variants from
        // bomTable.
        if (v.is_array() || v.is_object()) continue;
        v = f(k, v);
    }
    return out;
}

// Looks at the key as well as the value, since a name such as customerId marks a whole number
// however the sample stores it. A fraction sent to such a field would be refused while decoding
// and not get as far as the operation's own checks.
bool isIntegerField(const std::string& key, const json& v) {
    return v.is_number_integer() || key == "id" || key.ends_with("Id") || key == "limit";
}

// Hostile variants of one record argument.
std::vector<Hostile> recordTable(const json& sample) {
    // Produces ten variants of the whole record and, for each field, fifteen replacements and one
    // omission. The settings record with its two fields therefore gives 10 + 2 * 16 = 42 variants.
    std::vector<Hostile> out;
    out.push_back({"every field of the wrong type", everyField(sample, [](auto&, const json& v) { return wrongType(v); })});
    // Fills all text fields at once with 131,072 characters each; numbers and flags keep their
    // values so the record still decodes.
    out.push_back({"huge text in every text field", everyField(sample, [](auto&, const json& v) {
                       return v.is_string() ? json(std::string(128 << 10, 'T')) : v;
                   })});
    // Holds the same extreme in two forms, since a value such as 1e308 has no integer counterpart
    // and the nearest limit has to stand in for it.
    struct Extreme {
        const char* what;
        json integer, real;
    };
    // The reals of 9.3e18 lie just beyond the integer limits of about 9.22e18. The last pair,
    // 9e15, stays below 2^53, so an integer and a double hold it equally exactly.
    for (const Extreme& e : {Extreme{"-1", -1, -1.0}, Extreme{"int64 max", kMaxId, 9.3e18},
                             Extreme{"int64 min", kMinId, -9.3e18}, Extreme{"1e308", kMaxId, 1e308},
                             Extreme{"-1e308", kMinId, -1e308}, Extreme{"tiny", 0, 5e-324},
                             Extreme{"9e15", 9000000000000000, 9e15}}) {
        // Text and flags pass through unchanged, and every number takes its extreme at the same
        // time, so that sums and products of several fields are stretched too.
        out.push_back({std::string("every number ") + e.what, everyField(sample, [&](const std::string& k, const json& v) {
                           if (!v.is_number()) return v;
                           return isIntegerField(k, v) ? e.integer : e.real;
                       })});
    }
    for (auto it = sample.begin(); it != sample.end(); ++it) {
        for (const auto& h : fieldTable()) {
            json r = sample;
            // Changes one field of a fresh copy, so the others stay plausible and a refusal can be
            // traced to this field.
            r[it.key()] = h.value;
            out.push_back({it.key() + " = " + h.what, std::move(r)});
        }
        json missing = sample;
        // Leaving the key out is a case of its own beside sending null.
        missing.erase(it.key());
        out.push_back({it.key() + " missing", std::move(missing)});
    }
    json extra = sample;
    // These names have a special meaning for JavaScript objects, and the one between them contains
    // a NUL, which its explicit length of 4 preserves. A decoder that skips unknown keys has to
    // skip these as well.
    extra["__proto__"] = json{{"role", "admin"}};
    extra[std::string("k\0ey", 4)] = 1;
    extra["constructor"] = nullptr;
    out.push_back({"unknown keys", std::move(extra)});
    return out;
}

// Odd bills of materials, for records that carry one.
std::vector<Hostile> bomTable(const json& sample) {
    std::vector<Hostile> out;
    // The sample must have a bom key, because reading an absent key from a constant json is not
    // allowed; hostileCalls checks for it first. With an empty bill the lines start from an empty
    // object.
    json line = sample["bom"].empty() ? json::object() : sample["bom"][0];
    json many = json::array();
    for (int i = 0; i < 10000; ++i) {
        json l = line;
        l["materialName"] = "物料" + std::to_string(i);
        l["qty"] = (i % 7) - 2;  // some negative, some zero
        l["price"] = i * 0.37;
        many.push_back(std::move(l));
    }
    out.push_back({"10,000 lines", many});
    json nulls = json::array();
    // A null decodes to an empty line, so this is a bill of ten thousand lines with nothing in
    // them.
    for (int i = 0; i < 10000; ++i) nulls.push_back(nullptr);
    out.push_back({"10,000 nulls", nulls});
    // Mixes entries of the wrong type with lines that decode but whose product of quantity and
    // price leaves the range of a double, such as 1e308 * 1e308 or, with a negative sign, 1e200 *
    // -1e200.
    out.push_back({"odd entries",
                   json::array({nullptr, 1, "line", json::array(), json::object(), deepArray(200),
                                json{{"qty", -1}, {"price", 1e308}}, json{{"qty", 1e308}, {"price", 1e308}},
                                json{{"qty", -1e308}, {"price", 1e308}}, json{{"qty", 1e200}, {"price", -1e200}},
                                json{{"materialId", -1}, {"qty", 1}, {"price", 1}},
                                json{{"materialId", kMaxId}, {"orderId", kMinId}, {"id", kMaxId}, {"qty", 1}},
                                json{{"materialName", kInvalidUtf8}, {"spec", nasty()}, {"qty", 1}, {"price", 2}},
                                json{{"qty", "1"}, {"price", true}}})});
    // Each amount is 1e154 * 1e154 = 1e308 and still fits a double, but the two together make
    // 2e308, above the limit of about 1.8e308. A check on single lines would miss this.
    out.push_back({"amounts that overflow when summed", json::array({json{{"qty", 1e154}, {"price", 1e154}},
                                                                     json{{"qty", 1e154}, {"price", 1e154}}})});
    out.push_back({"bill as text", "[]"});
    out.push_back({"bill as object", json{{"0", line}}});
    return out;
}

// The rows the firm had before the hostile calls, read back column by column.
struct Guarded {
    // Selects the rows of table whose column equals id, which may be several, as with the lines of
    // a bill. The label what is also the key under which the first reading is kept.
    std::string what, table, column;
    int64_t id = 0;
};

// Builds a small firm through the real operations and holds the helpers both sweeps share. The
// constructor has to sign in before seeding, because the saves run as the current user.
class Robust : public ::testing::Test {
protected:
    Robust() : clock("2025-03-05 10:00:00") {
        adminId = t.signInAs("boss", "admin");
        // Keeps a copy of the signed-in user, so that sweep can put the session back after a call
        // has ended or changed it.
        admin = t->current();
        seed();
    }

    // Returns the id of the new row, or 0 if the answer has none. It uses EXPECT because the fatal
    // ASSERT form cannot be used in a function that returns a value.
    int64_t saved(const std::string& op, json record) {
        json r = t.ok(op, json::array({std::move(record)}));
        EXPECT_TRUE(r.value("ok", false)) << op << ": " << r.dump();
        return r.value("id", int64_t{0});
    }

    // Two sets of rows: the guarded ones no hostile call may touch, and the targets the plausible
    // arguments point at (which hostile calls may legitimately change).
    void seed() {
        auto customer = [&](const std::string& name) {
            return saved("SaveCustomer", {{"name", name}, {"contact", "张三"}, {"phone", "13800000000"},
                                          {"category", "零售"}, {"creditLimit", 5000}});
        };
        auto material = [&](const std::string& name) {
            return saved("SaveMaterial", {{"name", name}, {"category", "钢材"}, {"unit", "米"},
                                          {"purchasePrice", 12.5}, {"stock", 30}});
        };
        // The first line is tied to a stocked material and the second carries just a name, so both
        // kinds of line are covered. Together they come to 3 * 12.5 + 2 * 40 = 117.5.
        auto order = [&](int64_t cust, int64_t mat, const std::string& name) {
            return saved("SaveOrder",
                         {{"customerId", cust},
                          {"projectName", name},
                          {"dueDate", "2025-04-01"},
                          {"bom", json::array({json{{"materialId", mat}, {"materialName", "角钢"}, {"qty", 3}, {"price", 12.5}},
                                               json{{"materialName", "喷绘布"}, {"qty", 2}, {"price", 40}}})}});
        };
        auto employee = [&](const std::string& name) {
            return saved("SaveEmployee", {{"name", name}, {"phone", "139"}, {"position", "安装工"}});
        };
        // These are initialised from left to right, and the order matters: the order needs its
        // customer and material, the payment and expense need the order, and the salary needs the
        // employee.
        const int64_t gc = customer("守护客户"), gm = material("守护角钢"), go = order(gc, gm, "守护门头"),
                      gp = saved("SavePayment", {{"orderId", go}, {"amount", 30}, {"payDate", "2025-03-05"}}),
                      gx = saved("SaveExpense", {{"type", "运费"}, {"orderId", go}, {"amount", 20}}),
                      gi = saved("SaveIncome", {{"name", "废品"}, {"amount", 15}}), ge = employee("守护员工"),
                      gs = saved("SaveSalary", {{"employeeId", ge}, {"employeeName", "守护员工"}, {"month", "2025-03"},
                                                {"baseSalary", 3000}, {"commission", 200}});
        // The bill is selected by order_id, which takes in both of its lines at once. The account
        // is the administrator's own row, so a changed role or password hash would show as well.
        guarded = {{"customer", "customers", "id", gc},    {"material", "materials", "id", gm},
                   {"order", "orders", "id", go},          {"bill", "order_bom", "order_id", go},
                   {"payment", "payments", "id", gp},      {"expense", "expenses", "id", gx},
                   {"income", "incomes", "id", gi},        {"employee", "employees", "id", ge},
                   {"salary", "salaries", "id", gs},       {"account", "users", "id", adminId}};
        for (const auto& g : guarded) {
            // Read before any hostile call is made; checkData compares later readings with this
            // text.
            before[g.what] = rowsText(g);
            // An empty reading would equal every later empty reading, and the guard would then
            // watch nothing.
            EXPECT_FALSE(before[g.what].empty()) << g.what;
        }
        // Created after the guarded rows have been read. shapes() puts these ids into the
        // plausible arguments, so successful calls land on these rows.
        targetCustomer = customer("目标客户");
        targetMaterial = material("目标物料");
        targetOrder = order(targetCustomer, targetMaterial, "目标订单");
        targetEmployee = employee("目标员工");
    }

    // Every column of the matching rows, quoted, one row a line.
    std::string rowsText(const Guarded& g) {
        if (onServer()) {
            // The server lists a table's columns in information_schema and quotes with quote_nullable
            // (a double in its exact round-trip digits).
            std::string cols = t.text(
                "SELECT group_concat('quote_nullable(' || column_name || ')', '||''|''||') FROM (SELECT column_name "
                "FROM information_schema.columns WHERE table_schema = 'public' AND table_name = '" +
                g.table + "' ORDER BY ordinal_position) AS c");
            return t.text("SELECT group_concat(r, chr(10)) FROM (SELECT " + cols + " AS r FROM " + g.table +
                          " WHERE " + g.column + " = " + std::to_string(g.id) + " ORDER BY id) AS q");
        }
        // The first query writes an expression from the table's own column list, for example
        // quote(id)||'|'||quote(name), and the second runs it on the rows. A column added to the
        // table is thus compared without a change here. quote() also keeps NULL apart from empty
        // text.
        std::string cols = t.text("SELECT group_concat('quote(' || name || ')', '||''|''||') FROM pragma_table_info('" +
                                  g.table + "')");
        // Sorting by id makes the text independent of the order in which rows are stored.
        return t.text("SELECT group_concat(r, char(10)) FROM (SELECT " + cols + " AS r FROM " + g.table + " WHERE " +
                      g.column + " = " + std::to_string(g.id) + " ORDER BY id)");
    }

    // Samples are built with toJson from real records, so their keys are those the records use,
    // and a new field is varied without a change here. The map is sorted by name, which means that
    // the sweep runs the operations alphabetically and not in the order listed. Call it after
    // seeding, since it reads the target ids.
    std::map<std::string, OpShape> shapes() const {
        const json settings = toJson(Settings{7, 3});
        const json autoBackup = toJson(AutoBackupSettings{true, "", 30, ""});
        const json user = toJson(UserInput{0, "robust_user", "Passw0rd!x", "某人", "user"});
        const json logFilter = toJson(LogFilter{"2025-01-01", "2025-12-31", "新增", "boss", "客户", 50});
        const json customer = toJson(Customer{0, "新客户", "李四", "139", "某路 1 号", "零售", 1000, "", "备注"});
        const json material = toJson(Material{0, "方管", "方管", "钢材", "40*40", "米", 10, 11, 100, "", "", ""});
        const json filter = toJson(OrderFilter{"目标", "", targetCustomer});
        // The paged lists take the same filter with a window added to it.
        json page = filter;
        page["offset"] = 0;
        page["limit"] = 20;
        const json agingQuery = toJson(AgingQuery{"2025-03-31", "目标", targetCustomer});
        const json agingEdges = toJson(AgingEdges{15, 45, 120});
        const json installQuery = toJson(InstallationQuery{"2025-03-03", "2025-03-09", "老陈"});
        // The order needs at least one line, from which bomTable takes the pattern for its ten
        // thousand.
        OrderInput oi;
        oi.customerId = targetCustomer;
        oi.projectName = "灯箱";
        oi.orderDate = "2025-03-05";
        oi.bom = {BOMItem{0, 0, targetMaterial, "方管", "方管", "2025-03-05", "40*40", "米", 2, 10, 0}};
        const json order = toJson(oi);
        const json payment = toJson(PaymentInput{0, targetOrder, 10, "2025-03-05", "微信", "未开票", ""});
        // The check before saving a payment takes the payment record with one more key.
        json deposit = payment;
        deposit["kind"] = "定金";
        const json expense = toJson(Expense{0, "杂费", targetOrder, "", "", 5, "2025-03-05", "", "", ""});
        const json income = toJson(Income{0, "租金", 8, "2025-03-05", "", "", ""});
        const json employee = toJson(Employee{0, "王五", "137", "设计", "", ""});
        const json salary = toJson(Salary{0, targetEmployee, "目标员工", "2025-03", 3000, 100, 50, 0, "未发放", "", ""});
        LetterheadSettings letterhead;
        letterhead.companyName = "栎桥广告";
        letterhead.quoteTerms = "款到发货";
        const json letterheadJson = toJson(letterhead);
        const json docArgs = toJson(DocumentArgs{targetOrder, targetCustomer, 0, "2025-01-01", "2025-12-31"});
        const json pricingSettings = toJson(PricingSettings{{"零售价", "会员价", "批发价"}, 20});
        const json profitQuery = toJson(ProfitQuery{"2025-01", "2025-03", "customer"});
        // The host is the machine itself, so trying this connection does not depend on a network.
        const json connection = toJson(ConnectionSettings{"server", "127.0.0.1", 1, "店里的账", "前台", "secret", false});
        const auto T = [](json v = "") { return std::pair{Arg::Text, std::move(v)}; };
        // Takes whole numbers, so an amount such as 1326.5 would lose its fraction here. The
        // entries that carry an amount build the pair by hand for that reason.
        const auto I = [](int64_t v) { return std::pair{Arg::Id, json(v)}; };
        const auto R = [](const json& v) { return std::pair{Arg::Record, v}; };
        // The plausible delete calls use it, so they remove no row that later operations still
        // need.
        const int64_t none = 999999;  // an id no row has
        // Every operation of the registry needs an entry, and every entry an operation; sweep
        // compares the two sets before it starts. An entry with a dialog kind must show that
        // dialog when called with the arguments given here, or withDialog fails.
        return {
            {"QuitApp", {}},
            {"GetAppInfo", {}},
            {"GetDataPath", {}},
            {"OpenPath", {{T("/nonexistent/file.xlsx")}}},
            {"GetSettings", {}},
            {"SaveSettings", {{R(settings)}}},
            {"GetReminderDays", {}},
            {"GetConnectionStatus", {}},
            {"GetConnectionSettings", {}},
            {"TestConnection", {{R(connection)}}},
            {"SaveConnectionSettings", {{R(connection)}}},
            {"RetryConnection", {}},
            {"RestartApp", {}},
            {"GetPricingSettings", {}},
            {"SavePricingSettings", {{R(pricingSettings)}}},
            {"GetBootstrap", {}},
            {"CreateAdmin", {{T("admin2"), T("Passw0rd!x"), T("管理员")}}},
            {"Login", {{T("boss"), T("wrong")}}},
            {"Logout", {}},
            {"GetSession", {}},
            {"ChangePassword", {{T("wrong"), T("Passw0rd!new")}}},
            {"ListUsers", {}},
            {"SaveUser", {{R(user)}, Dialog::None, "users"}},
            {"DeleteUser", {{I(none)}, Dialog::None, "users"}},
            {"ListLogs", {{R(logFilter)}}},
            {"PageLogs", {{R(json{{"keyword", "目标"}, {"offset", 0}, {"limit", 20}})}}},
            {"LogActionTypes", {}},
            {"CleanupLogs", {}},
            {"GetLogInfo", {}},
            {"ListCustomers", {{T("客户"), T("零售")}}},
            {"GetCustomer", {{I(targetCustomer)}}},
            {"SaveCustomer", {{R(customer)}, Dialog::None, "customers"}},
            {"DeleteCustomer", {{I(none)}, Dialog::None, "customers"}},
            {"PickCustomerAttachment", {{}, Dialog::Open}},
            {"FindCustomersByName", {{T("客户")}}},
            {"MaterialCategories", {}},
            {"ListMaterials", {{T("管"), T("钢材")}}},
            {"SaveMaterial", {{R(material)}, Dialog::None, "materials"}},
            {"DeleteMaterial", {{I(none)}, Dialog::None, "materials"}},
            {"ListOrders", {{R(filter)}}},
            {"GetOrder", {{I(targetOrder)}}},
            {"GetOrderOptions", {}},
            {"GenerateOrderNo", {}},
            {"SaveOrder", {{R(order)}, Dialog::None, "orders"}},
            {"DeleteOrder", {{I(none)}, Dialog::None, "orders"}},
            {"GetProductionSettings", {}},
            {"SaveProductionSettings",
             {{R(json{{"stages", {"接单", "设计", "待客户确认", "制作", "待安装", "已完工"}},
                      {"proofRequired", false},
                      {"renames", json::array()}})}}},
            {"SetOrderStage", {{I(targetOrder), T("设计"), T("开始出图")}}},
            {"GetOrderStages", {{I(targetOrder)}}},
            {"ConfirmProof", {{I(targetOrder), R(json{{"by", "周经理"}, {"note", "微信确认"}})}}},
            {"ListOrderProofs", {{I(targetOrder)}}},
            {"PickOrderAttachment", {{I(targetOrder), T("设计稿")}, Dialog::Open}},
            {"ListOrderAttachments", {{I(targetOrder)}}},
            {"DeleteOrderAttachment", {{I(none)}}},
            {"GetProductionBoard", {{R(json{{"designer", ""}, {"installer", ""}, {"keyword", "目标"}})}}},
            {"ListPayments", {{T("目标"), T("2025-03")}}},
            {"SavePayment", {{R(payment)}, Dialog::None, "payments"}},
            {"DeletePayment", {{I(none)}, Dialog::None, "payments"}},
            {"ListReceivables", {{R(filter)}}},
            {"PageOrders", {{R(page)}}},
            {"PageReceivables", {{R(page)}}},
            {"PageCustomers", {{R(json{{"keyword", "客户"}, {"category", "零售"}, {"offset", 0}, {"limit", 20}})}}},
            {"PagePayments", {{R(json{{"keyword", "目标"}, {"month", "2025-03"}, {"offset", 0}, {"limit", 20}})}}},
            {"SearchOrders", {{T("目标"), I(20)}}},
            {"SearchCustomers", {{T("客户"), I(20)}}},
            {"GetAgingReport", {{R(agingQuery)}}},
            {"GetAgingEdges", {}},
            {"SaveAgingEdges", {{R(agingEdges)}}},
            {"ExportAging", {{R(agingQuery)}, Dialog::Save}},
            {"CheckPayment", {{R(deposit), std::pair{Arg::Id, json(50)}}}},
            {"CheckOrderCredit", {{I(targetCustomer), std::pair{Arg::Id, json(1326.5)}, I(targetOrder)}}},
            {"GetDashboard", {}},
            {"GetDashboardBrief", {{I(50)}}},
            {"ListInstallations", {{R(installQuery)}}},
            {"GetTodayInstallations", {}},
            {"ListInstallers", {}},
            {"ExportInstallations", {{R(installQuery)}, Dialog::Save}},
            {"GetFinanceOverview", {{T("2025-03")}}},
            {"GetYearOverview", {{T("2025-03")}}},
            {"ListExpenses", {{T("2025-03"), T("目标")}}},
            {"SaveExpense", {{R(expense)}, Dialog::None, "expenses"}},
            {"DeleteExpense", {{I(none)}, Dialog::None, "expenses"}},
            {"ListIncomes", {{T("2025-03")}}},
            {"SaveIncome", {{R(income)}, Dialog::None, "incomes"}},
            {"DeleteIncome", {{I(none)}, Dialog::None, "incomes"}},
            {"ListEmployees", {}},
            {"SaveEmployee", {{R(employee)}, Dialog::None, "employees"}},
            {"DeleteEmployee", {{I(none)}, Dialog::None, "employees"}},
            {"ListSalaries", {{T("2025-03")}}},
            {"SaveSalary", {{R(salary)}, Dialog::None, "salaries"}},
            {"DeleteSalary", {{I(none)}, Dialog::None, "salaries"}},
            {"ExportCustomers", {{T(), T()}, Dialog::Save}},
            {"ExportOrders", {{R(filter)}, Dialog::Save}},
            {"ExportReceivables", {{I(targetCustomer), T()}, Dialog::Save}},
            {"ExportOrderBOM", {{I(targetOrder)}, Dialog::Save}},
            {"ExportFinance", {{T("2025-03")}, Dialog::Save}},
            {"GetDocument", {{T("statement"), R(docArgs)}}},
            {"ExportDocumentPdf", {{T("quote"), R(docArgs)}, Dialog::Save}},
            {"PrintDocument", {{T("workorder"), R(docArgs)}}},
            {"PreviewDocument", {{T("quote"), R(docArgs)}}},
            {"GetLetterhead", {}},
            {"SaveLetterhead", {{R(letterheadJson)}}},
            {"PickLetterheadImage", {{T("logo")}, Dialog::Open}},
            {"UndoLastRestore", {}},
            {"GetOrderCosting", {{I(targetOrder)}}},
            {"GetProfitReport", {{R(profitQuery)}}},
            {"ExportProfit", {{R(profitQuery)}, Dialog::Save}},
            {"BackupDatabase", {{}, Dialog::Save}},
            {"RestoreDatabase", {{}, Dialog::Open}},
            {"GetAutoBackupSettings", {}},
            {"SaveAutoBackupSettings", {{R(autoBackup)}}},
            {"PickAutoBackupFolder", {}},
            {"ListAutoBackups", {}},
            {"RestoreAutoBackup", {{T("Halvora自动备份_20250305_090000.db")}}},
            {"GetAutoBackupStatus", {}},
        };
    }

    // Gives the sample arguments in call order, which is the base from which every hostile list
    // departs.
    static json plausible(const OpShape& s) {
        json a = json::array();
        for (const auto& [kind, v] : s.args) a.push_back(v);
        return a;
    }

    // Every hostile argument list for one operation.
    static std::vector<Hostile> hostileCalls(const OpShape& s) {
        // An operation with two text arguments gets 4 lists of the wrong length and 2 * 22 with
        // one value replaced, 48 in all. One with a single record of two fields gets 3 + 22 + 42 =
        // 67.
        std::vector<Hostile> out;
        const json base = plausible(s);
        const size_t n = base.size();
        // For two arguments this gives lists of 0, 3 and 9 entries, the surplus filled with a
        // plain text.
        for (size_t count : {size_t{0}, n + 1, n + 7}) {
            // An operation without arguments would otherwise have its one correct call labelled as
            // a wrong count.
            if (count == n) continue;
            json a = json::array();
            for (size_t i = 0; i < count; ++i) a.push_back(i < n ? base[i] : json("extra"));
            out.push_back({std::to_string(count) + " arguments", a});
        }
        // With a single argument the empty list above already covers this case.
        if (n > 1) out.push_back({"one argument too few", json(std::vector<json>(base.begin(), base.end() - 1))});
        for (size_t i = 0; i < n; ++i) {
            const std::string at = "argument " + std::to_string(i + 1) + " = ";
            for (const auto& h : scalarTable()) {
                // Just one argument differs from the sample, so the checks behind the others are
                // still reached.
                json a = base;
                a[i] = h.value;
                out.push_back({at + h.what, std::move(a)});
            }
            if (s.args[i].first != Arg::Record) continue;
            for (auto& h : recordTable(base[i])) {
                json a = base;
                a[i] = std::move(h.value);
                out.push_back({at + h.what, std::move(a)});
            }
            // Applies to the order record, the sample that carries a bill.
            if (base[i].contains("bom")) {
                for (auto& h : bomTable(base[i])) {
                    json a = base;
                    a[i]["bom"] = std::move(h.value);
                    out.push_back({at + "bom " + h.what, std::move(a)});
                }
            }
        }
        return out;
    }

    // One call, as the page makes it: JSON text in, envelope text out. Arguments that valid JSON
    // text cannot carry (bytes that are not UTF-8) go in as values instead.
    void drive(const std::string& op, const OpShape& shape, const std::string& what, const json& args) {
        // The trace names the operation and the variant for each failure below, including those
        // raised in checkSimpleResult.
        SCOPED_TRACE(op + " with " + what);
        std::string text;
        bool asText = true;
        try {
            // dump() throws on text that is not UTF-8, and that alone decides which of the two
            // ways the call takes.
            text = args.dump();
        } catch (const json::exception&) {
            asText = false;
        }
        json answer;
        if (asText) {
            // This is the whole path of a page call, with parsing and writing of JSON included. A
            // failed ASSERT below leaves this function but not the sweep, so the remaining
            // variants still run.
            const std::string envelope = AppRegistry().serve(t.app(), op, text);
            ASSERT_TRUE(IsValidUtf8(envelope)) << "the answer is not UTF-8";
            json env = json::parse(envelope, nullptr, false);
            ASSERT_FALSE(env.is_discarded()) << "the answer is not JSON: " << envelope.substr(0, 300);
            // Comparing the two flags with != demands exactly one of the keys: an envelope with
            // both or with neither fails.
            ASSERT_TRUE(env.is_object() && (env.contains("result") != env.contains("error"))) << envelope.substr(0, 300);
            if (env.contains("error")) {
                ASSERT_TRUE(env["error"].is_string());
                EXPECT_FALSE(env["error"].get<std::string>().empty()) << "a rejection without a text";
                // A rejection with a text is a proper answer to hostile input, so there is nothing
                // more to check.
                return;
            }
            answer = env["result"];
        } else {
            // Skips the JSON text on both sides, so the outcome is examined directly and not
            // through an envelope.
            CallOutcome r = t.call(op, args);
            if (!r.ok) {
                EXPECT_FALSE(r.error.empty()) << "a rejection without a text";
                return;
            }
            answer = r.value;
        }
        checkSimpleResult(op, shape, args, answer);
    }

    // A SimpleResult that fails says why; one that succeeds with an id names a row that exists.
    void checkSimpleResult(const std::string& op, const OpShape& shape, const json& args, const json& answer) {
        // Lists, records and plain values also arrive here; without both keys they make no claim
        // that could be checked.
        if (!answer.is_object() || !answer.contains("ok") || !answer.contains("message")) return;
        if (!answer["ok"].get<bool>()) {
            EXPECT_FALSE(answer["message"].get<std::string>().empty()) << "a failure without a message";
            return;
        }
        // A delete names a row that should be gone, so only saves are looked up. With no open
        // store the lookup is skipped, and checkData reports that state afterwards.
        if (shape.table.empty() || !op.starts_with("Save") || !t->db()) return;
        // An absent id reads as 0 and fails the next check, so a save cannot report success
        // without naming its row.
        const int64_t id = answer.value("id", int64_t{0});
        EXPECT_NE(id, 0) << "a save that names no row: " << answer.dump().substr(0, 300);
        // The message prints the arguments with invalid bytes replaced, because a strict dump
        // would throw here for the very calls that carry such bytes.
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM " + shape.table + " WHERE id = " + std::to_string(id)), 1)
            << "success reported for a row that is not there: " << answer.dump().substr(0, 300) << " for "
            << args.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 300);
    }

    // The database still opens, passes its check, and the guarded rows read as before.
    void checkData(const std::string& after) {
        SCOPED_TRACE("after " + after);
        // The queries below need an open store, so this one is fatal.
        ASSERT_TRUE(t->db()) << "the store is no longer open";
        // The file's own check is SQLite's; a server keeps its files to itself.
        if (!onServer()) {
            EXPECT_EQ(t.text("PRAGMA quick_check"), "ok");
        }
        // Both sides are the quoted text of whole rows, so a change in any column shows, as does a
        // deleted row.
        for (const auto& g : guarded) EXPECT_EQ(rowsText(g), before[g.what]) << "guarded " << g.what << " changed";
        // What the page reads ties together: no payment or bill line left without its order.
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM payments WHERE order_id NOT IN (SELECT id FROM orders)"), 0);
        // Deleting an order has to take its lines along, and a save must not attach lines to an
        // order that does not exist.
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM order_bom WHERE order_id NOT IN (SELECT id FROM orders)"), 0);
        // No stored figure is infinite (9e999 reads as infinity in SQL; JSON cannot carry it).
        for (const char* check : {
                 "SELECT COUNT(1) FROM orders WHERE abs(quote_amount) >= 9e999 OR abs(material_cost) >= 9e999",
                 "SELECT COUNT(1) FROM order_bom WHERE abs(qty) >= 9e999 OR abs(price) >= 9e999 OR abs(amount) >= 9e999",
                 "SELECT COUNT(1) FROM payments WHERE abs(amount) >= 9e999",
                 "SELECT COUNT(1) FROM expenses WHERE abs(amount) >= 9e999",
                 "SELECT COUNT(1) FROM incomes WHERE abs(amount) >= 9e999",
                 "SELECT COUNT(1) FROM salaries WHERE abs(base_salary) >= 9e999 OR abs(commission) >= 9e999 OR "
                 "abs(deduction) >= 9e999 OR abs(actual_salary) >= 9e999",
                 "SELECT COUNT(1) FROM materials WHERE abs(purchase_price) >= 9e999 OR abs(history_price) >= 9e999 OR "
                 "abs(stock) >= 9e999",
                 "SELECT COUNT(1) FROM customers WHERE abs(credit_limit) >= 9e999",
             }) {
            // The server spells infinity 'Infinity' (9e999 is out of its range).
            std::string sql = check;
            // On the file database the loop ends at once. On the server it rewrites each 9e999 in
            // turn and stops when none is left, which is certain because the replacement does not
            // contain that text.
            for (size_t at; onServer() && (at = sql.find("9e999")) != std::string::npos;)
                sql.replace(at, 5, "'Infinity'::float8");
            EXPECT_EQ(t.count(sql), 0) << sql;
        }
    }

    // The number of rows of every table the firm keeps (the log aside).
    std::string tableCounts() {
        // Returns one line such as "users=1 customers=2 ..." that can be compared as a whole. The
        // contents of settings are added because changing a setting leaves the number of rows as
        // it was.
        std::string out;
        for (const char* table : {"users", "customers", "materials", "orders", "order_bom", "payments", "incomes",
                                  "expenses", "employees", "salaries", "settings"}) {
            out += std::string(table) + "=" + std::to_string(t.count(std::string("SELECT COUNT(1) FROM ") + table)) + " ";
        }
        // A server keeps no row order of its own: a row written again moves.
        out += t.text(onServer() ? "SELECT group_concat(key || ':' || value, ',') FROM (SELECT * FROM settings ORDER BY key) AS s"
                                 : "SELECT group_concat(key || ':' || value, ',') FROM settings");
        return out;
    }

    // The odd answers a dialog can give, as paths inside this test's own folder (a path that
    // reaches the system's null device goes through a link, so a failure cannot replace it).
    std::vector<Hostile> dialogAnswers(Dialog kind) {
        // Runs again for each operation with a dialog, so every step here has to cope with what
        // the previous run left behind.
        const fs::path root = t.dir().path();
        fs::create_directories(root / "folder.xlsx");
        fs::create_directories(root / "folder.db");
        // Takes up the error that the links already exist from the second run on; without it
        // create_symlink would throw.
        std::error_code ec;
        fs::create_symlink("/dev/null", root / "null.xlsx", ec);
        fs::create_symlink("/dev/null", root / "null.db", ec);
        {
            // The text opens with the words of SQLite's header string but has a space where that
            // string has its closing NUL, so a check of the first words alone would be misled.
            std::FILE* f = std::fopen((root / "garbage.db").c_str(), "wb");
            std::fputs("SQLite format 3 but not really a database, just text", f);
            std::fclose(f);
            // Opening for writing and closing at once leaves a file of length zero.
            std::fclose(std::fopen((root / "empty.db").c_str(), "wb"));
        }
        // A name of 4096 characters is far beyond the 255 bytes common file systems allow for one,
        // so the file cannot be created or opened.
        const std::string longName = (root / (std::string(4096, 'a') + ".db")).string();
        std::vector<Hostile> out = {
            {"empty path", ""},
            {"missing folder", (root / "missing" / "sub" / "file.db").string()},
            {"4 KB path", longName},
            {"relative path", "no/such/relative.db"},
            {"path with control characters", (root / "a\x01\x07\x1b\x1f\x7f\t\r\n'\"`;%_<x>.db").string()},
        };
        // Folders and links come with both extensions, since exports and backups write different
        // kinds of file; one name alone could be turned away for its extension before the real
        // check.
        if (kind == Dialog::Save) {
            out.push_back({"a folder", (root / "folder.xlsx").string()});
            out.push_back({"a folder (backup name)", (root / "folder.db").string()});
            out.push_back({"the null device (export name)", (root / "null.xlsx").string()});
            out.push_back({"the null device (backup name)", (root / "null.db").string()});
            // Choosing the store's own file as the target must not damage it; checkData reads the
            // store again after each operation.
            out.push_back({"the live database", t->store().dbPath()});
        } else {
            // For opening, the device can be named directly, and two files are added that exist
            // but hold no database.
            out.push_back({"a folder", (root / "folder.db").string()});
            out.push_back({"the null device", "/dev/null"});
            out.push_back({"not a database", (root / "garbage.db").string()});
            out.push_back({"an empty file", (root / "empty.db").string()});
        }
        return out;
    }

    // Nothing half-written is left beside the targets, and nothing odd was replaced.
    void checkFilesAfterDialogs() {
        // Expects the folders and links made by dialogAnswers, so it can run only after that
        // function.
        const fs::path root = t.dir().path();
        EXPECT_TRUE(fs::is_directory(root / "folder.xlsx"));
        EXPECT_TRUE(fs::is_directory(root / "folder.db"));
        // Writing to a temporary file and renaming it onto the target would turn the link into an
        // ordinary file.
        EXPECT_TRUE(fs::is_symlink(root / "null.db"));
        EXPECT_TRUE(fs::is_symlink(root / "null.xlsx"));
        struct stat st{};
        // stat follows links and so describes the device itself, which has to be a character
        // device still.
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
        for (const fs::path& dir : {root, t.dataDir()}) {
            // Looks at the two folders themselves and not below them, so the copies kept in the
            // restore-safety folder do not count as left behind.
            for (const auto& e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename().string();
                EXPECT_FALSE(name.find(".part-") != std::string::npos || name.ends_with(".tmp") ||
                             name.starts_with(".halvora-restore-") || name.starts_with("halvora_before_restore_"))
                    << "left behind: " << e.path();
            }
        }
    }

    // Queues one dialog answer for a call that must show the dialog (and so use the answer up).
    void withDialog(const std::function<void()>& queue, const std::function<void()>& call) {
        // The number of dialogs shown has to grow during the call. If it did not, the answer would
        // stay queued and be taken by a later call, which would then be tested with the wrong
        // path.
        const size_t shown = t.shell().shown.size();
        queue();
        call();
        EXPECT_GT(t.shell().shown.size(), shown) << "the queued dialog answer was not used";
    }

    // Drives every operation; signed in, each call starts as the administrator again.
    void sweep(bool signedIn) {
        // Works in two passes over the same table. The first makes every hostile call and checks
        // the data after each operation; the second calls everything once more with plausible
        // arguments, to show that whatever was stored can still be read.
        const auto table = shapes();
        std::set<std::string> registered;
        for (const auto& name : AppRegistry().names()) registered.insert(name);
        std::set<std::string> described;
        for (const auto& [name, s] : table) described.insert(name);
        // Stops the test at once, because an operation without an entry would go untested and an
        // entry without an operation could only be rejected.
        ASSERT_EQ(registered, described) << "every registered operation needs its arguments described here";

        // Serves the signed-out sweep, in which no call may change a table; as administrator the
        // saves are expected to add rows.
        const std::string countsBefore = tableCounts();
        // Needed before each call and not once, since calls such as Login, Logout or a restore
        // change who is signed in.
        auto prepare = [&] { t->setCurrent(signedIn ? admin : std::nullopt); };
        for (const auto& [op, shape] : table) {
            for (const auto& h : hostileCalls(shape)) {
                prepare();
                drive(op, shape, h.what, h.value);
                if (!signedIn) {
                    // Comparing after every single call names the exact variant, and stopping
                    // there avoids repeating the same failure for all that follow.
                    ASSERT_EQ(tableCounts(), countsBefore) << op << " with " << h.what << " while signed out";
                }
            }
            // Done for the administrator only, as withDialog requires the dialog to appear.
            if (shape.dialog != Dialog::None && signedIn) {
                for (const auto& d : dialogAnswers(shape.dialog)) {
                    prepare();
                    // Plausible arguments let the call get as far as the dialog, so that the path
                    // is the only odd thing about it.
                    withDialog([&] { t.shell().answerPath(d.value.get<std::string>()); },
                               [&] { drive(op, shape, "dialog answer: " + d.what, plausible(shape)); });
                }
                prepare();
                // The dialog itself reports an error here, where the cases above return a path.
                withDialog([&] { t.shell().answerFail("对话框出错"); },
                           [&] { drive(op, shape, "a failing dialog", plausible(shape)); });
                checkFilesAfterDialogs();
            }
            // Raw texts no page would send: malformed JSON, lone surrogates, numbers JSON cannot hold.
            for (const char* raw : {"", "[", "]", "{}", "null", "[1,", "[,]", "\"[]\"", "[\"\\ud800\"]",
                                    "[\"\\udfff\\ud800\"]", "[1e999]", "[-]", "[NaN]", "[Infinity]", "[\"\xff\"]",
                                    "[\"a\"] trailing", "[] []"}) {
                // Not one of these texts is a JSON array that parses, so each must give an error,
                // even for operations without arguments. That is why a plain [] is absent from the
                // list.
                prepare();
                const std::string envelope = AppRegistry().serve(t.app(), op, raw);
                json env = json::parse(envelope, nullptr, false);
                ASSERT_FALSE(env.is_discarded()) << op << " " << raw;
                EXPECT_TRUE(env.contains("error") && !env["error"].get<std::string>().empty()) << op << " " << raw;
            }
            // Checking after each operation and not just at the end ties damage to the operation
            // that caused it.
            checkData(op);
            if (!signedIn) {
                EXPECT_EQ(tableCounts(), countsBefore) << op << " changed data while signed out";
            }
        }

        // Whatever the hostile calls stored must read back: every operation once more, plausibly;
        // signed in, the exports and the backup write real files, and the backup restores.
        const fs::path backup = t.dir().path() / "readback.db";
        // The order of the map matters here: BackupDatabase sorts before RestoreDatabase, so the
        // file is written before it is read.
        for (const auto& [op, shape] : table) {
            prepare();
            // Backup and restore on a server are being built; until then the read-back of their
            // files runs on the SQLite file only (the hostile calls above reach them on both).
            if (onServer() && (op == "BackupDatabase" || op == "RestoreDatabase")) continue;
            // The three Pick operations open an existing file instead of producing one, so there
            // is nothing on disk to examine and a plain call will do. Signed out, all operations
            // take this way.
            if (!signedIn || shape.dialog == Dialog::None || op == "PickCustomerAttachment" ||
                op == "PickLetterheadImage" || op == "PickOrderAttachment") {
                drive(op, shape, "plausible arguments after the sweep", plausible(shape));
                continue;
            }
            // Backup and restore share one file. Each export has a file of its own, with the
            // ending its format needs.
            const fs::path file = op == "BackupDatabase" || op == "RestoreDatabase"
                                      ? backup
                                      : t.dir().path() / ("readback-" + op + (op == "ExportDocumentPdf" ? ".pdf" : ".xlsx"));
            withDialog([&] { t.shell().answerPath(file.string()); }, [&] {
                SCOPED_TRACE(op + " after the sweep");
                auto r = AppRegistry().call(t.app(), op, plausible(shape));
                // Hostile input may be rejected, but this call may not be. A failed ASSERT leaves
                // the lambda only, and withDialog still checks that the dialog was shown.
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_TRUE(r.value["ok"].get<bool>()) << r.value.dump();
                ASSERT_TRUE(fs::is_regular_file(file));
                if (file.extension() == ".xlsx") {
                    // Loads the workbook with an independent reader. The machine needs Python 3
                    // with openpyxl at this path, since a missing module also gives a non-zero
                    // exit code.
                    const std::string cmd = "/usr/bin/python3 -c 'import openpyxl,sys; openpyxl.load_workbook(sys.argv[1])' '" +
                                            file.string() + "'";
                    EXPECT_EQ(std::system(cmd.c_str()), 0) << "the workbook does not open: " << file;
                }
            });
        }
        // By now the restore has replaced the data with the backup made in the same pass, so the
        // guarded rows must have come through that round trip as well.
        checkData("the read-back");
    }

    // Declared before the application, because members are built in this order: the time is fixed
    // when the application starts and stays so until it is gone.
    FixedClock clock;
    TestApp t;
    int64_t adminId = 0;
    // Has the form in which the session is set, where an empty optional means signed out.
    std::optional<User> admin;
    std::vector<Guarded> guarded;
    // Keyed by the label of the guarded entry and filled once in seed().
    std::map<std::string, std::string> before;
    // Remain 0 until seed() has run.
    int64_t targetCustomer = 0, targetMaterial = 0, targetOrder = 0, targetEmployee = 0;
};

// Each test gets a fixture of its own, so what the administrator's sweep stores does not reach the
// other one.
TEST_F(Robust, EveryOperationSurvivesHostileInputSignedInAsAdministrator) { sweep(true); }

// The stricter of the two: besides the guarded rows, the row count of every listed table and the
// settings must stay the same after each call.
TEST_F(Robust, EveryOperationSurvivesHostileInputSignedOut) { sweep(false); }

}  // namespace
}  // namespace hv::test
