// The orders and finance calls on both engines: the same large database on a SQLite file and on
// a PostgreSQL server over loopback TCP (a throwaway cluster this section starts and removes,
// scripts/pg-test-cluster), each call through the registry as the page makes it, measured
// interleaved (SQLite, server, SQLite, …). Columns: the two medians with their spread, the ratio
// server / SQLite, and whether both answered the same text.
//
// HV_BENCH_ONLY=TEXT measures only the calls whose names contain TEXT; HV_BENCH_KEEP_SERVER=1
// leaves the server running afterwards (its folder and connection string are printed) to look at
// its plans with psql.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "bridge/registry.h"
#include "large_db.h"
#include "store/clock.h"

namespace {

using namespace hv;
using namespace hv::bench;

namespace fs = std::filesystem;

std::string runCommand(const std::string& cmd) {
    std::string out;
    char buf[512];
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (::pclose(p) != 0) return {};
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The throwaway server, listening on a loopback port.
class Cluster {
public:
    Cluster() {
        char tmpl[] = "/tmp/hvpg-bench.XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir_ = tmpl;
        // A port of our own, away from a machine cluster's 5432.
        const int port = 25000 + static_cast<int>(::getpid() % 5000);
        conninfo_ = runCommand(fmt::format("{}/scripts/pg-test-cluster start {} {}", HV_SOURCE_DIR, dir_, port));
    }
    ~Cluster() {
        if (dir_.empty()) return;
        if (std::getenv("HV_BENCH_KEEP_SERVER")) {
            std::printf("the server keeps running: %s (stop it with scripts/pg-test-cluster stop %s)\n",
                        conninfo_.c_str(), dir_.c_str());
            return;
        }
        (void)runCommand(fmt::format("{}/scripts/pg-test-cluster stop {}", HV_SOURCE_DIR, dir_));
    }
    const std::string& conninfo() const { return conninfo_; }

private:
    std::string dir_, conninfo_;
};

// A value in COPY's text form: NULL is \N; backslash, tab, newline and CR are escaped. A real is
// written as its shortest round-trip text, so the server holds the very same double.
void appendCopyValue(std::string& out, sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_NULL: out += "\\N"; return;
        case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(st, col)); return;
        case SQLITE_FLOAT: {
            char buf[32];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, col));
            out.append(buf, end);
            return;
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            const int n = sqlite3_column_bytes(st, col);
            for (int i = 0; i < n; ++i) {
                switch (p[i]) {
                    case '\\': out += "\\\\"; break;
                    case '\t': out += "\\t"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    default: out += p[i];
                }
            }
        }
    }
}

bool serverOk(PGconn* pg, const std::string& sql) {
    PGresult* r = PQexec(pg, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "%s: %s\n", sql.c_str(), PQresultErrorMessage(r));
    PQclear(r);
    return ok;
}

// Every row of every table of the file into the server's tables of the same names and columns
// (the server's schema is made by the program first), the identity sequences moved past the
// copied ids, and the tables vacuumed and analysed (as the server's autovacuum leaves tables that
// have been in use: index-only reads need the visibility map a bulk load does not set).
bool copyRows(sqlite3* file, const std::string& conninfo) {
    PGconn* pg = PQconnectdb(conninfo.c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        std::fprintf(stderr, "server: %s\n", PQerrorMessage(pg));
        PQfinish(pg);
        return false;
    }
    std::vector<std::string> tables;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(file, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    std::string all;
    for (const auto& t : tables) all += (all.empty() ? "" : ", ") + t;
    bool ok = serverOk(pg, "BEGIN") && serverOk(pg, "TRUNCATE " + all);
    for (const auto& t : tables) {
        if (!ok) break;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(file, ("SELECT * FROM " + t).c_str(), -1, &st, nullptr);
        std::string columns;
        bool hasId = false;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const std::string name = sqlite3_column_name(st, i);
            hasId = hasId || name == "id";
            columns += (i ? ", " : "") + name;
        }
        PGresult* r = PQexec(pg, fmt::format("COPY {} ({}) FROM STDIN", t, columns).c_str());
        ok = PQresultStatus(r) == PGRES_COPY_IN;
        if (!ok) std::fprintf(stderr, "COPY %s: %s\n", t.c_str(), PQresultErrorMessage(r));
        PQclear(r);
        std::string chunk;
        while (ok && sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) chunk += '\t';
                appendCopyValue(chunk, st, i);
            }
            chunk += '\n';
            if (chunk.size() > (1 << 20)) {
                ok = PQputCopyData(pg, chunk.data(), static_cast<int>(chunk.size())) == 1;
                chunk.clear();
            }
        }
        sqlite3_finalize(st);
        if (!ok) break;
        ok = PQputCopyData(pg, chunk.data(), static_cast<int>(chunk.size())) == 1 && PQputCopyEnd(pg, nullptr) == 1;
        r = PQgetResult(pg);
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "COPY %s: %s\n", t.c_str(), PQresultErrorMessage(r));
        PQclear(r);
        while ((r = PQgetResult(pg))) PQclear(r);
        if (ok && hasId)
            ok = serverOk(pg, fmt::format("SELECT setval(pg_get_serial_sequence('{0}', 'id'), COALESCE(MAX(id), 0) + 1, "
                                          "false) FROM {0} WHERE pg_get_serial_sequence('{0}', 'id') IS NOT NULL",
                                          t));
    }
    ok = ok && serverOk(pg, "COMMIT") && serverOk(pg, "VACUUM ANALYZE");
    PQfinish(pg);
    return ok;
}

