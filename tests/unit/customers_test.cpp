// The customer register through the registry, as the page calls it: totals, filters, saving,
// deleting, and copying an ID-card attachment from a scripted open dialog.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "core/money.h"

#include "test_support.h"

namespace hv::test {
namespace {

// Id 0 is what makes SaveCustomer insert a new row; a test that wants an update overwrites the id
// with a stored one, as the namesakes test does. An empty category comes back from storage as 零售.
json newCustomer(const std::string& name, const std::string& category = "", const std::string& contact = "",
                 const std::string& phone = "") {
    return {{"id", 0}, {"name", name}, {"category", category}, {"contact", contact}, {"phone", phone}};
}

// Returns the id the register answered with, so tests need not assume ids. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value; after a failed
// save the test goes on with whatever id the answer held.
int64_t saveCustomer(TestApp& t, json c) {
    auto r = t.ok("SaveCustomer", json::array({c}));
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return r["id"].get<int64_t>();
}

// Writes the row straight into the table, so an order can exist without going through any order
// operation. The order number is built from the id (1 gives AD1), and 17 significant digits are
// enough for a double such as 10.006 to reach the SQL text without losing a bit.
void addOrder(TestApp& t, int64_t id, int64_t customerId, double quote) {
    t.exec(fmt::format(
        "INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount, created_at, updated_at)"
        " VALUES({0}, 'AD{0}', '2025-03-01', {1}, '门头', {2:.17g}, '2025-03-01 10:00:00', '2025-03-01 10:00:00')",
        id, customerId, quote));
}

// The order id is not looked up first, which lets a test record a payment for an order that does
// not exist.
void addPayment(TestApp& t, int64_t orderId, double amount) {
    t.exec(fmt::format(
        "INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES({}, {:.17g}, '2025-03-02', "
        "'2025-03-02 10:00:00')",
        orderId, amount));
}

// Keeps the rows in the order the listing gave them, so comparing the result checks the sorting as
// well as the filter.
std::vector<std::string> listedNames(TestApp& t, const std::string& keyword, const std::string& category) {
    std::vector<std::string> names;
    for (const auto& row : t.ok("ListCustomers", json::array({keyword, category}))) names.push_back(row["name"]);
    return names;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the caller hands the path on.
    std::ofstream(p, std::ios::binary) << bytes;
}

// The error_code overload yields no entries for a folder that cannot be opened, so a folder that
// was never created and an empty one both give an empty list. Sorting is needed because directory
// iteration has no fixed order.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A refusal has two shapes: the list, get and pick calls fail outright with the error text, while
// save and delete succeed as calls and carry ok=false with the message in their result.
TEST(Customers, EveryOperationNeedsASignIn) {
    TestApp t;
    for (auto [op, args] : {std::pair{"ListCustomers", json::array({"", ""})}, std::pair{"GetCustomer", json::array({1})},
                            std::pair{"PickCustomerAttachment", json::array()}}) {
        auto r = t.call(op, args);
        EXPECT_FALSE(r.ok) << op;
        EXPECT_EQ(r.error, "请先登录") << op;
    }
    for (auto [op, args] : {std::pair{"SaveCustomer", json::array({newCustomer("甲")})},
                            std::pair{"DeleteCustomer", json::array({1})}}) {
        auto r = t.ok(op, args);
        // Comparing the dumped text pins the key order and the default id and path too, not just
        // the message.
        EXPECT_EQ(r.dump(), R"({"ok":false,"message":"请先登录","id":0,"path":""})") << op;
    }
    // The sign-in check has to come before any effect: no dialog was opened, no customer stored
    // and no log row written.
    EXPECT_TRUE(t.shell().shown.empty());
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
}

TEST(Customers, SavingCreatesThenUpdatesWithTheirTextsAndLogRows) {
    TestApp t;
    t.signInAs("boss");
    // Time stands still until the clock is set again, so the stamps below can be compared as exact
    // strings.
    FixedClock clock("2025-03-01 09:00:00");

    // There is no id key here, and the save still creates a customer. The createdAt sent along
    // must lose against the clock: 1999 goes in, 2025-03-01 09:00:00 is stored.
    auto created = t.ok("SaveCustomer", json::array({{{"name", "  华联超市 "},
                                                       {"contact", " 王经理 "},
                                                       {"phone", "138"},
                                                       {"category", ""},
                                                       {"creditLimit", 5000.555},
                                                       {"idCardPath", "/x/idcard.jpg"},
                                                       {"remark", "月结"},
                                                       {"createdAt", "1999-01-01 00:00:00"}}}));
    EXPECT_EQ(created["ok"], true);
    EXPECT_EQ(created["message"], "客户已保存");
    const int64_t id = created["id"];
    EXPECT_GT(id, 0);

    auto got = t.ok("GetCustomer", json::array({id}));
    EXPECT_EQ(got["name"], "华联超市");
    EXPECT_EQ(got["contact"], " 王经理 ");  // stored as received
    EXPECT_EQ(got["category"], "零售");
    EXPECT_EQ(got["creditLimit"], 5000.555);  // neither rounded nor checked
    EXPECT_EQ(got["idCardPath"], "/x/idcard.jpg");
    EXPECT_EQ(got["createdAt"], "2025-03-01 09:00:00");
    EXPECT_EQ(got["updatedAt"], "2025-03-01 09:00:00");
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='新增'"), "新增客户：华联超市");

    // Moving the clock on separates the two stamps: after the update only updatedAt may show the
    // new time, and the blank createdAt sent below must not wipe the stored one.
    clock.set("2025-03-02 10:30:00");
    got["name"] = " 华联超市（新店） ";
    got["category"] = "工程";
    got["createdAt"] = "";
    // The object read back still carries its id, which turns this save into an update. The page
    // can therefore edit what GetCustomer returned and send it back whole.
    auto updated = t.ok("SaveCustomer", json::array({got}));
    EXPECT_EQ(updated.dump(), fmt::format(R"({{"ok":true,"message":"客户已更新","id":{},"path":""}})", id));
    auto again = t.ok("GetCustomer", json::array({id}));
    EXPECT_EQ(again["name"], "华联超市（新店）");
    EXPECT_EQ(again["category"], "工程");
    EXPECT_EQ(again["createdAt"], "2025-03-01 09:00:00");
    EXPECT_EQ(again["updatedAt"], "2025-03-02 10:30:00");
    EXPECT_EQ(t.text("SELECT operator || '|' || content || '|' || result FROM logs WHERE action_type='修改'"),
              "boss|修改客户：华联超市（新店）|成功");

    // The last one is U+3000, the full-width space, so trimming has to know more than ASCII
    // blanks. A refused save leaves the counts below as they were: one customer, and two log rows
    // from the create and the update.
    for (const char* blank : {"", "   ", "\u3000"}) {
        auto r = t.ok("SaveCustomer", json::array({newCustomer(blank)}));
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["message"], "客户名称不能为空");
    }
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 1);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 2);

    auto missing = t.call("GetCustomer", json::array({999}));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "客户不存在");
}

