// Backup and restore across the engines: a server's backup is the file a single PC writes, a
// file restores onto a server through the same checks as onto a PC, and a firm moves from a PC
// to the server and back without a change in what its screens show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/attachment_files.h"
#include "app/restore_candidate.h"
#include "pg_support.h"
#include "seat.h"
#include "store/clock.h"

namespace hv::pgtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRestored = "数据已恢复，请重新登录";

void at(const char* now) { SetFixedClock(ParseDateTime(now)); }

class BackupAcrossEngines : public ::testing::Test {
protected:
    void SetUp() override { at("2025-06-01 09:00:00"); }
    void TearDown() override { SetFixedClock(std::nullopt); }
    // A new data folder for one seat.
    std::string folder(const std::string& name) {
        const std::string d = scratch_.path() + "/" + name;
        fs::create_directories(d);
        return d;
    }
    std::string file(const std::string& name) const { return scratch_.path() + "/" + name; }
    ScratchDir scratch_{"hvbak"};
};

// A day's writes, the newer fields among them: price levels, priced-by-area lines with their
// sizes, stages, installations, payment kinds, and an order deleted at the end of the ids.
void aDay(Seat& s) {
    ASSERT_EQ(s.call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
    ASSERT_EQ(s.call("Login", {"boss", "secret123"})["ok"], true);
    for (json in : {json{{"name", "华联超市"}, {"priceLevel", 2}, {"creditLimit", 5000.555}, {"phone", "13800000000"}},
                    json{{"name", "abc 门头"}, {"category", "工程"}, {"contact", "Li"}}})
        ASSERT_EQ(s.call("SaveCustomer", {in})["ok"], true);
    ASSERT_EQ(s.call("SaveMaterial", {{{"name", "亚克力板"}, {"pricingMode", "按面积"}, {"price", 120.5},
                                       {"price2", 110.25}, {"price3", 99.99}, {"costPrice", 60.125},
                                       {"minArea", 0.5}, {"minCharge", 30}, {"unit", "平方米"}}})["ok"],
              true);
    json line = {{"materialId", 1}, {"materialName", "亚克力板"}, {"pricingMode", "按面积"}, {"width", 1.2},
                 {"height", 0.8}, {"pieces", 2}, {"qty", 1.92}, {"price", 110.25}, {"costPrice", 60.125}};
    ASSERT_EQ(s.call("SaveOrder", {{{"customerId", 1}, {"projectName", "门头招牌"}, {"dueDate", "2025-06-05"},
                                    {"installDate", "2025-06-03"}, {"installTime", "09:00"},
                                    {"installAddress", "人民路1号"}, {"installNote", "带梯子"}, {"bom", {line}}}})["ok"],
              true);
    ASSERT_EQ(s.call("SaveOrder", {{{"customerId", 2}, {"projectName", "灯箱"}}})["ok"], true);
    at("2025-06-01 10:00:00");
    ASSERT_EQ(s.call("SetOrderStage", {1, "制作", "开工"})["ok"], true);
    ASSERT_EQ(s.call("SavePayment", {{{"orderId", 1}, {"amount", 50.005}, {"kind", "定金"}}})["ok"], true);
    ASSERT_EQ(s.call("DeleteOrder", {2})["ok"], true);
}

// What the screens show of the data (the log up to `before`: a restore and the sign-ins after it
// add rows of their own).
json screens(Seat& s, const std::string& before = "2025-06-02") {
    // Read on one day, whenever the data was written: the dashboard counts from today.
    at("2025-06-03 12:00:00");
    json out;
    out["order1"] = s.call("GetOrder", {1});
    out["orders"] = s.call("ListOrders", {{{"keyword", ""}, {"status", ""}}});
    out["pageOrders"] = s.call("PageOrders", {{{"offset", 0}, {"limit", 50}, {"withTotals", true}}});
    out["customers"] = s.call("ListCustomers", {"", ""});
    out["customer1"] = s.call("GetCustomer", {1});
    out["materials"] = s.call("ListMaterials", {"", ""});
    out["payments"] = s.call("ListPayments", {"", "2025-06"});
    out["receivables"] = s.call("ListReceivables", {{{"keyword", ""}, {"status", ""}}});
    out["dashboard"] = s.call("GetDashboard", json::array());
    out["finance"] = s.call("GetFinanceOverview", {"2025-06"});
    out["board"] = s.call("GetProductionBoard", {json::object()});
    out["stages"] = s.call("GetOrderStages", {1});
    out["installations"] = s.call("ListInstallations", {{{"from", "2025-06-01"}, {"to", "2025-06-30"}}});
    out["costing"] = s.call("GetOrderCosting", {1});
    out["aging"] = s.call("GetAgingReport", {{{"asOf", "2025-06-30"}}});
    json logs = json::array();
    for (const auto& row : s.call("ListLogs", {{{"limit", 200}}}))
        if (row.value("createdAt", std::string()) < before) logs.push_back(row);
    out["logs"] = logs;
    return out;
}

void expectSame(const json& want, const json& got, const std::string& where) {
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(it.value().dump(1), got[it.key()].dump(1)) << where << ": " << it.key();
}

// The writes right after a restore: new ids must follow the restored ones, never reuse them.
json nextWrites(Seat& s) {
    json out;
    out["customer"] = s.call("SaveCustomer", {{{"name", "新客户"}}});
    out["order"] = s.call("SaveOrder", {{{"customerId", 1}, {"projectName", "新单"}}});
    out["payment"] = s.call("SavePayment", {{{"orderId", 1}, {"amount", 10}}});
    out["material"] = s.call("SaveMaterial", {{{"name", "铝板"}}});
    return out;
}

json signIn(Seat& s) { return s.call("Login", {"boss", "secret123"}); }

TEST_F(BackupAcrossEngines, AFirmMovesToTheServerAndBackWithTheSameAnswers) {
    Seat pc(folder("pc"), "");
    aDay(pc);
    const json want = screens(pc);
    for (auto it = want.begin(); it != want.end(); ++it)
        ASSERT_FALSE(it.value().is_object() && it.value().contains("error")) << it.key() << it.value().dump();
    ASSERT_EQ(want["order1"]["order"]["stage"], "制作");
    ASSERT_EQ(want["payments"][0]["kind"], "定金");
    const std::string toServer = file("pc.db"), back = file("server.db");
    ASSERT_TRUE(pc.app().writeBackup(toServer)) << "backup of the PC";

    at("2025-06-02 08:00:00");
    Seat server(folder("server"), freshDatabase());
    auto r = server.app().restoreFromFile(toServer);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, kRestored);
    ASSERT_EQ(signIn(server)["ok"], true);
    expectSame(want, screens(server), "on the server");
    EXPECT_EQ(server.call("ListLogs", {{{"limit", 200}}})[0]["actionType"], "登录");

    ASSERT_TRUE(server.app().writeBackup(back)) << "backup of the server";
    // The same file as a PC writes: a plain SQLite file that a PC restores.
    Seat pcAgain(folder("pc-again"), "");
    r = pcAgain.app().restoreFromFile(back);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(signIn(pcAgain)["ok"], true);
    expectSame(want, screens(pcAgain), "back on a PC");

    // New rows after either restore take the ids a PC restoring the first file gives: past the
    // highest, and past the order deleted at the end.
    Seat pcRestored(folder("pc-restored"), "");
    ASSERT_TRUE(pcRestored.app().restoreFromFile(toServer).ok);
    ASSERT_EQ(signIn(pcRestored)["ok"], true);
    const json next = nextWrites(pcRestored);
    EXPECT_EQ(next["order"]["id"], 3) << next.dump();
    EXPECT_EQ(nextWrites(server).dump(1), next.dump(1));
    EXPECT_EQ(nextWrites(pcAgain).dump(1), next.dump(1));
}