// The calls of the orders and finance sections that read, as the screens make them.
struct Call {
    const char* name;
    const char* op;
    std::string args;
};

std::vector<Call> readCalls() {
    return {
        {"ListOrders, no filter", "ListOrders", R"([{"keyword":"","status":""}])"},
        {"ListOrders, keyword (one day's numbers)", "ListOrders", R"([{"keyword":"20240315","status":""}])"},
        {"ListOrders, keyword (a place, ~5%)", "ListOrders", R"([{"keyword":"体育中心","status":""}])"},
        {"ListOrders, one customer", "ListOrders", R"([{"keyword":"","status":"","customerId":1234}])"},
        {"ListOrders, status 部分回款", "ListOrders", R"([{"keyword":"","status":"部分回款"}])"},
        {"PageOrders, 100 rows at 0, with totals", "PageOrders", R"([{"offset":0,"limit":100,"withTotals":true}])"},
        {"PageOrders, 100 rows at 30000", "PageOrders", R"([{"offset":30000,"limit":100}])"},
        {"PageOrders, 100 rows at 99900", "PageOrders", R"([{"offset":99900,"limit":100}])"},
        {"PageOrders, at 2000, keyword (a place)", "PageOrders", R"([{"keyword":"体育中心","offset":2000,"limit":100}])"},
        {"PageReceivables, 100 rows at 0, with totals", "PageReceivables",
         R"([{"offset":0,"limit":100,"withTotals":true}])"},
        {"PageReceivables, 100 rows at 30000", "PageReceivables", R"([{"offset":30000,"limit":100}])"},
        {"PageCustomers, 100 rows at 4900", "PageCustomers", R"([{"offset":4900,"limit":100}])"},
        {"PagePayments, 100 rows at 299900", "PagePayments", R"([{"offset":299900,"limit":100}])"},
        {"SearchOrders, 20 matches", "SearchOrders", R"(["体育中心", 20])"},
        {"GetOrder", "GetOrder", "[54321]"},
        {"ListReceivables, status ''", "ListReceivables", R"([{"keyword":"","status":""}])"},
        {"ListReceivables, status 未结款", "ListReceivables", R"([{"keyword":"","status":"未结款"}])"},
        {"ListPayments, one month (2024-06)", "ListPayments", R"(["", "2024-06"])"},
        {"ListPayments, keyword and month", "ListPayments", R"(["体育中心", "2024-06"])"},
        {"ListCustomers, no filter", "ListCustomers", R"(["", ""])"},
        {"ListCustomers, category 零售 (~25%)", "ListCustomers", R"(["", "零售"])"},
        {"ListCustomers, keyword (a place, ~5%)", "ListCustomers", R"(["体育中心", ""])"},
        {"GetDashboard", "GetDashboard", "[]"},
        {"GetDashboardBrief (first 50 reminders)", "GetDashboardBrief", "[50]"},
        {"GetFinanceOverview 2025-06", "GetFinanceOverview", R"(["2025-06"])"},
        {"GetYearOverview 2025-06 (12 months)", "GetYearOverview", R"(["2025-06"])"},
        {"ListExpenses, month 2025-06", "ListExpenses", R"(["2025-06", ""])"},
        {"ListExpenses, every month", "ListExpenses", R"(["", ""])"},
        {"ListSalaries, month 2025-06", "ListSalaries", R"(["2025-06"])"},
        {"ListSalaries, every month", "ListSalaries", R"([""])"},
    };
}

