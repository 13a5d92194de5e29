// The installation schedule through the registry: the order's installation fields as saved and
// read back, the week's installations in date and time order with the installer filter and the
// customer's address for an order that names none, today's for the dashboard, refusals, the
// sheet read back with openpyxl, and a backup from before these fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_support.h"
#include "core/install_time.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Expected values are minutes from midnight, so 9:30 is 9 * 60 + 30 = 570. A bare period word
// stands for a fixed minute (早上 420, 上午 480, 下午 780), which lets it sort among clock times.
TEST(InstallTime, TextsOrderTheDay) {
    struct Case {
        const char* text;
        std::optional<int> minute;
    };
    // 下午 and 晚上 add twelve hours to a small hour, so 下午3点 is 3 + 12 = 15 and gives 900, while
    // 下午15:00 stays 900. 中午 does so for 1 but leaves 12 alone. 半 adds 30 minutes. Minutes after a
    // colon need two digits, which is why 9:5 gives nothing, and an hour of 25 or a minute of 60
    // is out of range.
    const Case cases[] = {
        {"上午", 8 * 60},
        {"14:00", 14 * 60},
        {"9:30", 9 * 60 + 30},
        {"14：00", 14 * 60},             // full-width colon
        {"１４:３０", 14 * 60 + 30},      // full-width digits
        {"下午3点", 15 * 60},
        {"下午3点半", 15 * 60 + 30},
        {"下午 3:15", 15 * 60 + 15},
        {"下午15:00", 15 * 60},           // already an afternoon hour
        {"中午1点", 13 * 60},
        {"中午12点", 12 * 60},
        {"晚上8点", 20 * 60},
        {"上午10点", 10 * 60},
        {"8点15分", 8 * 60 + 15},
        {"10时", 10 * 60},
        {"下午", 13 * 60},
        {"早上", 7 * 60},
        {"全天", 0},
        {"9:00-11:00", 9 * 60},           // a span reads its start
        {"14:00左右", 14 * 60},
        {"  14:00", 14 * 60},
        {"", std::nullopt},
        {"待定", std::nullopt},
        {"25:00", std::nullopt},
        {"14:60", std::nullopt},
        {"9:5", std::nullopt},
        {"123:00", std::nullopt},
        {"14", std::nullopt},             // a bare number is no time
        {"约14:00", std::nullopt},        // read from the beginning only
    };
    // The result is an optional because 0 is a real answer: 全天 gives minute 0, and 待定 gives no
    // value.
    for (const auto& c : cases) EXPECT_EQ(InstallTimeMinutes(c.text), c.minute) << c.text;
}

// Rows inserted by plain SQL bypass the registry, so they have to bring their own created_at and
// updated_at.
constexpr const char* kStamp = "2025-01-01 00:00:00";

// Gives each test a fixed clock, a signed-in admin and two customers with different addresses.
// Orders go to 甲商铺 unless a test names another customer.
class Installations : public ::testing::Test {
protected:
    // Wednesday 5 March 2025: its week runs from Monday 3 to Sunday 9 March.
    Installations() : clock("2025-03-05 10:00:00") {
        t.signInAs("boss", "admin");
        t.exec(std::string("INSERT INTO customers(name, contact, phone, address, created_at, updated_at) VALUES") +
               "('甲商铺','张三','13800000001','人民路 1 号','" + kStamp + "','" + kStamp + "')," +
               "('乙超市','李四','13800000002','解放路 8 号','" + kStamp + "','" + kStamp + "')");
        // The insert above returns no ids, so they are looked up by name; count simply reads the
        // one integer that the query yields.
        shop = t.count("SELECT id FROM customers WHERE name = '甲商铺'");
        market = t.count("SELECT id FROM customers WHERE name = '乙超市'");
    }

