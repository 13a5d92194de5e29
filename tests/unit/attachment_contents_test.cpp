// Attachment contents on either engine: a proof, a site photo or an ID card is served by its
// address (on a server from the database, on a PC from the folder, whose live table stays empty),
// goes with its owner, and travels inside backups. Runs on the SQLite file and, in the server
// run, on a server database.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/attachment_files.h"
#include "backup_support.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Every byte value, behind a picture's signature: nothing may be cut at a NUL or re-encoded.
std::string pictureBytes(char tag) {
    std::string out = "\x89PNG\r\n\x1a\n";
    out += tag;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    return out;
}

std::optional<std::string> served(TestApp& t, const std::string& url) {
    auto r = t->ServeAttachment(url);
    if (!r) return std::nullopt;
    return r->data;
}

std::string nameOf(const std::string& url) { return attachmentNameOf(url).value_or("?"); }

int64_t kept(TestApp& t) { return t.count("SELECT COUNT(1) FROM attachment_files"); }

class AttachmentContents : public ::testing::Test {
protected:
    void SetUp() override {
        t.signInAs("boss");
        customer = t.ok("SaveCustomer", json::array({json{{"name", "华联超市"}}}))["id"].get<int64_t>();
        order = addOrder("门头");
    }
    int64_t addOrder(const std::string& project) {
        auto r = t.ok("SaveOrder", json::array({json{{"customerId", customer}, {"projectName", project}}}));
        EXPECT_EQ(r["ok"], true) << r.dump();
        return r["id"].get<int64_t>();
    }
    // Picks a picture of `bytes` for the order and answers its address.
    std::string upload(int64_t orderId, const std::string& bytes, const char* kind = "设计稿") {
        const fs::path src = t.dir().path() / ("pick" + std::to_string(++picks) + ".png");
        writeBytes(src, bytes);
        t.shell().answerPath(src.string());
        auto r = t.ok("PickOrderAttachment", json::array({orderId, kind}));
        EXPECT_EQ(r["ok"], true) << r.dump();
        return r.value("path", std::string());
    }
    // Picks an ID card of `bytes`, saves it on the customer and answers its path.
    std::string pickCard(const std::string& bytes) {
        const fs::path src = t.dir().path() / "身份证.jpg";
        writeBytes(src, bytes);
        t.shell().answerPath(src.string());
        const std::string path = t.ok("PickCustomerAttachment").get<std::string>();
        json c = t.ok("GetCustomer", json::array({customer}));
        c["idCardPath"] = path;
        EXPECT_EQ(t.ok("SaveCustomer", json::array({c}))["ok"], true);
        return path;
    }
    fs::path attachmentsOf(TestApp& app) const { return app.dataDir() / "attachments"; }

    TestApp t;
    int64_t customer = 0, order = 0;
    int picks = 0;
};

TEST_F(AttachmentContents, ServedByTheirAddressFromWhereThisEngineKeepsThem) {
    const std::string bytes = pictureBytes('a');
    const std::string url = upload(order, bytes);
    EXPECT_EQ(served(t, url), bytes);
    // A PC keeps the file in its folder and nothing in the table; a server the reverse.
    EXPECT_EQ(kept(t), onServer() ? 1 : 0);
    if (!onServer()) EXPECT_TRUE(fs::exists(attachmentsOf(t) / nameOf(url)));
    if (onServer())
        EXPECT_EQ(t.text("SELECT name FROM attachment_files"), nameOf(url));
}