void printRow(const std::string& name, const Stats& file, const Stats& server, const char* same) {
    std::printf("%-44s %s %s %8s %6s\n", name.c_str(), FormatStats(file).c_str(), FormatStats(server).c_str(),
                FormatRatio(server, file).c_str(), same);
    std::fflush(stdout);
}

void enginesBench() {
    // A day inside the database's span, as the finance section uses.
    SetFixedClock(ParseDateTime("2025-06-15 10:00:00"));
    LargeApp file;
    Cluster cluster;
    if (cluster.conninfo().empty()) {
        std::printf("the throwaway server did not start (scripts/install-deps installs PostgreSQL)\n");
        return;
    }
    const std::string serverDir = file.dataDir() + "-server";
    fs::create_directories(serverDir);
    App server(AppConfig{[serverDir]() -> Result<std::string> { return serverDir; }, nullptr, cluster.conninfo()});
    server.startup();
    {
        auto t0 = std::chrono::steady_clock::now();
        auto c = file->db()->lock();
        if (!copyRows(c.raw(), cluster.conninfo())) {
            std::printf("copying the large database to the server failed\n");
            server.shutdown();
            return;
        }
        std::printf("the large database copied to the server (%s) in %.1f s\n", cluster.conninfo().c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    {
        auto c = server.db()->lock();
        auto id = c.queryInt("SELECT id FROM users WHERE username = 'boss'");
        server.setCurrent(User{id && *id ? **id : 0, "boss", "老板", "admin", ""});
    }

    std::printf("%-44s %26s %26s %8s %6s\n", "call: median (min–max) ms", "SQLite file", "PostgreSQL (TCP)",
                "ratio", "same");
    const auto& reg = AppRegistry();
    const char* only = std::getenv("HV_BENCH_ONLY");
    auto wanted = [only](const char* name) { return !only || std::string_view(name).find(only) != std::string_view::npos; };
    for (const auto& call : readCalls()) {
        if (!wanted(call.name)) continue;
        const bool same = reg.serve(file.app(), call.op, call.args) == reg.serve(server, call.op, call.args);
        auto s = InterleavedMs(7, {RegistryCall(file.app(), call.op, call.args), RegistryCall(server, call.op, call.args)});
        printRow(call.name, s[0], s[1], same ? "yes" : "NO");
    }

    // Writes: each a complete call (transaction, commit, status, log row); answers differ by id.
    int seed = 0;
    auto newOrder = [&](App& app) {
        return [&app, &seed, &reg] {
            json bom = json::array();
            for (int i = 0; i < 20; ++i)
                bom.push_back({{"materialName", fmt::format("铝塑板{:03d}", i)}, {"qty", 1.5 + i}, {"price", 12.34 + i}});
            json in = {{"customerId", 1 + seed++ % 5000}, {"projectName", "基准测试项目"}, {"bom", bom}};
            (void)reg.serve(app, "SaveOrder", json::array({in}).dump());
        };
    };
    auto newPayment = [&](App& app) {
        return [&app, &seed, &reg] {
            json in = {{"orderId", 1 + (seed++ * 7919) % 100000}, {"amount", 12.5}, {"method", "现金"}};
            (void)reg.serve(app, "SavePayment", json::array({in}).dump());
        };
    };
    if (wanted("SaveOrder, new, 20 lines")) {
        auto w = InterleavedMs(31, {newOrder(file.app()), newOrder(server)});
        printRow("SaveOrder, new, 20 lines", w[0], w[1], "—");
    }
    if (wanted("SavePayment, new")) {
        auto w = InterleavedMs(51, {newPayment(file.app()), newPayment(server)});
        printRow("SavePayment, new", w[0], w[1], "—");
    }
    if (wanted("GenerateOrderNo")) {
        auto w = InterleavedMs(51, {RegistryCall(file.app(), "GenerateOrderNo", "[]"),
                                    RegistryCall(server, "GenerateOrderNo", "[]")});
        printRow("GenerateOrderNo", w[0], w[1], "—");
    }

    server.shutdown();
    std::error_code ec;
    fs::remove_all(serverDir, ec);
    SetFixedClock(std::nullopt);
}

}  // namespace

HV_BENCH_SECTION("engines", enginesBench);