// Backups made by earlier versions, each lacking what a later version added.
struct Older {
    const char* name;
    const char* lacks;  // statements run on a current backup to make it as that version wrote it
};
const Older kOlder[] = {
    {"before attachment contents", "DROP TABLE attachment_files"},
    {"before payment kinds", "DROP INDEX idx_payments_deposit; ALTER TABLE payments DROP COLUMN kind"},
    {"before stages and installations",
     "DROP INDEX idx_orders_stage_due; DROP INDEX idx_orders_stage_designer; DROP INDEX idx_orders_stage_installer; "
     "DROP INDEX idx_orders_stage_keyword; DROP INDEX idx_orders_install; ALTER TABLE orders DROP COLUMN stage; ALTER TABLE orders DROP COLUMN "
     "install_date; ALTER TABLE orders DROP COLUMN install_time; ALTER TABLE orders DROP COLUMN install_address; "
     "ALTER TABLE orders DROP COLUMN install_note; DROP TABLE order_stages; DROP TABLE order_attachments; "
     "DROP TABLE order_proofs"},
    {"before sign-trade pricing",
     "ALTER TABLE customers DROP COLUMN price_level; ALTER TABLE materials DROP COLUMN pricing_mode; "
     "ALTER TABLE materials DROP COLUMN price; ALTER TABLE order_bom DROP COLUMN width; "
     "ALTER TABLE order_bom DROP COLUMN pieces; ALTER TABLE order_bom DROP COLUMN min_area"},
};