    // Fills in the customer and project only where the caller left them out. It passes back the
    // whole answer without checking its "ok", because the refusal tests need to read the message
    // of a save that was turned down.
    json saveOrder(json in) {
        if (!in.contains("customerId")) in["customerId"] = shop;
        if (!in.contains("projectName")) in["projectName"] = "门头";
        return t.ok("SaveOrder", json::array({in}));
    }
    // Saves an order with a date, time and installer and returns its id. The four named values are
    // written after extra is taken, so they win over the same keys in it; extra is for the other
    // fields, such as installAddress or customerId.
    int64_t scheduled(const std::string& no, const std::string& date, const std::string& time,
                      const std::string& installer, json extra = json::object()) {
        extra["orderNo"] = no;
        extra["installDate"] = date;
        extra["installTime"] = time;
        extra["installer"] = installer;
        json r = saveOrder(extra);
        EXPECT_EQ(r["ok"], true) << r.dump();
        return r["id"].get<int64_t>();
    }
    // Uses call and not ok, so a refused query can be examined through its ok and error members.
    // An empty installer means no filter.
    CallOutcome list(const std::string& from, const std::string& to, const std::string& installer = "") {
        return t.call("ListInstallations", json::array({{{"from", from}, {"to", to}, {"installer", installer}}}));
    }
    // Reduces rows to their order numbers in the order received, so one comparison checks both
    // which rows came and their sequence.
    std::vector<std::string> numbers(const json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["orderNo"]);
        return out;
    }

    // Declared before t, so the time is already fixed when the app is constructed and stays fixed
    // until the app is destroyed.
    FixedClock clock;
    TestApp t;
    int64_t shop = 0, market = 0;
};