TEST(Customers, TotalsComeFromOrdersAndPaymentsRoundedToCents) {
    TestApp t;
    t.signInAs("boss");
    const int64_t none = saveCustomer(t, newCustomer("无订单"));
    const int64_t tiny = saveCustomer(t, newCustomer("小额"));
    const int64_t over = saveCustomer(t, newCustomer("多付"));
    addOrder(t, 1, tiny, 10.006);
    addPayment(t, 1, 0.004);
    addOrder(t, 2, over, 100);
    addOrder(t, 3, over, 50.5);
    addPayment(t, 2, 120);
    addPayment(t, 3, 50.5);
    addPayment(t, 3, 0.75);
    addPayment(t, 99, 1000);  // an order that no longer exists counts for nobody

    std::map<int64_t, json> byId;
    // Keyed by id so the checks below do not depend on the listing's order.
    for (const auto& row : t.ok("ListCustomers", json::array({"", ""}))) byId[row["id"]] = row;
    struct Want {
        int64_t id;
        int64_t count;
        double quote, paid, due;
    };
    for (auto w : {Want{none, 0, 0, 0, 0}, Want{tiny, 1, 10.01, 0, 10.00}, Want{over, 2, 150.5, 171.25, -20.75}}) {
        const json& row = byId[w.id];
        EXPECT_EQ(row["orderCount"], w.count) << row.dump();
        EXPECT_DOUBLE_EQ(row["totalQuote"].get<double>(), w.quote) << row.dump();
        EXPECT_DOUBLE_EQ(row["totalPaid"].get<double>(), w.paid) << row.dump();
        EXPECT_DOUBLE_EQ(row["totalDue"].get<double>(), w.due) << row.dump();
    }
    // The row is flat: the customer's own keys, then the four computed ones.
    std::vector<std::string> keys;
    // The keys are collected in the order the row holds them, so a reordered field fails as well
    // as a missing one. No two customers here share a name, hence no namesakes key.
    for (auto it = byId[tiny].begin(); it != byId[tiny].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "contact", "phone", "address", "category", "creditLimit",
                                              "idCardPath", "remark", "createdAt", "updatedAt", "orderCount",
                                              "totalQuote", "totalPaid", "totalDue"}));
}