void runOn(const std::string& path, const std::string& sql) {
    auto d = Database::Open(path);
    ASSERT_TRUE(d.has_value()) << d.error();
    auto c = (*d)->lock();
    ASSERT_TRUE(c.execScript(sql).has_value()) << sql;
    ASSERT_TRUE(c.execScript("PRAGMA journal_mode=DELETE").has_value());
}

TEST_F(BackupAcrossEngines, AnOlderBackupRestoresOntoTheServerWithTheDefaults) {
    std::string current = file("current.db");
    {
        Seat pc(folder("pc"), "");
        aDay(pc);
        ASSERT_TRUE(pc.app().writeBackup(current));
    }
    int n = 0;
    for (const Older& o : kOlder) {
        SCOPED_TRACE(o.name);
        const std::string older = file("older" + std::to_string(++n) + ".db");
        fs::copy_file(current, older);
        runOn(older, o.lacks);
        Seat pc(folder("pc" + std::to_string(n)), ""), server(folder("server" + std::to_string(n)), freshDatabase());
        for (Seat* s : {&pc, &server}) {
            auto r = s->app().restoreFromFile(older);
            ASSERT_TRUE(r.ok) << r.message;
            ASSERT_EQ(signIn(*s)["ok"], true);
        }
        const json want = screens(pc);
        expectSame(want, screens(server), o.name);
        EXPECT_EQ(nextWrites(server).dump(1), nextWrites(pc).dump(1));
    }
    // What the defaults read as, on the server.
    const std::string older = file("older-all.db");
    fs::copy_file(current, older);
    for (const Older& o : kOlder) runOn(older, o.lacks);
    Seat server(folder("server-all"), freshDatabase());
    ASSERT_TRUE(server.app().restoreFromFile(older).ok);
    ASSERT_EQ(signIn(server)["ok"], true);
    json order = server.call("GetOrder", {1});
    EXPECT_FALSE(order["order"].contains("stage")) << order.dump();
    EXPECT_EQ(order["payments"][0]["kind"], "其他");
    // Rows from before the pricing fields answer as they always did: without those keys.
    json customer = server.call("GetCustomer", {1}), material = server.call("ListMaterials", {"", ""})[0];
    EXPECT_EQ(customer["name"], "华联超市");
    EXPECT_FALSE(customer.contains("priceLevel")) << customer.dump();
    EXPECT_EQ(material["name"], "亚克力板");
    EXPECT_FALSE(material.contains("pricingMode")) << material.dump();
}