TEST_F(Installations, OrderKeepsItsInstallationFieldsTrimmedAndOldAnswersStayTheSame) {
    int64_t plain = saveOrder({{"orderNo", "PLAIN"}})["id"];
    // GetOrder leaves out the key of an empty installation field, so the check is for a missing
    // key and not for an empty string.
    json plainRow = t.ok("GetOrder", json::array({plain}))["order"];
    for (const char* key : {"installDate", "installTime", "installAddress", "installNote"})
        EXPECT_FALSE(plainRow.contains(key)) << "an order without an installation answers as before: " << key;

    json r = saveOrder({{"orderNo", "SITE"},
                        {"installer", "老陈"},
                        {"installDate", " 2025-03-06 "},
                        {"installTime", " 下午 "},
                        {"installAddress", "  "},
                        {"installNote", " 带梯子 "}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    json o = t.ok("GetOrder", json::array({r["id"]}))["order"];
    EXPECT_EQ(o["installDate"], "2025-03-06");
    EXPECT_EQ(o["installTime"], "下午");
    EXPECT_FALSE(o.contains("installAddress")) << "a blank address is stored empty";
    // The note comes back with its blanks, unlike the date and the time, which lose theirs.
    EXPECT_EQ(o["installNote"], " 带梯子 ");
    // The answer omits an empty address, so only the column itself shows what was stored for the
    // two blanks.
    EXPECT_EQ(t.text("SELECT install_address FROM orders WHERE order_no = 'SITE'"), "");

    // Editing keeps what it is sent, so clearing the date takes the order off the schedule.
    json edit = o;
    // The edit starts from the order as read back, id included, so saving it changes SITE and does
    // not add an order.
    edit["installDate"] = "";
    edit["bom"] = json::array();
    ASSERT_EQ(t.ok("SaveOrder", json::array({edit}))["ok"], true);
    // The range is the week around 2025-03-06, the date the order had, so it would be listed here
    // if the old date had survived.
    EXPECT_TRUE(list("2025-03-03", "2025-03-09").value.empty());
}

TEST_F(Installations, BadInstallationFieldsAreRefusedAndWriteNothing) {
    struct Case {
        const char* key;
        std::string value;
        const char* message;
    };
    // A date needs both the exact shape and a real day: 2025 is no leap year, so 29 February
    // fails, and +025-03-05 fails although it has ten characters with dashes in the right places.
    // The refused time text has 21 characters and the two long texts have 201 and 501, each one
    // over its limit.
    const Case cases[] = {
        {"installDate", "2025-13-01", "安装日期格式应为 YYYY-MM-DD"},
        {"installDate", "2025-02-29", "安装日期格式应为 YYYY-MM-DD"},
        {"installDate", "2025/03/05", "安装日期格式应为 YYYY-MM-DD"},
        {"installDate", "2025-3-5", "安装日期格式应为 YYYY-MM-DD"},
        {"installDate", "+025-03-05", "安装日期格式应为 YYYY-MM-DD"},
        {"installDate", "明天", "安装日期格式应为 YYYY-MM-DD"},
        {"installTime", "上午上午上午上午上午上午上午上午上午上午上", "安装时间不超过 20 个字"},
        {"installAddress", std::string(201, 'a'), "安装地址不超过 200 个字"},
        {"installNote", std::string(501, 'n'), "安装备注不超过 500 个字"},
    };
    for (const auto& c : cases) {
        // Each case has one bad field in an otherwise acceptable order, so the message can be tied
        // to that field.
        json r = saveOrder({{"orderNo", "BAD"}, {c.key, c.value}});
        EXPECT_EQ(r["ok"], false) << c.key << "=" << c.value;
        EXPECT_EQ(r["message"], c.message) << c.key << "=" << c.value;
    }
    // Checked after the whole loop, so a single refused case that still stored its order or its
    // log row would show up.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM orders"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs WHERE action_type = '新增'"), 0);

    // The lengths themselves are allowed.
    json r = saveOrder({{"orderNo", "EDGE"},
                        {"installTime", "上午上午上午上午上午上午上午上午上午上午"},
                        {"installAddress", std::string(200, 'a')},
                        {"installNote", std::string(500, 'n')}});
    // The time here is 20 characters but 60 bytes in UTF-8, so its acceptance shows that the limit
    // counts characters and not bytes.
    EXPECT_EQ(r["ok"], true) << r.dump();
}

// Orders are saved out of sequence on purpose, so the expected lists cannot come from the order of
// saving. By minutes Monday runs 07:30 (450), 上午 (480), 9:30 (570), 14:00 (840), 下午3点 (900); then
// comes the text that gives no time, 待定, and last the empty time.
TEST_F(Installations, TheWeekComesInDateAndTimeOrder) {
    scheduled("MON-2PM", "2025-03-03", "14:00", "老陈");
    scheduled("MON-NONE", "2025-03-03", "", "老陈");
    scheduled("MON-AM", "2025-03-03", "上午", "小王");
    scheduled("MON-TBD", "2025-03-03", "待定", "老陈");
    scheduled("MON-930", "2025-03-03", "9:30", "小王");
    scheduled("MON-3PM", "2025-03-03", "下午3点", "小王");
    // Blanks around the installer here must not hide the order from the 老陈 filter, which expects
    // it first.
    scheduled("MON-EARLY", "2025-03-03", "07:30", " 老陈 ");
    scheduled("SUN", "2025-03-09", "08:00", "小王");
    // Has neither time nor installer, so it belongs in the unfiltered week but in no installer's
    // list.
    scheduled("WED", "2025-03-05", "", "");
    // This order and the next one lie one day outside either end of the week, so an end date off
    // by one would let one of them in.
    scheduled("SUN-BEFORE", "2025-03-02", "08:00", "老陈");
    scheduled("MON-AFTER", "2025-03-10", "08:00", "老陈");
    // Without a date it matches no range, even though its installer matches the filter.
    saveOrder({{"orderNo", "UNSCHEDULED"}, {"installer", "老陈"}});

    struct Case {
        const char* what;
        std::string from, to, installer;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"the week, Monday to Sunday, both ends in",
         "2025-03-03", "2025-03-09", "",
         {"MON-EARLY", "MON-AM", "MON-930", "MON-2PM", "MON-3PM", "MON-TBD", "MON-NONE", "WED", "SUN"}},
        {"one installer, named with blanks around", "2025-03-03", "2025-03-09", " 老陈 ",
         {"MON-EARLY", "MON-2PM", "MON-TBD", "MON-NONE"}},
        {"an installer nobody is", "2025-03-03", "2025-03-09", "老李", {}},
        {"one day", "2025-03-09", "2025-03-09", "", {"SUN"}},
        {"the week before ends on its Sunday", "2025-02-24", "2025-03-02", "", {"SUN-BEFORE"}},
        {"the week after starts on its Monday", "2025-03-10", "2025-03-16", "", {"MON-AFTER"}},
    };
    for (const auto& c : cases) {
        auto r = list(c.from, c.to, c.installer);
        // Stops on a refused query, since the value of a failed call is no list of rows to
        // compare.
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_EQ(numbers(r.value), c.want) << c.what;
    }
}

TEST_F(Installations, AnEmptyAddressIsTheCustomersCurrentOne) {
    // The times 09:00, 10:00 and 11:00 fix the sequence, so rows 0, 1 and 2 below are OWN, SHOP
    // and MARKET.
    scheduled("OWN", "2025-03-04", "09:00", "老陈", {{"installAddress", "工地：滨江路 99 号"}});
    scheduled("SHOP", "2025-03-04", "10:00", "老陈");
    scheduled("MARKET", "2025-03-04", "11:00", "老陈", {{"customerId", market}});

    auto rows = list("2025-03-04", "2025-03-04").value;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["address"], "工地：滨江路 99 号");
    // The flag tells the reader where the address came from: false for the order's own text, true
    // for one taken from the customer.
    EXPECT_EQ(rows[0]["addressFromCustomer"], false);
    EXPECT_EQ(rows[1]["address"], "人民路 1 号");
    EXPECT_EQ(rows[1]["addressFromCustomer"], true);
    EXPECT_EQ(rows[1]["customerName"], "甲商铺");
    EXPECT_EQ(rows[1]["contact"], "张三");
    EXPECT_EQ(rows[1]["phone"], "13800000001");
    EXPECT_EQ(rows[1]["projectName"], "门头");
    EXPECT_EQ(rows[1]["installer"], "老陈");
    EXPECT_EQ(rows[2]["address"], "解放路 8 号");

    // The customer moves: the schedule follows, the order that named its own site does not.
    json cust = t.ok("GetCustomer", json::array({shop}));
    cust["address"] = "新华路 20 号";
    ASSERT_EQ(t.ok("SaveCustomer", json::array({cust}))["ok"], true);
    rows = list("2025-03-04", "2025-03-04").value;
    EXPECT_EQ(rows[0]["address"], "工地：滨江路 99 号");
    // SHOP was not saved again, so the new address can only come from looking up the customer when
    // the list is made.
    EXPECT_EQ(rows[1]["address"], "新华路 20 号");

    // A customer row that is gone leaves the texts empty, the installation still listed.
    t.exec("DELETE FROM customers WHERE id = " + std::to_string(market));
    rows = list("2025-03-04", "2025-03-04").value;
    // The count must still be 3: a missing customer may empty the texts but must not drop the row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["customerName"], "");
    EXPECT_EQ(rows[2]["address"], "");
}

