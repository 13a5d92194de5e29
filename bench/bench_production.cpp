// The workshop board on the large database, through the registry as the page calls it. The
// database's orders carry no stage (they were stored before stages); here the newest ones are
// spread over the board's stages and the rest finished, first as a busy shop has them (a few
// thousand open orders), then with every order open (the worst case).
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "large_db.h"

namespace {

using namespace hv;
using namespace hv::bench;

// The newest `open` orders go round the five board stages; every other order is finished.
void spreadStages(App& app, int open) {
    auto c = app.db()->lock();
    (void)c.exec("UPDATE orders SET stage = '已完工'");
    (void)c.exec(
        "UPDATE orders SET stage = CASE id % 5 WHEN 0 THEN '接单' WHEN 1 THEN '设计' WHEN 2 THEN '待客户确认' "
        "WHEN 3 THEN '制作' ELSE '待安装' END WHERE id > (SELECT MAX(id) FROM orders) - ?",
        static_cast<int64_t>(open));
    (void)c.exec("ANALYZE");
}

void boardBench() {
    LargeApp large;
    App& app = large.app();
    std::printf("%-58s %26s\n", "GetProductionBoard: median (min–max) ms", "registry");
    for (int open : {3000, 100000}) {
        spreadStages(app, open);
        const std::string designer = [&] {
            auto c = app.db()->lock();
            auto d = c.queryText("SELECT designer FROM orders WHERE stage = '制作' AND designer <> '' LIMIT 1");
            return d && *d ? **d : std::string();
        }();
        // A keyword that finds one order: every order of the board is matched and none stops the walk early.
        const std::string number = [&] {
            auto c = app.db()->lock();
            auto n = c.queryText("SELECT order_no FROM orders WHERE stage = '制作' ORDER BY id DESC LIMIT 1");
            return n && *n ? **n : std::string();
        }();
        const struct {
            std::string what, args;
        } calls[] = {
            {"whole board", "[{}]"},
            {"one designer", fmt::format(R"([{{"designer":"{}"}}])", designer)},
            {"keyword", R"([{"keyword":"门头"}])"},
            {"keyword naming one order", fmt::format(R"([{{"keyword":"{}"}}])", number)},
        };
        for (const auto& call : calls) {
            auto s = InterleavedMs(15, {RegistryCall(app, "GetProductionBoard", call.args)});
            std::printf("%-58s %s\n", fmt::format("{} open orders, {}", open, call.what).c_str(),
                        FormatStats(s[0]).c_str());
            std::fflush(stdout);
        }
    }
}

}  // namespace

HV_BENCH_SECTION("production", boardBench);