TEST(Customers, KeywordAndCategoryFilterNewestFirst) {
    TestApp t;
    t.signInAs("boss");
    EXPECT_EQ(t.ok("ListCustomers", json::array({"", ""})).dump(), "[]");
    saveCustomer(t, newCustomer("Zeta 广告", "工程", "李四", "13900001111"));
    saveCustomer(t, newCustomer("Alpha 装饰", "零售", "张三", "0755-1234"));
    // The trailing blank in the category is deliberate: it makes this category a different one
    // from 工程 in the cases below.
    saveCustomer(t, newCustomer("百分百", "工程 ", "王五", "186"));
    saveCustomer(t, newCustomer("长青物业", "长期合作", "", ""));

    using Names = std::vector<std::string>;
    // The reverse of the order they were saved in.
    const Names all{"长青物业", "百分百", "Alpha 装饰", "Zeta 广告"};
    struct Case {
        const char* keyword;
        const char* category;
        Names want;
    };
    // The keyword is trimmed, ignores ASCII case, is looked for in name, contact and phone, and
    // keeps its LIKE wildcards: % lists everyone and _eta finds Zeta. The category is compared
    // whole and untrimmed, with empty and 全部 both meaning no filter. Both conditions must hold:
    // the letter a occurs in Zeta and Alpha, but only Alpha is 零售.
    for (const auto& c : {Case{"", "", all},
                          Case{"", "全部", all},
                          Case{"%", "", all},
                          Case{"  alpha  ", "", {"Alpha 装饰"}},
                          Case{"ALPHA", "全部", {"Alpha 装饰"}},
                          Case{"张三", "", {"Alpha 装饰"}},
                          Case{"1111", "", {"Zeta 广告"}},
                          Case{"_eta", "", {"Zeta 广告"}},
                          Case{"", "工程", {"Zeta 广告"}},
                          Case{"", "工程 ", {"百分百"}},
                          Case{"a", "零售", {"Alpha 装饰"}},
                          Case{"无此客户", "", {}},
                          Case{"", "批发", {}}}) {
        EXPECT_EQ(listedNames(t, c.keyword, c.category), c.want) << "[" << c.keyword << "] [" << c.category << "]";
    }
}

