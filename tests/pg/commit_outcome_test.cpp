// A COMMIT whose answer is lost with the connection: the program learns on a new connection
// whether the transaction committed, and answers accordingly — saved (and there once), not saved
// (and absent), or, when the server cannot be asked, that the outcome is not known.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "bridge/registry.h"
#include "pg_support.h"
#include "store/clock.h"
#include "store/pg_engine.h"

namespace hv::pgtest {
namespace {

constexpr const char* kNotDone = "保存失败：与数据库服务器的连接已断开，本次操作未完成，请在服务器恢复后重试";

// The cluster a fault that stops the server acts on.
OwnCluster* gCluster = nullptr;

// Puts a socket whose other end is closed in place of the connection's: whatever the server
// answers is lost, and the server reads the end of the connection after what was sent.
void cutConnection(int socket) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    ASSERT_GE(::dup2(pair[0], socket), 0);
    ::close(pair[0]);
}

// Clears the hook however the test ends, so no later test's COMMIT is cut.
struct HookGuard {
    ~HookGuard() { pg::setAfterCommitSent(nullptr); }
};

enum class Fault {
    CutAfterCommitSent,    // the server gets the COMMIT; its answer never comes back
    ServerEndsAtCommit,    // the server ends the session while committing: the transaction aborts
    StuckAtCommit,         // the answer is lost while the server's process is still stuck in the
                           // COMMIT: the program ends that process, which aborts it
    CutAndServerGone,      // the answer is lost and the server is down when asked
};

struct Case {
    const char* name;
    Fault fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One kind of save whose COMMIT is cut.
struct Saved {
    const char* op;
    const char* table;
    const char* done;  // the answer of a save that went through
};

class CutCommit : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_FALSE(cluster_.conninfo().empty());
        gCluster = &cluster_;
        SetFixedClock(ParseDateTime("2025-06-01 09:00:00"));
        std::filesystem::create_directories(scratch_.path() + "/seat");
        const std::string dir = scratch_.path() + "/seat";
        app_ = std::make_unique<App>(AppConfig{[dir]() -> Result<std::string> { return dir; }, nullptr, cluster_.conninfo()});
        app_->startup();
        ASSERT_EQ(call("CreateAdmin", {"boss", "secret123", "老板"})["ok"], true);
        ASSERT_EQ(call("Login", {"boss", "secret123"})["ok"], true);
        ASSERT_EQ(call("SaveCustomer", {{{"name", "华联超市"}}})["ok"], true);
        json made = call("SaveOrder", {{{"customerId", 1}, {"projectName", "门头"}, {"bom", {line()}}}});
        ASSERT_EQ(made["ok"], true) << made.dump();
        orderId_ = made["id"].get<int64_t>();
    }
    void TearDown() override {
        pg::setAfterCommitSent(nullptr);
        (void)cluster_.resume();
        if (app_) app_->shutdown();
        gCluster = nullptr;
        SetFixedClock(std::nullopt);
    }
    static json line() { return {{"materialName", "铝板"}, {"qty", 2}, {"price", 50}}; }
    json call(const std::string& op, json args) {
        auto r = AppRegistry().call(*app_, op, std::move(args));
        return r.ok ? r.value : json{{"error", r.error}};
    }
    int64_t rows(const std::string& table) {
        auto db = openAgain(cluster_.conninfo());
        auto c = db->lock();
        auto n = c.queryInt("SELECT COUNT(*) FROM " + table);
        EXPECT_TRUE(n) << n.error();
        return n ? n->value_or(-1) : -1;
    }
    // Arms the fault for the next COMMIT of the program.
    void arm(Fault f, const std::string& table) {
        switch (f) {
            case Fault::CutAfterCommitSent:
                pg::setAfterCommitSent(cutConnection);
                break;
            case Fault::CutAndServerGone:
                pg::setAfterCommitSent([](int socket) {
                    cutConnection(socket);
                    EXPECT_TRUE(gCluster->halt());
                });
                break;
            case Fault::ServerEndsAtCommit:
                atCommit(table, "PERFORM pg_terminate_backend(pg_backend_pid());");
                break;
            case Fault::StuckAtCommit: {
                // The COMMIT waits for a lock this test holds until the end of the case.
                holder_ = openAgain(cluster_.conninfo());
                auto c = holder_->lock();
                ASSERT_TRUE(c.execScript("SELECT pg_advisory_lock(4242)"));
                atCommit(table, "PERFORM pg_advisory_lock(4242);");
                pg::setAfterCommitSent(cutConnection);
                break;
            }
        }
    }
    // A trigger deferred to the COMMIT of a transaction that inserted into `table` runs `body`.
    void atCommit(const std::string& table, const std::string& body) {
        auto db = openAgain(cluster_.conninfo());
        auto c = db->lock();
        ASSERT_TRUE(c.execScript("CREATE FUNCTION at_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
                                 " RETURN NULL; END $$; CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON " + table +
                                 " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION at_commit()"));
    }
    void disarm(Fault f, const std::string& table) {
        pg::setAfterCommitSent(nullptr);
        ASSERT_TRUE(cluster_.resume());
        holder_.reset();  // its lock goes with its connection
        if (f != Fault::ServerEndsAtCommit && f != Fault::StuckAtCommit) return;
        auto db = openAgain(cluster_.conninfo());
        auto c = db->lock();
        ASSERT_TRUE(c.execScript("DROP TRIGGER at_commit ON " + table + "; DROP FUNCTION at_commit()"));
    }

