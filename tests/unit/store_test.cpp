/*
 * Checks the store from opening its file to reading settings, then the clock, money and text
 * helpers. A Store gets its folder from a callback and has to pass Init before its database can be
 * used; some tests drive it directly on a temporary folder, others through a running application.
 * The database lock may not be taken twice on one thread, so helpers either lock for themselves or
 * receive a connection their caller has already locked.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/money.h"
#include "core/text.h"
#include "store/store.h"
#include "test_support.h"

namespace hv::test {
namespace {

// Locks the database itself, so the caller must not hold a connection. SQLite's internal objects,
// such as sqlite_sequence, are filtered out to leave the schema's own.
std::vector<std::string> names(TestApp& t, const std::string& type) {
    auto c = t->db()->lock();
    Stmt s = c.query("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name", type);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
}

// Works on the caller's locked connection, as a second lock on the same thread would stop the
// program. The rows come in column order with the name in field 1, so the result shows where a
// column was added as well as that it exists.
std::vector<std::string> columns(Conn& c, const std::string& table) {
    Stmt s = c.query("PRAGMA table_info(" + table + ")");
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(1));
    return out;
}

TEST(Store, FreshDatabaseHasEverySchemaObjectAndTheDefaults) {
    TestApp t;
    // ensureReady answers with an error text when start-up failed, so an empty result means the
    // database is usable.
    EXPECT_FALSE(t->ensureReady());
    EXPECT_EQ(names(t, "table"),
              (std::vector<std::string>{"attachment_files", "customers", "employees", "expenses", "incomes", "logs", "materials",
                                        "order_attachments", "order_bom", "order_proofs", "order_stages", "orders",
                                        "payments", "salaries", "settings", "users"}));
    // Unlike the table list above, which must match exactly, this only requires the named indexes
    // to be among those found.
    auto idx = names(t, "index");
    for (const char* want : {"idx_orders_customer", "idx_orders_date", "idx_payments_order", "idx_bom_order",
                             "idx_logs_time", "idx_expenses_date"})
        EXPECT_NE(std::find(idx.begin(), idx.end(), want), idx.end()) << want;
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM settings"), 2);
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key='reminder_days'"), "7");
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key='log_retention_months'"), "3");
    EXPECT_EQ(t.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(t.count("PRAGMA foreign_keys"), 1);
    EXPECT_TRUE(fs::exists(t.dataDir() / "halvora.db"));
    EXPECT_EQ(t->GetDataPath(), t.dataDir().string());
}

TEST(Store, LegacyFileGainsExactlyTheMissingColumnsAndKeepsItsRows) {
    TempDir dir;
    fs::path data = dir.path() / "data";
    // The inner block ends before the Store is made, so the old connection's lock and handle are
    // released before the same file is opened again.
    fs::create_directories(data);
    {
        auto legacy = Database::Open((data / "halvora.db").string());
        ASSERT_TRUE(legacy.has_value());
        auto c = (*legacy)->lock();
        ASSERT_TRUE(c.execScript(R"(
            CREATE TABLE materials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
              category TEXT NOT NULL DEFAULT '钢材', spec TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT '',
              purchase_price REAL NOT NULL DEFAULT 0, history_price REAL NOT NULL DEFAULT 0,
              stock REAL NOT NULL DEFAULT 0, remark TEXT NOT NULL DEFAULT '',
              created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE order_bom (id INTEGER PRIMARY KEY AUTOINCREMENT, order_id INTEGER NOT NULL,
              material_id INTEGER NOT NULL DEFAULT 0, material_name TEXT NOT NULL DEFAULT '',
              spec TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT '', qty REAL NOT NULL DEFAULT 0,
              price REAL NOT NULL DEFAULT 0, amount REAL NOT NULL DEFAULT 0);
            INSERT INTO materials(name, created_at, updated_at) VALUES('角钢', '2024-01-01 00:00:00', '2024-01-01 00:00:00');
            INSERT INTO order_bom(order_id, material_name, qty, price, amount) VALUES(7, '角钢', 2, 10.5, 21);)")
                        .has_value());
    }
    Store store([d = data.string()]() -> Result<std::string> { return d; });
    ASSERT_TRUE(store.Init().has_value());
    auto c = store.db()->lock();
    // Added columns follow the old ones: materials keeps its first 11 and gains 8, from
    // material_name to min_area, and order_bom keeps 9 and gains 9. The order of the expected list
    // therefore matters.
    EXPECT_EQ(columns(c, "materials"),
              (std::vector<std::string>{"id", "name", "category", "spec", "unit", "purchase_price", "history_price",
                                        "stock", "remark", "created_at", "updated_at", "material_name",
                                        "pricing_mode", "price", "price2", "price3", "cost_price", "min_charge",
                                        "min_area"}));
    EXPECT_EQ(columns(c, "order_bom"),
              (std::vector<std::string>{"id", "order_id", "material_id", "material_name", "spec", "unit", "qty",
                                        "price", "amount", "raw_material", "bom_date", "width", "height", "pieces",
                                        "pricing_mode", "cost_price", "min_charge", "min_area"}));
    // In SQL, joining NULL to a text gives NULL, so "角钢|" also proves that the added column holds
    // an empty text in the old row. In the next check the amount inserted as 21 reads "21.0"
    // because its column is REAL.
    EXPECT_EQ(c.queryText("SELECT name || '|' || material_name FROM materials")->value_or("?"), "角钢|");
    EXPECT_EQ(c.queryText("SELECT material_name || '|' || raw_material || '|' || bom_date || '|' || amount FROM order_bom")
                  ->value_or("?"),
              "角钢|||21.0");
}

TEST(Store, SecondStartChangesNothing) {
    TempDir dir;
    std::string d = (dir.path() / "data").string();
    fs::create_directories(d);
    // Takes and releases the lock on each call, so it can be used on either store. COALESCE is
    // needed because SQLite keeps no SQL text for the indexes it creates on its own, and a NULL
    // would blank the whole line.
    auto schemaOf = [](Store& s) {
        auto c = s.db()->lock();
        Stmt st = c.query("SELECT type || ':' || name || ':' || COALESCE(sql,'') FROM sqlite_master ORDER BY name");
        std::string all;
        while (st.step()) all += st.text(0) + "\n";
        return all;
    };
    std::string first;
    {
        Store s([d]() -> Result<std::string> { return d; });
        ASSERT_TRUE(s.Init().has_value());
        // A value other than the default 7 shows whether the second Init overwrites what was
        // saved; 14 has to survive it.
        ASSERT_TRUE(s.SetSetting("reminder_days", "14").has_value());
        first = schemaOf(s);
        s.close();
    }
    Store again([d]() -> Result<std::string> { return d; });
    ASSERT_TRUE(again.Init().has_value());
    EXPECT_EQ(schemaOf(again), first);
    EXPECT_EQ(again.GetSettingInt("reminder_days", 7), 14);
    // The fallback "x" differs from the seeded "3", so a missing row could not pass unnoticed.
    EXPECT_EQ(again.GetSetting("log_retention_months", "x"), "3");
}

TEST(Store, SettingsReadersFallBackToTheirDefaults) {
    TestApp t;
    struct Case {
        const char* stored;  // nullptr: no row
        long long want;
    };
    // The whole text must be one number: a single sign is allowed, but blanks, doubled signs or a
    // lone "+" give the default, as does a value of twenty digits that does not fit in 64 bits. -3
    // is returned as it stands, since the 0-90 bounds are applied when saving and not when
    // reading.
    for (Case c : {Case{"12", 12}, Case{"-3", -3}, Case{"abc", 7}, Case{"", 7}, Case{" 5", 7}, Case{"5 ", 7},
                   Case{"+5", 5}, Case{"+-5", 7}, Case{"+", 7}, Case{"--5", 7},
                   Case{"99999999999999999999", 7}, Case{nullptr, 7}}) {
        // Removing the row first lets the nullptr case run without one and makes the other cases
        // start from the same state.
        t.exec("DELETE FROM settings WHERE key='reminder_days'");
        if (c.stored) {
            ASSERT_TRUE(t->store().SetSetting("reminder_days", c.stored).has_value());
        }
        EXPECT_EQ(t->GetReminderDays(), c.want) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(t->GetSettings().reminderDays, c.want);
    }
    t.exec("DELETE FROM settings WHERE key='log_retention_months'");
    EXPECT_EQ(t->GetSettings().logRetentionMonths, 3);
}

// The callback fails, so Init never gets a folder to open. Readers then give the caller's default,
// while a write reports an error instead of being dropped silently.
TEST(Store, ClosedStoreAnswersDefaults) {
    Store s([]() -> Result<std::string> { return Err("no folder"); });
    EXPECT_FALSE(s.Init().has_value());
    EXPECT_EQ(s.GetSettingInt("reminder_days", 7), 7);
    EXPECT_FALSE(s.SetSetting("reminder_days", "1").has_value());
}

TEST(DataDir, BesideTheExecutableWhenWritableElseTheConfigFolder) {
    TempDir dir;
    fs::path exeDir = dir.path() / "bin";
    fs::create_directories(exeDir);
    auto beside = resolveDataDir(exeDir.string());
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(*beside, (exeDir / "data").string());
    EXPECT_TRUE(fs::is_directory(exeDir / "data"));
    // The folder is tried out by writing to it, and no probe file may stay behind.
    EXPECT_FALSE(fs::exists(exeDir / "data" / ".write_test"));

    // A "folder" that is really a file cannot hold data/: the user's configuration folder takes over.
    fs::path notADir = dir.path() / "file";
    std::ofstream(notADir) << "x";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable; afterwards `old` only tells whether it was set at all.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str(), 1);
    auto fallback = resolveDataDir(notADir.string());
    // The environment is restored before the next ASSERT, which returns from the test on failure
    // and would otherwise leave the changed variable to later tests.
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(*fallback, (dir.path() / "cfg" / "Halvora").string());
    EXPECT_TRUE(fs::is_directory(*fallback));
}

TEST(Startup, UnopenableDatabaseIsRememberedAndTheFolderStillAnswers) {
    TempDir dir;
    fs::path data = dir.path() / "data";
    fs::create_directories(data / "halvora.db");  // a folder where the file should be
    App app(AppConfig{[d = data.string()]() -> Result<std::string> { return d; }, nullptr});
    // startup reports nothing here itself; the failure is kept and handed out by ensureReady. The
    // data path and the default settings must still be answered without a database.
    app.startup();
    auto denied = app.ensureReady();
    ASSERT_TRUE(denied.has_value());
    EXPECT_TRUE(denied->starts_with("数据库初始化失败：")) << *denied;
    EXPECT_EQ(app.GetDataPath(), data.string());
    EXPECT_EQ(app.GetSettings().reminderDays, 7);
}

// Single-digit parts are padded with zeros, so comparing these texts as strings also orders them
// by time. The fixed clock is lifted again when `clock` goes out of scope.
TEST(Clock, TextsHaveFixedWidths) {
    FixedClock clock("2025-03-07 09:05:03");
    EXPECT_EQ(Now(), "2025-03-07 09:05:03");
    EXPECT_EQ(Today(), "2025-03-07");
    EXPECT_EQ(ThisMonth(), "2025-03");
    EXPECT_EQ(FileStamp(), "20250307_090503");
}

TEST(Clock, ParsingAndNormalising) {
    // Parsing refuses what normalising would carry over: a day the month lacks, a one-digit month,
    // and hour 24.
    EXPECT_FALSE(ParseDateTime("2025-02-30"));
    EXPECT_FALSE(ParseDateTime("2025-1-01"));
    EXPECT_FALSE(ParseDateTime("2025-01-01 24:00:00"));
    EXPECT_TRUE(ParseDateTime("2024-02-29 23:59:59"));
    struct Case {
        LocalTime in;
        const char* want;
    };
    // Overflow is carried into the next unit: 31 February 2025 is three days past the 28th and
    // becomes 3 March, but in leap year 2024 only two past the 29th, so 2 March. Month 0 is
    // December of the year before; from there -12 is December 2023 and -13 is November 2023.
    for (auto c : {Case{{2025, 2, 31, 10, 0, 0}, "2025-03-03 10:00:00"}, Case{{2024, 2, 31, 10, 0, 0}, "2024-03-02 10:00:00"},
                   Case{{2025, 0, 15, 0, 0, 0}, "2024-12-15 00:00:00"}, Case{{2025, -13, 1, 0, 0, 0}, "2023-11-01 00:00:00"}})
        EXPECT_EQ(FormatDateTime(NormaliseLocal(c.in)), c.want);
    // The result is the second date minus the first, so it turns negative when the dates run
    // backwards, and an empty date gives no result rather than 0.
    EXPECT_EQ(DaysBetween("2025-12-30", "2026-01-02"), 3);
    EXPECT_EQ(DaysBetween("2025-03-05", "2025-03-04"), -1);
    EXPECT_FALSE(DaysBetween("", "2025-03-04"));
}

TEST(Money, RoundsHalvesAwayFromZero) {
    struct Case {
        double in, want;
    };
    // 10.125 is exact in binary and so a true tie: rounding halves to even would give 10.12, where
    // 10.13 is wanted. Negative amounts mirror positive ones.
    for (auto c : {Case{10.125, 10.13}, Case{-10.125, -10.13}, Case{12.345, 12.35}, Case{0.004, 0}, Case{0.005, 0.01},
                   Case{-0.005, -0.01}, Case{99.99 + 0.01, 100}})
        EXPECT_DOUBLE_EQ(RoundMoney(c.in), c.want) << c.in;
}

// Trimming has to compare whole characters, because a no-break space is C2 A0 and other letters
// end in A0 too. The literal before "boss" is split since a hex escape would otherwise swallow the
// "b" as another digit.
TEST(Text, TrimAndLengths) {
    EXPECT_EQ(Trim("  张三\t\n"), "张三");
    EXPECT_EQ(Trim("\xE3\x80\x80名\xE3\x80\x80"), "名");
    EXPECT_EQ(Trim("   "), "");
    // No-break, narrow no-break and typographic spaces are white space too; a character that
    // merely ends in the same byte as one is not.
    EXPECT_EQ(Trim("\xC2\xA0" "boss" "\xE2\x80\xAF\xE2\x80\x83"), "boss");
    EXPECT_EQ(Trim("\xE3\x80\x80"), "");
    EXPECT_EQ(Trim("\xC4\xA0x\xC4\xA0"), "\xC4\xA0x\xC4\xA0");  // U+0120, not a blank
    EXPECT_EQ(Trim("a\xE2\x80\x8B"), "a\xE2\x80\x8B");          // zero-width space is no white space
    // Characters are counted, not bytes: these six take 18 bytes in UTF-8.
    EXPECT_EQ(Utf8Length("六个汉字密码"), 6u);
    EXPECT_TRUE(IsValidUtf8("中文"));
    // The bytes FF and FE occur nowhere in valid UTF-8.
    EXPECT_FALSE(IsValidUtf8("\xff\xfe"));
}

}  // namespace
}  // namespace hv::test