// Namesakes are allowed: every listing counts, for each row, the other customers of exactly its
// name (a customer without any answers as before, without the key), and the forms find them by
// the exact name, wildcards being plain letters there.
TEST(Customers, NamesakesAreCountedOnEveryListingAndFoundByTheExactName) {
    TestApp t;
    t.signInAs("boss");
    const int64_t first = saveCustomer(t, newCustomer("星河餐饮", "", "王经理", "13800000001"));
    // Stored trimmed, so this becomes an exact namesake of the first in spite of the blanks.
    const int64_t second = saveCustomer(t, newCustomer("  星河餐饮 ", "", "李经理", "13900000002"));
    const int64_t branch = saveCustomer(t, newCustomer("星河餐饮二店"));
    // Read as a LIKE pattern this name would match 星河餐饮; its count of 0 below shows that namesakes
    // are compared by equality.
    const int64_t wild = saveCustomer(t, newCustomer("星_餐饮"));

    using Counts = std::map<int64_t, int64_t>;
    auto counts = [](const json& rows) {
        Counts out;
        for (const auto& r : rows) {
            // The key must be present exactly when the count is not zero, so a row that sends
            // namesakes as 0 fails here.
            EXPECT_EQ(r.contains("namesakes"), r.value("namesakes", 0) != 0) << r.dump();
            out[r["id"].get<int64_t>()] = r.value("namesakes", 0);
        }
        return out;
    };
    const json page = json::array({{{"keyword", ""}, {"category", ""}, {"offset", 0}, {"limit", 20}}});
    // Runs one expectation through the plain, paged and searched listings. The limit of 20 and the
    // keyword 星, which all four names contain, make each of them return the same customers, so one
    // map fits all three.
    auto everywhere = [&](const Counts& want) {
        EXPECT_EQ(counts(t.ok("ListCustomers", json::array({"", ""}))), want);
        EXPECT_EQ(counts(t.ok("PageCustomers", page)["rows"]), want);
        EXPECT_EQ(counts(t.ok("SearchCustomers", json::array({"星", 20}))), want);
    };
    // The count is of the others, not of the group: a pair gives 1 and 1, not 2 and 2.
    everywhere({{first, 1}, {second, 1}, {branch, 0}, {wild, 0}});
    // Renaming one of the pair away leaves the other alone.
    json renamed = newCustomer("星河餐饮三店");
    // Replacing the 0 with a stored id makes the save a rename of the second customer.
    renamed["id"] = second;
    saveCustomer(t, renamed);
    everywhere({{first, 0}, {second, 0}, {branch, 0}, {wild, 0}});

    saveCustomer(t, newCustomer("星河餐饮", "", "赵经理", "13700000003"));
    // The customers found share one name, so their phones tell them apart.
    auto found = [&](const std::string& name) {
        std::vector<std::string> phones;
        for (const auto& c : t.ok("FindCustomersByName", json::array({name}))) phones.push_back(c["phone"]);
        return phones;
    };
    using Phones = std::vector<std::string>;
    // The name asked for is trimmed, and the newest comes first. The customer with phone
    // 13900000002 was renamed above and must be gone from the answer.
    EXPECT_EQ(found(" 星河餐饮  "), (Phones{"13700000003", "13800000001"}));
    // One customer whose phone is empty, which is not the same as the empty list expected below
    // for no match.
    EXPECT_EQ(found("星_餐饮"), Phones{""});
    EXPECT_EQ(found("星%"), Phones{});
    EXPECT_EQ(found("星河"), Phones{});
    // A blank name finds nobody, rather than every customer.
    EXPECT_EQ(found("   "), Phones{});
    // A name of 201 letters is turned down with an error instead of being searched for; the
    // wording is left open.
    EXPECT_EQ(t.call("FindCustomersByName", json::array({std::string(201, 'a')})).error.empty(), false);

    t.ok("Logout");
    EXPECT_EQ(t.call("FindCustomersByName", json::array({"星河餐饮"})).error, "请先登录");
}

// ---- figures on a register large enough to be read in passes

// Each listed customer's id and four figures, printed to the last bit.
using Figures = std::vector<std::string>;

// Both sides of a comparison go through this one format. With 17 significant digits two different
// doubles never print alike, so comparing the strings is comparing the values exactly.
std::string figuresLine(int64_t id, int64_t count, double quote, double paid, double due) {
    return fmt::format("{} n={} quote={:.17g} paid={:.17g} due={:.17g}", id, count, quote, paid, due);
}

Figures listedFigures(TestApp& t, const std::string& keyword, const std::string& category) {
    Figures out;
    for (const auto& r : t.ok("ListCustomers", json::array({keyword, category}))) {
        out.push_back(figuresLine(r["id"], r["orderCount"], r["totalQuote"], r["totalPaid"], r["totalDue"]));
    }
    return out;
}

// The figures as the per-customer sub-selects over the whole statement give them.
Figures sqlFigures(TestApp& t, const std::string& trimmedKeyword, const std::string& category) {
    // A server adds a SUM's rows in any order unless told: there each SUM names the order SQLite's
    // indexes visit the rows in (quotes smallest first; payments order by order, smallest first).
    std::string sql =
        onServer() ? "SELECT c.id,"
                     " (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
                     " (SELECT COALESCE(SUM(o.quote_amount ORDER BY o.quote_amount),0) FROM orders o"
                     " WHERE o.customer_id = c.id),"
                     " (SELECT COALESCE(SUM(p.amount ORDER BY o.id, p.amount),0) FROM payments p JOIN orders o"
                     " ON p.order_id = o.id WHERE o.customer_id = c.id)"
                     " FROM customers c WHERE 1=1"
                   : "SELECT c.id,"
                     " (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
                     " (SELECT COALESCE(SUM(o.quote_amount),0) FROM orders o WHERE o.customer_id = c.id),"
                     " (SELECT COALESCE(SUM(p.amount),0) FROM payments p JOIN orders o ON p.order_id = o.id"
                     " WHERE o.customer_id = c.id)"
                     " FROM customers c WHERE 1=1";
    // The number ?1 is used three times but bound once. That leaves ?2 for the category when there
    // is a keyword and ?1 when there is none, which is why the binding below counts up with i
    // instead of using fixed positions.
    if (!trimmedKeyword.empty()) sql += " AND (c.name LIKE ?1 OR c.contact LIKE ?1 OR c.phone LIKE ?1)";
    if (!category.empty() && category != "全部") {
        sql += trimmedKeyword.empty() ? " AND c.category = ?1" : " AND c.category = ?2";
    }
    sql += " ORDER BY c.id DESC";
    // Locals are destroyed in reverse order, so the statement is gone before the lock on the
    // connection is given up.
    auto c = t->db()->lock();
    Stmt s = c.query(sql);
    int i = 1;
    // The keyword is bound as it comes, without trimming, so the caller passes the form the
    // listing is expected to have trimmed it to.
    if (!trimmedKeyword.empty()) s.bindOne(i++, "%" + trimmedKeyword + "%");
    if (!category.empty() && category != "全部") s.bindOne(i++, category);
    Figures out;
    while (s.step()) {
        const double quote = s.dbl(2), paid = s.dbl(3);
        // The due is rounded from the raw difference, not from the two rounded figures, the same
        // rule the totals test checks by hand.
        out.push_back(figuresLine(s.i64(0), s.i64(1), RoundMoney(quote), RoundMoney(paid), RoundMoney(quote - paid)));
    }
    // The loop also ends when a step fails; without this check a broken query would pass for a
    // short list.
    EXPECT_TRUE(s.ok()) << s.error();
    return out;
}

