// The customer register through the registry, as the page calls it: totals, filters, saving,
// deleting, and copying an ID-card attachment from a scripted open dialog.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "test_support.h"

namespace hv::test {
namespace {

json newCustomer(const std::string& name, const std::string& category = "", const std::string& contact = "",
                 const std::string& phone = "") {
    return {{"id", 0}, {"name", name}, {"category", category}, {"contact", contact}, {"phone", phone}};
}

int64_t saveCustomer(TestApp& t, json c) {
    auto r = t.ok("SaveCustomer", json::array({c}));
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return r["id"].get<int64_t>();
}

void addOrder(TestApp& t, int64_t id, int64_t customerId, double quote) {
    t.exec(fmt::format(
        "INSERT INTO orders(id, order_no, order_date, customer_id, project_name, quote_amount, created_at, updated_at)"
        " VALUES({0}, 'AD{0}', '2025-03-01', {1}, '门头', {2:.17g}, '2025-03-01 10:00:00', '2025-03-01 10:00:00')",
        id, customerId, quote));
}

void addPayment(TestApp& t, int64_t orderId, double amount) {
    t.exec(fmt::format(
        "INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES({}, {:.17g}, '2025-03-02', "
        "'2025-03-02 10:00:00')",
        orderId, amount));
}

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
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
        EXPECT_EQ(r.dump(), R"({"ok":false,"message":"请先登录","id":0,"path":""})") << op;
    }
    EXPECT_TRUE(t.shell().shown.empty());
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
}

TEST(Customers, SavingCreatesThenUpdatesWithTheirTextsAndLogRows) {
    TestApp t;
    t.signInAs("boss");
    FixedClock clock("2025-03-01 09:00:00");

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

    clock.set("2025-03-02 10:30:00");
    got["name"] = " 华联超市（新店） ";
    got["category"] = "工程";
    got["createdAt"] = "";
    auto updated = t.ok("SaveCustomer", json::array({got}));
    EXPECT_EQ(updated.dump(), fmt::format(R"({{"ok":true,"message":"客户已更新","id":{},"path":""}})", id));
    auto again = t.ok("GetCustomer", json::array({id}));
    EXPECT_EQ(again["name"], "华联超市（新店）");
    EXPECT_EQ(again["category"], "工程");
    EXPECT_EQ(again["createdAt"], "2025-03-01 09:00:00");
    EXPECT_EQ(again["updatedAt"], "2025-03-02 10:30:00");
    EXPECT_EQ(t.text("SELECT operator || '|' || content || '|' || result FROM logs WHERE action_type='修改'"),
              "boss|修改客户：华联超市（新店）|成功");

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
    saveCustomer(t, newCustomer("百分百", "工程 ", "王五", "186"));
    saveCustomer(t, newCustomer("长青物业", "长期合作", "", ""));

    using Names = std::vector<std::string>;
    const Names all{"长青物业", "百分百", "Alpha 装饰", "Zeta 广告"};
    struct Case {
        const char* keyword;
        const char* category;
        Names want;
    };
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

TEST(Customers, DeletingIsRefusedWhileOrdersReferToTheCustomer) {
    TestApp t;
    t.signInAs("boss");
    const int64_t busy = saveCustomer(t, newCustomer("有订单"));
    const int64_t idle = saveCustomer(t, newCustomer("空客户"));
    addOrder(t, 1, busy, 10);
    addOrder(t, 2, busy, 20);
    addOrder(t, 3, busy, 30);
    t.exec("UPDATE orders SET status='已结清' WHERE id=3");
    const int64_t logsBefore = t.count("SELECT COUNT(1) FROM logs");

    EXPECT_EQ(t.ok("DeleteCustomer", json::array({busy})).dump(),
              R"({"ok":false,"message":"该客户已有 3 个订单，不能删除","id":0,"path":""})");
    EXPECT_EQ(t.ok("DeleteCustomer", json::array({12345})).dump(),
              R"({"ok":false,"message":"客户不存在","id":0,"path":""})");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM customers"), 2);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), logsBefore);

    EXPECT_EQ(t.ok("DeleteCustomer", json::array({idle})).dump(), R"({"ok":true,"message":"客户已删除","id":0,"path":""})");
    EXPECT_EQ(t.count(fmt::format("SELECT COUNT(1) FROM customers WHERE id={}", idle)), 0);
    EXPECT_EQ(t.text("SELECT content FROM logs WHERE action_type='删除'"), "删除客户：空客户");
}

// ---- attachments

class CustomerAttachment : public ::testing::Test {
protected:
    void SetUp() override { t.signInAs("boss"); }
    fs::path attachments() const { return t.dataDir() / "attachments"; }
    fs::path source(const std::string& relative, const std::string& bytes) {
        fs::path p = t.dir().path() / "scans" / relative;
        writeFile(p, bytes);
        return p;
    }
    std::string stem() const { return fmt::format("idcard_2025-03-01 142233_{}", static_cast<long>(::getpid())); }
    CallOutcome pick(const fs::path& p) {
        t.shell().answerPath(p.string());
        return t.call("PickCustomerAttachment");
    }

    TestApp t;
    FixedClock clock{"2025-03-01 14:22:33"};
};

TEST_F(CustomerAttachment, ShowsTheOpenDialogAndCopiesUnderTheStampedName) {
    auto r = pick(source("front.JPG", "JPEG-BYTES"));
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path want = attachments() / (stem() + ".JPG");
    EXPECT_EQ(r.value, want.string());
    EXPECT_EQ(readAll(want), "JPEG-BYTES");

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

TEST_F(CustomerAttachment, TwoPicksWithinOneSecondKeepBothCopies) {
    auto first = pick(source("one.png", "FIRST"));
    auto second = pick(source("two.png", "SECOND"));
    auto third = pick(source("three", "THIRD"));
    ASSERT_TRUE(first.ok && second.ok && third.ok);
    EXPECT_EQ(first.value, (attachments() / (stem() + ".png")).string());
    EXPECT_EQ(second.value, (attachments() / (stem() + "_2.png")).string());
    EXPECT_EQ(third.value, (attachments() / stem()).string());
    EXPECT_EQ(readAll(first.value.get<std::string>()), "FIRST");
    EXPECT_EQ(readAll(second.value.get<std::string>()), "SECOND");

    clock.set("2025-03-01 14:22:34");
    auto later = pick(source("four.png", "FOURTH"));
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(fs::path(later.value.get<std::string>()).filename().string(),
              fmt::format("idcard_2025-03-01 142234_{}.png", static_cast<long>(::getpid())));
}

TEST_F(CustomerAttachment, CancelAndFailuresLeaveNoFileBehind) {
    t.shell().answerCancel();
    auto cancelled = t.call("PickCustomerAttachment");
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, "");

    t.shell().answerFail("对话框无法打开");
    auto failed = t.call("PickCustomerAttachment");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "对话框无法打开");

    for (const fs::path& bad : {t.dir().path() / "no-such.jpg", t.dir().path()}) {
        auto r = pick(bad);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_FALSE(r.error.empty());
    }
    // A source whose reads fail after it opened: the copy stops part-way.
    auto unreadable = pick("/proc/self/mem");
    EXPECT_FALSE(unreadable.ok);
    EXPECT_TRUE(unreadable.error.starts_with("读取附件失败：")) << unreadable.error;

    EXPECT_EQ(filesIn(attachments()), std::vector<std::string>{});
}

}  // namespace
}  // namespace hv::test