TEST_F(Installations, BadQueriesAreRefused) {
    struct Case {
        std::string from, to, message;
    };
    // Both ends are required and must be plain real dates, so a date with a time behind it is
    // refused too. The last case has valid dates in the wrong order; equal dates are allowed, as
    // the one-day query in the week test shows.
    const Case cases[] = {
        {"", "2025-03-09", "开始日期格式应为 YYYY-MM-DD"},
        {"2025-3-3", "2025-03-09", "开始日期格式应为 YYYY-MM-DD"},
        {"2025-03-03", "", "结束日期格式应为 YYYY-MM-DD"},
        {"2025-03-03", "2025-02-30", "结束日期格式应为 YYYY-MM-DD"},
        {"2025-03-03 08:00:00", "2025-03-09", "开始日期格式应为 YYYY-MM-DD"},
        {"2025-03-10", "2025-03-09", "开始日期不能晚于结束日期"},
    };
    for (const auto& c : cases) {
        auto r = list(c.from, c.to);
        EXPECT_FALSE(r.ok) << c.from << " .. " << c.to;
        EXPECT_EQ(r.error, c.message) << c.from << " .. " << c.to;
        // The same range is refused in two ways: ListInstallations fails the call and gives an
        // error, while ExportInstallations completes the call and answers ok false with the same
        // text as its message.
        json e = t.ok("ExportInstallations", json::array({{{"from", c.from}, {"to", c.to}}}));
        EXPECT_EQ(e["ok"], false);
        EXPECT_EQ(e["message"], c.message);
    }
    EXPECT_TRUE(t.shell().shown.empty()) << "a refused export shows no dialog";

    // From here on the arguments are valid, so the missing sign-in is the only reason left for a
    // refusal.
    t.signOut();
    for (const char* op : {"GetTodayInstallations", "ListInstallers"}) {
        auto r = t.call(op);
        EXPECT_FALSE(r.ok) << op;
        EXPECT_EQ(r.error, "请先登录") << op;
    }
    EXPECT_EQ(list("2025-03-03", "2025-03-09").error, "请先登录");
    json e = t.ok("ExportInstallations", json::array({{{"from", "2025-03-03"}, {"to", "2025-03-09"}}}));
    EXPECT_EQ(e["message"], "请先登录");
}