// Six hand-made customers with ids 1 to 6 cover one situation each, and 520 generated ones push a
// full listing over the size at which it is read in passes. The hand-made ids are the lowest, so a
// newest-first listing ends with them.
class CustomerFigures : public ::testing::Test {
protected:
    // Generated customer 1000+i owns orders 10000+i and 20521-i: customer 1001 has 10001 and
    // 20520, customer 1520 has 10520 and 20001. One id rises while the other falls, so reading
    // orders by id never meets a customer's two orders side by side. The fractions in the quotes
    // and payments make the sums sensitive to the order of adding.
    void SetUp() override {
        t.signInAs("boss");
        t.exec(R"(
            INSERT INTO customers(id, name, contact, phone, category, created_at, updated_at) VALUES
              (1, 'No Orders', '', '', '零售', '', ''),
              (2, 'Unpaid', '', '', '零售', '', ''),
              (3, 'Pay Multi', '赵六', '', '工程', '', ''),
              (4, 'Quote Order', '', '', '工程', '', ''),
              (5, 'Overpaid', '', '100%', '零售', '', ''),
              (6, 'Half Cent', '', '', '零售', '', '');
            INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount,
                               created_at, updated_at) VALUES
              (31, 'N31', '2025-03-01', 2, '门头', 12.5, '', ''),
              (32, 'N32', '2025-03-01', 2, '门头', 0.005, '', ''),
              (41, 'N41', '2025-03-01', 3, '门头', 20, '', ''),
              (42, 'N42', '2025-03-01', 3, '门头', 10, '', ''),
              (51, 'N51', '2025-03-01', 4, '门头', 74.831, '', ''),
              (52, 'N52', '2025-03-01', 4, '门头', 40.434, '', ''),
              (53, 'N53', '2025-03-01', 4, '门头', 15.44, '', ''),
              (61, 'N61', '2025-03-01', 5, '门头', 100, '', ''),
              (71, 'N71', '2025-03-01', 6, '门头', 10.006, '', ''),
              -- a key that equals no customer: a deleted one
              (81, 'N81', '2025-03-01', 99999, '门头', 5, '', '');
            INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES
              (41, 8.513, '2025-03-02', ''), (41, 1.077, '2025-03-02', ''),
              (42, 6.687, '2025-03-02', ''), (42, 0.908, '2025-03-02', ''),
              (61, 60, '2025-03-02', ''), (61, 70.25, '2025-03-02', ''),
              (71, 0.004, '2025-03-02', ''),
              (81, 1, '2025-03-02', ''),
              -- a key that equals no order: a deleted one
              (777777, 50, '2025-03-02', '');
        )");
        // Keys that equal no customer or order and that only SQLite's loose typing stores: text and
        // fractions (a server's integer column refuses the one and rounds the other).
        if (!onServer()) {
            // Each of these keys would turn into a real one if it were read as an integer: '3x'
            // and 3.5 into customer 3, '41x' and 41.5 into order 41. Customer 3 would then show 4
            // orders and a quote of 40 instead of 2 orders and 30.
            t.exec(R"(
                INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount,
                                   created_at, updated_at) VALUES
                  (82, 'N82', '2025-03-01', '3x', '门头', 5, '', ''),
                  (83, 'N83', '2025-03-01', 3.5, '门头', 5, '', '');
                INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES
                  (82, 2, '2025-03-02', ''), (83, 3, '2025-03-02', ''),
                  ('41x', 50, '2025-03-02', ''), (41.5, 50, '2025-03-02', '');
            )");
        }
        // Enough customers that a full listing reads all orders and payments at once, with each
        // customer's orders far apart in id order and an uneven number of payments per order.
        t.exec(R"(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520)
            INSERT INTO customers(id, name, category, created_at, updated_at)
              SELECT 1000 + i, printf('F%04d', i), '批量', '', '' FROM n;
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520)
            INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount,
                               created_at, updated_at)
              SELECT 10000 + i, 'F' || i, '2025-03-01', 1000 + i, '门头', (i % 97) * 1.013 + i * 0.001, '', '' FROM n
              UNION ALL
              SELECT 20521 - i, 'G' || i, '2025-03-01', 1000 + i, '灯箱', (i % 89) * 0.977 + 0.005, '', '' FROM n;
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1560)
            INSERT INTO payments(order_id, amount, pay_date, created_at)
              SELECT (CASE WHEN i % 2 = 0 THEN 10001 ELSE 20001 END) + (i * 7 + i / 5) % 520,
                     ((i * 37) % 101) * 0.0731 + 0.001 * (i % 7), '2025-03-02', '' FROM n;
        )");
    }

    TestApp t;
};