TEST_F(AttachmentContents, AnAddressThatLeadsOutIsRefusedEvenWhenARowHasThatName) {
    const std::string url = upload(order, pictureBytes('a'));
    // Rows under names no address may reach, and a file beside the folder.
    t.exec("INSERT INTO attachment_files(name, content, created_at) VALUES ('../x.png', '', ''), "
           "('.hidden.png', '', ''), ('a/b.png', '', ''), ('x.db', '', '')");
    writeBytes(t.dataDir() / "x.png", pictureBytes('x'));
    for (const std::string& bad : {std::string("/attachments/..%2Fx.png"), std::string("/attachments/%2E%2E%2Fx.png"),
                                   std::string("/attachments/.hidden.png"), std::string("/attachments/a%2Fb.png"),
                                   std::string("/attachments/x.db"), std::string("/attachments/%zz.png"),
                                   std::string("/attachments/"), url + "%00.png", std::string("/assets/x.png")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(served(t, bad), std::nullopt);
    }
    EXPECT_TRUE(served(t, url + "?v=2").has_value());
}

TEST_F(AttachmentContents, GoWithTheirOwner) {
    const int64_t other = addOrder("灯箱");
    const std::string first = upload(order, pictureBytes('1')), second = upload(order, pictureBytes('2'), "现场照片");
    const std::string elsewhere = upload(other, pictureBytes('3'));
    const std::string card = pickCard(pictureBytes('4'));
    const std::string cardUrl = attachmentUrl(fs::path(card).filename().string());
    EXPECT_EQ(served(t, cardUrl), pictureBytes('4'));

    auto listed = t.ok("ListOrderAttachments", json::array({order}));
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(t.ok("DeleteOrderAttachment", json::array({listed[0]["id"]}))["ok"], true);
    EXPECT_EQ(served(t, first), std::nullopt);
    EXPECT_TRUE(served(t, second).has_value());

    ASSERT_EQ(t.ok("DeleteOrder", json::array({order}))["ok"], true);
    EXPECT_EQ(served(t, second), std::nullopt);
    EXPECT_EQ(served(t, elsewhere), pictureBytes('3'));

    ASSERT_EQ(t.ok("DeleteOrder", json::array({other}))["ok"], true);
    ASSERT_EQ(t.ok("DeleteCustomer", json::array({customer}))["ok"], true);
    EXPECT_EQ(served(t, elsewhere), std::nullopt);
    // The card's file stays in a PC's folder as it always did; a server keeps nothing of it.
    EXPECT_EQ(kept(t), 0);
}

TEST_F(AttachmentContents, ANameASavedRowHoldsIsNeverGivenToAnotherPick) {
    FixedClock clock("2025-03-01 14:22:33");
    const std::string card = pickCard(pictureBytes('1'));
    // Picked on another PC of the shop: this seat's folder has no such file.
    fs::remove(card);
    writeBytes(t.dir().path() / "second.jpg", pictureBytes('2'));
    t.shell().answerPath((t.dir().path() / "second.jpg").string());
    const std::string again = t.ok("PickCustomerAttachment").get<std::string>();
    const std::string first = fs::path(card).filename().string(), second = fs::path(again).filename().string();
    // A PC's folder decides alone (the name is free there again); a server keeps the saved card's.
    EXPECT_EQ(first == second, !onServer()) << first << " / " << second;
    if (onServer()) EXPECT_EQ(served(t, attachmentUrl(first)), pictureBytes('1'));
    EXPECT_EQ(readBytes(again), pictureBytes('2'));
}

// The rows a backup file carries in its table of contents, name → bytes.
std::map<std::string, std::string> carried(const fs::path& backup) {
    std::map<std::string, std::string> out;
    auto d = Database::Open(backup.string(), OpenOptions{.readOnly = true});
    EXPECT_TRUE(d.has_value());
    if (!d) return out;
    auto c = (*d)->lock();
    Stmt s = c.query("SELECT name, content FROM attachment_files");
    while (s.step()) out[s.text(0)] = s.blob(1);
    EXPECT_TRUE(s.ok()) << s.error();
    return out;
}

TEST_F(AttachmentContents, TravelInsideBackupsAndComeOutWhereTheEngineKeepsThem) {
    const std::string url = upload(order, pictureBytes('p'));
    const std::string card = pickCard(pictureBytes('c'));
    const std::string cardName = fs::path(card).filename().string();
    const fs::path backup = takeBackup(t);
    EXPECT_EQ(carried(backup), (std::map<std::string, std::string>{{nameOf(url), pictureBytes('p')},
                                                                    {cardName, pictureBytes('c')}}));

    TestApp u;
    u.signInAs("boss");
    // A PC never replaces a file its folder already holds under that name.
    if (!onServer()) {
        fs::create_directories(attachmentsOf(u));
        writeBytes(attachmentsOf(u) / cardName, "mine");
    }
    auto r = restoreFrom(u, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    u.signInAs("boss2");
    EXPECT_EQ(served(u, url), pictureBytes('p'));
    if (onServer()) {
        EXPECT_EQ(kept(u), 2);
        EXPECT_EQ(served(u, attachmentUrl(cardName)), pictureBytes('c'));
    } else {
        EXPECT_EQ(kept(u), 0);
        EXPECT_EQ(readBytes(attachmentsOf(u) / nameOf(url)), pictureBytes('p'));
        EXPECT_EQ(readBytes(attachmentsOf(u) / cardName), "mine");
    }
    // Backed up again from there, the contents travel on.
    EXPECT_EQ(carried(takeBackup(u, "again.db"))[nameOf(url)], pictureBytes('p'));
}

// The customer's ID card keeps the path of the PC it was picked at; restored on another PC (or
// on a server, or from one), it opens from where the restore put its contents. A path whose file
// came with no backup is still missing.
TEST_F(AttachmentContents, AnIdCardOpensWhereABackupFromAnotherPcWasRestored) {
    const std::string card = pickCard(pictureBytes('c'));
    const fs::path backup = takeBackup(t);
    fs::remove_all(attachmentsOf(t));  // that PC is another machine: its folder is not here

    TestApp u;
    u.signInAs("boss");
    auto r = restoreFrom(u, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    u.signInAs("boss2");
    ASSERT_EQ(u.ok("GetCustomer", json::array({customer}))["idCardPath"], card);

    auto opened = u.call("OpenPath", json::array({card}));
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_EQ(u.shell().opened.size(), 1u);
    EXPECT_EQ(fs::path(u.shell().opened[0]).parent_path(), attachmentsOf(u));
    EXPECT_EQ(readBytes(u.shell().opened[0]), pictureBytes('c'));

    const fs::path gone = fs::path(card).parent_path();
    for (const fs::path& missing : {gone / "身份证_other.jpg", gone / "..", gone / "."}) {
        auto refused = u.call("OpenPath", json::array({missing.string()}));
        EXPECT_FALSE(refused.ok) << missing;
        EXPECT_EQ(refused.error, "文件不存在") << missing;
    }
    EXPECT_EQ(u.shell().opened.size(), 1u);
}

TEST_F(AttachmentContents, ABackupFromBeforeTheContentsRestoresWithItsRows) {
    upload(order, pictureBytes('p'));
    const fs::path backup = takeBackup(t);
    {
        auto d = Database::Open(backup.string());
        ASSERT_TRUE(d.has_value());
        auto c = (*d)->lock();
        ASSERT_TRUE(c.execScript("DROP TABLE attachment_files; PRAGMA journal_mode=DELETE").has_value());
    }
    TestApp u;
    u.signInAs("boss");
    auto r = restoreFrom(u, backup);
    ASSERT_EQ(r["ok"], true) << r.dump();
    u.signInAs("boss2");
    EXPECT_EQ(u.ok("ListOrderAttachments", json::array({order})).size(), 1u);
    EXPECT_EQ(kept(u), 0);
}

}  // namespace
}  // namespace hv::test