// Names are T plus the position in times. T3 (8:00) and T1 (上午) both count as 480, and T3 comes
// first although T1 was saved earlier. T5 (630), T4 (780) and T0 (960) follow. T6 (待定) and T2
// (empty) sort last and fall outside the five, yet they are in the count of 7.
TEST_F(Installations, TodayCountsAllAndNamesTheFirstFive) {
    const char* times[] = {"16:00", "上午", "", "8:00", "下午", "10:30", "待定"};
    int k = 0;
    for (const char* time : times) scheduled("T" + std::to_string(k++), "2025-03-05", time, "老陈");
    scheduled("TOMORROW", "2025-03-06", "08:00", "老陈");

    json day = t.ok("GetTodayInstallations");
    EXPECT_EQ(day["date"], "2025-03-05");
    EXPECT_EQ(day["count"], 7);
    EXPECT_EQ(numbers(day["installations"]), (std::vector<std::string>{"T3", "T1", "T5", "T4", "T0"}));

    // Moves to a day with no orders without restarting the app, so today has to be read from the
    // clock at each call. The list must then be an empty array and not null.
    clock.set("2025-03-07 08:00:00");
    day = t.ok("GetTodayInstallations");
    EXPECT_EQ(day["count"], 0);
    EXPECT_TRUE(day["installations"].is_array());
    EXPECT_TRUE(day["installations"].empty());
}

// 老陈 is stored with and without blanks and must be offered once, and an installer of blanks only
// is not a name. 小王 comes first although 老陈 was saved before him.
TEST_F(Installations, InstallersAreTheNamesOrdersUse) {
    scheduled("A", "2025-03-03", "", " 老陈 ");
    scheduled("B", "2025-03-03", "", "小王");
    saveOrder({{"orderNo", "C"}, {"installer", "老陈"}});
    saveOrder({{"orderNo", "D"}, {"installer", "   "}});
    EXPECT_EQ(t.ok("ListInstallers"), json({"小王", "老陈"}));
}