TEST_F(CustomerFigures, AgreeWithTheSubSelectsToTheLastBitOnEveryFilter) {
    // The keyword is what the listing receives, trimmed is what the reference query binds. They
    // differ only where the listing has to strip blanks, as in " 100% ", whose percent sign stays
    // a wildcard on both sides.
    struct Case {
        const char* keyword;
        const char* category;
        const char* trimmed;
    };
    // Lists of 500 customers or more are read in passes, shorter ones customer by customer.
    for (const auto& c : {Case{"", "", ""}, Case{"", "全部", ""}, Case{"%", "", "%"}, Case{"_", "全部", "_"},
                          Case{"", "批量", ""}, Case{"F0", "批量", "F0"}, Case{"", "零售", ""}, Case{"", "工程", ""},
                          Case{"  pay MULTI ", "", "pay MULTI"}, Case{" 100% ", "", "100%"}, Case{"赵六", "工程", "赵六"},
                          Case{"无此客户", "", "无此客户"}, Case{"", "批发", ""}}) {
        SCOPED_TRACE(fmt::format("[{}] [{}]", c.keyword, c.category));
        EXPECT_EQ(listedFigures(t, c.keyword, c.category), sqlFigures(t, c.trimmed, c.category));
    }
    // Guards the fixture itself: 6 + 520 customers are listed. With fewer than 500 the reading in
    // passes would no longer be tested, and the comparisons above would still succeed.
    EXPECT_GE(t.ok("ListCustomers", json::array({"", ""})).size(), 500u);
}

TEST_F(CustomerFigures, SumsAddTheRowsInTheOrderTheSubSelectsVisitThem) {
    // Quotes are added smallest first (74.831, 40.434, 15.44 in id order): 130.70499…, which
    // rounds to 130.70; in id order they make 130.705 and round to 130.71. Payments go order by
    // order in id order, each order's smallest first, into one total: 17.18499… rounds to 17.18,
    // where the order entered, per-order subtotals, all amounts by size, or the orders by quote
    // all give 17.185000…02 and 17.19.
    struct Want {
        const char* category;
        std::string line;
    };
    // Kept in descending id order, as the listing returns them, so that picking out one category
    // below leaves its rows in the expected order.
    const std::vector<Want> want = {
        {"零售", figuresLine(6, 1, 10.01, 0, 10.0)},  // due from the unrounded 10.006 - 0.004
        {"零售", figuresLine(5, 1, 100, 130.25, -30.25)},
        {"工程", figuresLine(4, 3, 130.7, 0, 130.7)},
        {"工程", figuresLine(3, 2, 30, 17.18, 12.82)},
        {"零售", figuresLine(2, 2, 12.51, 0, 12.51)},
        {"零售", figuresLine(1, 0, 0, 0, 0)},
    };
    for (const char* category : {"零售", "工程"}) {
        Figures expected;
        for (const auto& w : want) {
            // The conversion to std::string makes this compare the text; two const char pointers
            // would be compared by address.
            if (w.category == std::string(category)) expected.push_back(w.line);
        }
        EXPECT_EQ(listedFigures(t, "", category), expected) << category;
    }
    // Among all customers, read in passes, the same figures come out.
    Figures lowest;
    for (const auto& w : want) lowest.push_back(w.line);
    const Figures all = listedFigures(t, "", "");
    // Has to be an ASSERT: stepping back six places from the end of a shorter vector would be
    // undefined behaviour.
    ASSERT_GE(all.size(), want.size());
    EXPECT_EQ(Figures(all.end() - static_cast<std::ptrdiff_t>(want.size()), all.end()), lowest);
}