    OwnCluster cluster_;
    ScratchDir scratch_{"hvcut"};
    std::unique_ptr<App> app_;
    std::shared_ptr<Database> holder_;
    int64_t orderId_ = 0;
    HookGuard hook_;
};

TEST_P(CutCommit, ASaveIsAnsweredAsItEnded) {
    const Case& k = GetParam();
    const Saved kinds[] = {
        {"SavePayment", "payments", "收款已登记"},
        {"SaveOrder", "orders", "订单已保存"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.op);
        const json args = std::string(kind.op) == "SavePayment"
                              ? json::array({{{"orderId", orderId_}, {"amount", 30}}})
                              : json::array({{{"customerId", 1}, {"projectName", "灯箱"}, {"bom", {line()}}}});
        const int64_t before = rows(kind.table);
        arm(k.fault, kind.table);
        const json r = call(kind.op, args);
        disarm(k.fault, kind.table);
        switch (k.fault) {
            case Fault::CutAfterCommitSent:
                EXPECT_EQ(r["ok"], true) << r.dump();
                EXPECT_EQ(r["message"], kind.done);
                EXPECT_EQ(rows(kind.table), before + 1) << "a committed save is there once";
                break;
            case Fault::ServerEndsAtCommit:
            case Fault::StuckAtCommit:
                EXPECT_EQ(r["ok"], false) << r.dump();
                EXPECT_EQ(r["message"], kNotDone);
                EXPECT_EQ(rows(kind.table), before) << "an aborted save left a row";
                break;
            case Fault::CutAndServerGone: {
                EXPECT_EQ(r["ok"], false) << r.dump();
                const std::string m = r.value("message", "");
                EXPECT_TRUE(m.starts_with(pg::kOutcomeUnknown)) << m;
                EXPECT_NE(m.find("先刷新列表"), std::string::npos) << m;
                const int64_t after = rows(kind.table);
                EXPECT_TRUE(after == before || after == before + 1) << after;
                break;
            }
        }
        // The seat goes on: the next save works and is answered as saved.
        const json next = call(kind.op, args);
        EXPECT_EQ(next["ok"], true) << next.dump();
    }
    // The payments that went through settle the order as they add up.
    const json detail = call("GetOrder", {orderId_});
    double paid = 0;
    for (const auto& p : detail["payments"]) paid += p["amount"].get<double>();
    EXPECT_EQ(detail["payments"].size(), static_cast<size_t>(rows("payments")));
    EXPECT_EQ(detail["order"]["status"], paid >= 100 ? "已结清" : "部分回款") << detail.dump();
}