TEST_F(Installations, TheScheduleExportsAsOneSheetInScheduleOrder) {
    // Saved before EARLY but later in the day, so the sheet has to follow the schedule and not the
    // ids.
    scheduled("LATE", "2025-03-04", "15:00", "老陈");
    scheduled("EARLY", "2025-03-04", "上午", "小王", {{"installAddress", "滨江路 99 号"}, {"installNote", "带梯子"}});
    scheduled("OTHER-WEEK", "2025-03-11", "", "老陈");

    // The chosen path has no extension; the export adds .xlsx, and the answer and the log row both
    // give the completed path.
    const fs::path file = t.dir().path() / "week";
    t.shell().answerPath(file.string());
    json r = t.ok("ExportInstallations", json::array({{{"from", "2025-03-03"}, {"to", "2025-03-09"}}}));
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["path"], file.string() + ".xlsx");
    ASSERT_EQ(t.shell().shown.size(), 1u);
    // The suggested name holds the queried range and then the fixed clock, 2025-03-05 10:00:00,
    // written as 20250305_100000.
    EXPECT_EQ(t.shell().shown[0].defaultName, "安装排期_2025-03-03至2025-03-09_20250305_100000.xlsx");
    EXPECT_EQ(t.text("SELECT content FROM logs ORDER BY id DESC LIMIT 1"), "导出 Excel：" + file.string() + ".xlsx");

    json wb = readWorkbookDump(file.string() + ".xlsx");
    ASSERT_FALSE(wb.is_null());
    EXPECT_EQ(wb["sheets"], json({"安装排期"}));
    const json& cells = wb["sheet"]["安装排期"]["cells"];
    // Reads the ten columns A to J of one row. A cell missing from the dump becomes a null json,
    // so it keeps its place and cannot equal an expected text.
    auto row = [&](int r) {
        std::vector<json> out;
        for (char c = 'A'; c <= 'J'; ++c) {
            std::string name = std::string(1, c) + std::to_string(r);
            out.push_back(cells.contains(name) ? cells[name]["v"] : json());
        }
        return out;
    };
    EXPECT_EQ(row(1), (std::vector<json>{"安装日期", "时间", "安装人员", "客户", "联系人", "电话", "安装地址", "订单编号",
                                         "项目名称", "安装备注"}));
    EXPECT_EQ(row(2), (std::vector<json>{"2025-03-04", "上午", "小王", "甲商铺", "张三", "13800000001", "滨江路 99 号",
                                         "EARLY", "门头", "带梯子"}));
    EXPECT_EQ(row(3)[6], "人民路 1 号");
    EXPECT_EQ(row(3)[7], "LATE");
    // The heading and two orders make three rows, so the order of the following week was left out.
    EXPECT_EQ(wb["sheet"]["安装排期"]["maxRow"], 3);
}

// A backup taken before orders had installation fields restores, reads them empty and schedules.
TEST(InstallationsRestore, BackupWithoutTheInstallationColumnsRestores) {
    FixedClock clock("2025-03-05 10:00:00");
    TestApp t;
    t.signInAs("boss");
    t.exec(std::string("INSERT INTO customers(name, address, created_at, updated_at) VALUES('甲商铺','人民路 1 号','") +
           kStamp + "','" + kStamp + "')");
    // The customer above is the first row of a new database, so its id is 1.
    json saved = t.ok("SaveOrder", json::array({{{"customerId", 1}, {"projectName", "门头"}, {"orderNo", "OLD"}}}));
    ASSERT_EQ(saved["ok"], true);
    fs::path backup = takeBackup(t);
    {
        // The inner block closes this connection before the restore reads the file.
        auto d = Database::Open(backup.string());
        ASSERT_TRUE(d.has_value());
        auto c = (*d)->lock();
        // SQLite refuses to drop a column that an index uses, so the index has to go before the
        // columns.
        ASSERT_TRUE(c.exec("DROP INDEX IF EXISTS idx_orders_install").has_value());
        for (const char* col : {"install_date", "install_time", "install_address", "install_note"})
            ASSERT_TRUE(c.exec(std::string("ALTER TABLE orders DROP COLUMN ") + col).has_value()) << col;
        // Leaving write-ahead mode moves pending changes into the main file, so the backup is
        // complete as one file.
        ASSERT_TRUE(c.execScript("PRAGMA journal_mode=DELETE").has_value());
    }
    json r = restoreFrom(t, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    t.signInAs("boss2");
    json o = t.ok("GetOrder", json::array({saved["id"]}))["order"];
    EXPECT_EQ(o["orderNo"], "OLD");
    EXPECT_FALSE(o.contains("installDate"));
    // The order is back but has no date, so a week that will hold it later is still empty.
    EXPECT_TRUE(t.ok("ListInstallations", json::array({{{"from", "2025-03-03"}, {"to", "2025-03-09"}}})).empty());

    // Saving a date now shows that the restored database has the installation columns again and
    // can write to them.
    o["installDate"] = "2025-03-06";
    o["bom"] = json::array();
    ASSERT_EQ(t.ok("SaveOrder", json::array({o}))["ok"], true);
    json rows = t.ok("ListInstallations", json::array({{{"from", "2025-03-03"}, {"to", "2025-03-09"}}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["address"], "人民路 1 号");
}

}  // namespace
}  // namespace hv::test