TEST_F(CustomerFigures, AFailingReadFailsTheListing) {
    // Renaming the table makes any statement that reads payments fail. The empty category covers
    // the reading in passes and 零售, with four customers, the reading one by one; neither may
    // answer with zeros in place of the error.
    t.exec("ALTER TABLE payments RENAME TO payments_gone");
    for (const char* category : {"", "零售"}) {
        auto r = t.call("ListCustomers", json::array({"", category}));
        EXPECT_FALSE(r.ok) << category;
        EXPECT_NE(r.error.find("payments"), std::string::npos) << r.error;
    }
}

TEST(Customers, DeletingIsRefusedWhileOrdersReferToTheCustomer) {
    TestApp t;
    t.signInAs("boss");
    const int64_t busy = saveCustomer(t, newCustomer("有订单"));
    const int64_t idle = saveCustomer(t, newCustomer("空客户"));
    addOrder(t, 1, busy, 10);
    addOrder(t, 2, busy, 20);
    addOrder(t, 3, busy, 30);
    // A settled order still blocks the delete, as the message below counts all 3.
    t.exec("UPDATE orders SET status='已结清' WHERE id=3");
    // Taken after the two saves, which log rows of their own, so the later comparison sees only
    // what the refused deletes add.
    const int64_t logsBefore = t.count("SELECT COUNT(1) FROM logs");

    EXPECT_EQ(t.ok("DeleteCustomer", json::array({busy})).dump(),
              R"({"ok":false,"message":"该客户已有 3 个订单，不能删除","id":0,"path":""})");
    EXPECT_EQ(t.ok("DeleteCustomer", json::array({12345})).dump(),
              R"({"ok":false,"message":"客户不存在","id":0,"path":""})");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 2);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logsBefore);

    // The id in the answer is 0 on success too, so a caller has to remember which customer it
    // asked to delete.
    EXPECT_EQ(t.ok("DeleteCustomer", json::array({idle})).dump(), R"({"ok":true,"message":"客户已删除","id":0,"path":""})");
    EXPECT_EQ(t.count(fmt::format("SELECT COUNT(1) FROM customers WHERE id={}", idle)), 0);
    // The log row names the customer although its record is already gone.
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='删除'"), "删除客户：空客户");
}

// ---- attachments

class CustomerAttachment : public ::testing::Test {
protected:
    void SetUp() override { t.signInAs("boss"); }
    fs::path attachments() const { return t.dataDir() / "attachments"; }
    // Sources are written under scans, apart from the attachments folder, so a file found there
    // can only be a copy. The relative name may include a folder, which is created on the way.
    fs::path source(const std::string& relative, const std::string& bytes) {
        fs::path p = t.dir().path() / "scans" / relative;
        writeFile(p, bytes);
        return p;
    }
    // The expected name without its extension: the clock's time with the colons taken out,
    // 14:22:33 becoming 142233, then this process's id. The time is written out here, so it has to
    // change together with the clock member below.
    std::string stem() const { return fmt::format("idcard_2025-03-01 142233_{}", static_cast<long>(::getpid())); }
    CallOutcome pick(const fs::path& p) {
        // The answer must be scripted before the call, since the dialog is answered while the
        // operation runs.
        t.shell().answerPath(p.string());
        return t.call("PickCustomerAttachment");
    }

    TestApp t;
    // Built after the app and before SetUp, so the sign-in already happens at the fixed time.
    FixedClock clock{"2025-03-01 14:22:33"};
};