INSTANTIATE_TEST_SUITE_P(Faults, CutCommit,
                         ::testing::Values(Case{"CutAfterCommitSent", Fault::CutAfterCommitSent},
                                           Case{"ServerEndsAtCommit", Fault::ServerEndsAtCommit},
                                           Case{"StuckAtCommit", Fault::StuckAtCommit},
                                           Case{"CutAndServerGone", Fault::CutAndServerGone}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same on the store's own transaction, where nothing else runs after the COMMIT: a write
// that committed is reported committed; a transaction that wrote nothing has nothing to lose.
TEST(CutCommitStore, ATransactionThatWroteNothingIsNotDoneAndOneThatCommittedIsDone) {
    OwnCluster cluster;
    ASSERT_FALSE(cluster.conninfo().empty());
    auto db = openAgain(cluster.conninfo());
    {
        auto c = db->lock();
        ASSERT_TRUE(c.execScript("CREATE TABLE t (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, v TEXT)"));
    }
    HookGuard guard;
    pg::setAfterCommitSent(cutConnection);
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "writes" : "reads only");
        auto c = db->lock();
        Transaction tx(c);
        ASSERT_TRUE(tx.ok()) << tx.error();
        if (writes) ASSERT_TRUE(c.insert("INSERT INTO t (v) VALUES (?)", "x"));
        else ASSERT_TRUE(c.queryInt("SELECT COUNT(*) FROM t"));
        auto r = tx.commit();
        if (writes) {
            EXPECT_TRUE(r) << r.error();
            // The call goes on on the new connection.
            auto n = c.queryInt("SELECT COUNT(*) FROM t");
            ASSERT_TRUE(n) << n.error();
            EXPECT_EQ(n->value_or(0), 1);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "与数据库服务器的连接已断开，本次操作未完成，请在服务器恢复后重试");
        }
    }
}

// A single write outside a transaction commits by itself: when the server goes while it runs,
// it may have been saved, and is not called undone. A read, or a write inside a transaction not
// yet committed, is undone.
TEST(LostStatement, AWriteOnItsOwnIsUnknownAndEverythingElseNotDone) {
    constexpr const char* kNotDoneText = "与数据库服务器的连接已断开，本次操作未完成，请在服务器恢复后重试";
    auto db = openFresh();
    {
        auto c = db->lock();
        ASSERT_TRUE(c.execScript(
            "CREATE TABLE t (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, v TEXT); "
            "CREATE FUNCTION end_session() RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
            "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN 1; END $$; "
            "CREATE FUNCTION end_on_insert() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "PERFORM end_session(); RETURN NEW; END $$; "
            "CREATE TRIGGER end_on_insert BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION end_on_insert()"));
    }
    struct Case {
        const char* what;
        const char* sql;
        bool inTransaction;
        bool unknown;
    };
    const Case cases[] = {
        {"a write on its own", "INSERT INTO t (v) VALUES ('x')", false, true},
        {"a read", "SELECT end_session()", false, false},
        {"a write in a transaction", "INSERT INTO t (v) VALUES ('x')", true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = db->lock();
        std::optional<Transaction> tx;
        if (k.inTransaction) tx.emplace(c);
        auto r = c.exec(k.sql);
        ASSERT_FALSE(r);
        if (k.unknown) EXPECT_TRUE(r.error().starts_with(pg::kOutcomeUnknown)) << r.error();
        else EXPECT_EQ(r.error(), kNotDoneText);
        if (tx) {
            auto committed = tx->commit();
            ASSERT_FALSE(committed);
            EXPECT_EQ(committed.error(), kNotDoneText);
        }
    }
    auto c = db->lock();
    EXPECT_EQ(c.queryInt("SELECT COUNT(*) FROM t").value_or(std::nullopt).value_or(-1), 0);
}

}  // namespace
}  // namespace hv::pgtest