// Files a restore must refuse, on a PC and on the server alike.
struct Refused {
    const char* name;
    const char* doctor;  // statements run on a good backup; "" for bytes that are not a database
    const char* says;    // the start of the refusal
};
const Refused kRefused[] = {
    {"not a database", "", kNotABackup},
    {"a foreign database", "DROP TABLE users; CREATE TABLE notes(x)", kNotABackup},
    {"no administrator", "UPDATE users SET role = 'user'", kNoAdministrator},
    {"a view in place of a table", "DROP TABLE customers; CREATE VIEW customers AS SELECT * FROM materials",
     kNotABackup},
    {"duplicate accounts",
     "CREATE TABLE u2 AS SELECT * FROM users; INSERT INTO u2 SELECT * FROM users; DROP TABLE users; "
     "ALTER TABLE u2 RENAME TO users",
     "所选备份的数据表 users 中有重复或无效的数据，不能恢复："},
    {"an id missing",
     "CREATE TABLE c2 AS SELECT * FROM customers; UPDATE c2 SET id = NULL; DROP TABLE customers; "
     "ALTER TABLE c2 RENAME TO customers",
     "所选备份的数据表 customers 中有缺少编号的记录，不能恢复"},
};

TEST_F(BackupAcrossEngines, ARefusedFileLeavesTheServerAsItWas) {
    const std::string good = file("good.db");
    {
        Seat other(folder("other"), "");
        aDay(other);
        ASSERT_EQ(other.call("SaveCustomer", {{{"name", "别家客户"}}})["ok"], true);
        ASSERT_TRUE(other.app().writeBackup(good));
    }
    Seat pc(folder("pc"), ""), server(folder("server"), freshDatabase());
    for (Seat* s : {&pc, &server}) aDay(*s);
    const json before = screens(server, "9999");
    int n = 0;
    for (const Refused& f : kRefused) {
        SCOPED_TRACE(f.name);
        const std::string bad = file("bad" + std::to_string(++n) + ".db");
        if (*f.doctor) {
            fs::copy_file(good, bad);
            runOn(bad, f.doctor);
        } else {
            std::ofstream(bad) << "不是数据库，只是一些文字。" << std::string(200, 'x');
        }
        auto onPc = pc.app().restoreFromFile(bad);
        auto onServer = server.app().restoreFromFile(bad);
        EXPECT_FALSE(onPc.ok);
        EXPECT_FALSE(onServer.ok);
        EXPECT_EQ(onServer.message, onPc.message);
        EXPECT_TRUE(onServer.message.starts_with(f.says)) << onServer.message;
        expectSame(before, screens(server, "9999"), f.name);
    }
}

TEST_F(BackupAcrossEngines, ARestoreOnTheServerCanBeUndone) {
    const std::string small = file("small.db");
    {
        Seat other(folder("other"), "");
        ASSERT_EQ(other.call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
        ASSERT_EQ(signIn(other)["ok"], true);
        ASSERT_EQ(other.call("SaveCustomer", {{{"name", "别家客户"}}})["ok"], true);
        ASSERT_TRUE(other.app().writeBackup(small));
    }
    Seat server(folder("server"), freshDatabase());
    aDay(server);
    const json before = screens(server);
    at("2025-06-02 08:00:00");
    ASSERT_TRUE(server.app().restoreFromFile(small).ok);
    ASSERT_EQ(signIn(server)["ok"], true);
    EXPECT_EQ(server.call("ListCustomers", {"", ""})[0]["name"], "别家客户");
    EXPECT_EQ(server.call("ListCustomers", {"", ""}).size(), 1u);
    auto undone = server.call("UndoLastRestore", json::array());
    ASSERT_EQ(undone["ok"], true) << undone.dump();
    ASSERT_EQ(signIn(server)["ok"], true);
    expectSame(before, screens(server), "after the undo");
}

}  // namespace
}  // namespace hv::pgtest