// The copy gets a name of its own and keeps only the source's extension, in the case it was
// written: front.JPG ends in .JPG.
TEST_F(CustomerAttachment, ShowsTheOpenDialogAndCopiesUnderTheStampedName) {
    auto r = pick(source("front.JPG", "JPEG-BYTES"));
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path want = attachments() / (stem() + ".JPG");
    // The page is given the full path of the copy, not the path that was picked.
    EXPECT_EQ(r.value, want.string());
    EXPECT_EQ(readAll(want), "JPEG-BYTES");

    // An ASSERT, because the next line takes the first element; the same goes for the filters
    // below.
    ASSERT_EQ(t.shell().shown.size(), 1u);
    const DialogRequest& d = t.shell().shown[0];
    EXPECT_EQ(d.kind, DialogRequest::Kind::Open);
    EXPECT_EQ(d.title, "选择身份证附件");
    EXPECT_EQ(d.defaultName, "");
    EXPECT_EQ(d.defaultDirectory, "");
    ASSERT_EQ(d.filters.size(), 2u);
    EXPECT_EQ(d.filters[0].name, "图片文件");
    EXPECT_EQ(d.filters[0].patterns, (std::vector<std::string>{"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.webp"}));
    EXPECT_EQ(d.filters[1].name, "所有文件");
    EXPECT_EQ(d.filters[1].patterns, (std::vector<std::string>{"*.*"}));
    // Picking alone changes no customer and writes no log row.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
}

TEST_F(CustomerAttachment, TheExtensionComesFromTheFileNameAlone) {
    struct Case {
        const char* relative;
        const char* ext;
    };
    // Each pick lands in an empty folder so the collision counter stays out of the names.
    for (auto c : {Case{"scan", ""}, Case{"a.b.png", ".png"}, Case{"D:\\scans\\back.Webp", ".Webp"},
                   Case{"folder.v2/noext", ""}, Case{"odd.jp g", ""}, Case{"trailing.", ""},
                   Case{"long.abcdefghijklmnopq", ""}}) {
        auto r = pick(source(c.relative, "x"));
        ASSERT_TRUE(r.ok) << c.relative << ": " << r.error;
        EXPECT_EQ(r.value, (attachments() / (stem() + c.ext)).string()) << c.relative;
        fs::remove(r.value.get<std::string>());
    }
}

// The clock stands still and the process id is the same, so both png copies want one name; the
// second gets _2 ahead of the extension. The third has no extension, its full name is still free,
// and it takes no number: clashes are judged by the whole name, not counted per second.
TEST_F(CustomerAttachment, TwoPicksWithinOneSecondKeepBothCopies) {
    auto first = pick(source("one.png", "FIRST"));
    auto second = pick(source("two.png", "SECOND"));
    auto third = pick(source("three", "THIRD"));
    ASSERT_TRUE(first.ok && second.ok && third.ok);
    EXPECT_EQ(first.value, (attachments() / (stem() + ".png")).string());
    EXPECT_EQ(second.value, (attachments() / (stem() + "_2.png")).string());
    EXPECT_EQ(third.value, (attachments() / stem()).string());
    // Reading both back shows that the second copy did not overwrite the first.
    EXPECT_EQ(readAll(first.value.get<std::string>()), "FIRST");
    EXPECT_EQ(readAll(second.value.get<std::string>()), "SECOND");

    // One second later the stamp differs, so the plain name is free again and no counter appears.
    clock.set("2025-03-01 14:22:34");
    auto later = pick(source("four.png", "FOURTH"));
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(fs::path(later.value.get<std::string>()).filename().string(),
              fmt::format("idcard_2025-03-01 142234_{}.png", static_cast<long>(::getpid())));
}

// Cancelling is not an error: the call succeeds with an empty path. A dialog that fails does fail
// the call, and its text is passed on unchanged.
TEST_F(CustomerAttachment, CancelAndFailuresLeaveNoFileBehind) {
    t.shell().answerCancel();
    auto cancelled = t.call("PickCustomerAttachment");
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, "");

    t.shell().answerFail("对话框无法打开");
    auto failed = t.call("PickCustomerAttachment");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "对话框无法打开");

    // A file that does not exist, and a folder picked in place of a file.
    for (const fs::path& bad : {t.dir().path() / "no-such.jpg", t.dir().path()}) {
        auto r = pick(bad);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_FALSE(r.error.empty());
    }
    // A source whose reads fail after it opened: the copy stops part-way.
    auto unreadable = pick("/proc/self/mem");
    EXPECT_FALSE(unreadable.ok);
    EXPECT_TRUE(unreadable.error.starts_with("读取附件失败：")) << unreadable.error;

    // Checked once after all the attempts, so a partial copy left by any of them would show up
    // here, including the one that broke off while reading.
    EXPECT_EQ(filesIn(attachments()), std::vector<std::string>{});
}

}  // namespace
}  // namespace hv::test