namespace hv::pgtest {
namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string picture(char tag) {
    std::string out = "\x89PNG\r\n\x1a\n";
    out += tag;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    return out;
}

int64_t keptRows(Seat& s) {
    auto c = s.app().db()->lock();
    return c.queryInt("SELECT COUNT(1) FROM attachment_files")->value_or(-1);
}

TEST_F(BackupAcrossEngines, AttachmentsMoveWithTheFirmAndEverySeatOpensThem) {
    PickingShell pcShell, shellA, shellB, backShell;
    const std::string pcDir = folder("pc");
    Seat pc(pcDir, "", &pcShell);
    aDay(pc);
    pcShell.next = file("效果图.png");
    std::ofstream(pcShell.next, std::ios::binary) << picture('p');
    json picked = pc.call("PickOrderAttachment", {1, "设计稿"});
    ASSERT_EQ(picked["ok"], true) << picked.dump();
    const std::string url = picked["path"];
    pcShell.next = file("身份证.jpg");
    std::ofstream(pcShell.next, std::ios::binary) << picture('c');
    const std::string card = pc.call("PickCustomerAttachment", json::array());
    json customer = pc.call("GetCustomer", {1});
    customer["idCardPath"] = card;
    ASSERT_EQ(pc.call("SaveCustomer", {customer})["ok"], true);
    const std::string toServer = file("pc.db");
    ASSERT_TRUE(pc.app().writeBackup(toServer));

    // Onto the server: two seats, each with a folder of its own, open what the PC had.
    const std::string where = freshDatabase();
    const std::string dirA = folder("seat-a"), dirB = folder("seat-b");
    Seat a(dirA, where, &shellA), b(dirB, where, &shellB);
    ASSERT_TRUE(a.app().restoreFromFile(toServer).ok);
    ASSERT_EQ(signIn(a)["ok"], true);
    ASSERT_EQ(signIn(b)["ok"], true);
    EXPECT_EQ(keptRows(a), 2);
    auto onB = b.app().ServeAttachment(url);
    ASSERT_TRUE(onB) << onB.error();
    EXPECT_EQ(onB->data, picture('p'));
    EXPECT_EQ(onB->mime, "image/png");
    // The card's path names the PC's folder: another PC has no such file.
    fs::remove(card);
    ASSERT_EQ(b.call("OpenPath", {card}), nullptr);
    const std::string cardName = fs::path(card).filename().string();
    EXPECT_EQ(shellB.opened, (fs::path(dirB) / "attachments" / cardName).string());
    EXPECT_EQ(bytesOf(shellB.opened), picture('c'));

    // A photo picked on one seat opens on the other; deleted on the other, it is gone for both.
    shellA.next = file("现场.png");
    std::ofstream(shellA.next, std::ios::binary) << picture('s');
    json photo = a.call("PickOrderAttachment", {1, "现场照片"});
    ASSERT_EQ(photo["ok"], true) << photo.dump();
    const std::string photoUrl = photo["path"];
    auto photoOnB = b.app().ServeAttachment(photoUrl);
    ASSERT_TRUE(photoOnB) << photoOnB.error();
    EXPECT_EQ(photoOnB->data, picture('s'));
    const std::string back = file("server.db");
    ASSERT_TRUE(a.app().writeBackup(back));
    json listed = b.call("ListOrderAttachments", {1});
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(b.call("DeleteOrderAttachment", {listed[1]["id"]})["ok"], true);
    EXPECT_FALSE(a.app().ServeAttachment(photoUrl));
    EXPECT_TRUE(a.app().ServeAttachment(url));

    // Back on a PC: the files come out into its folder, and its table stays empty.
    const std::string backDir = folder("pc-again");
    Seat pcAgain(backDir, "", &backShell);
    ASSERT_TRUE(pcAgain.app().restoreFromFile(back).ok);
    EXPECT_EQ(keptRows(pcAgain), 0);
    for (const auto& [address, bytes] : {std::pair{url, picture('p')}, std::pair{photoUrl, picture('s')}}) {
        const fs::path there = fs::path(backDir) / "attachments" / attachmentNameOf(address).value_or("?");
        EXPECT_EQ(bytesOf(there.string()), bytes) << address;
        auto served = pcAgain.app().ServeAttachment(address);
        ASSERT_TRUE(served) << served.error();
        EXPECT_EQ(served->data, bytes);
    }
    EXPECT_EQ(bytesOf((fs::path(backDir) / "attachments" / cardName).string()), picture('c'));
}

}  // namespace
}  // namespace hv::pgtest
