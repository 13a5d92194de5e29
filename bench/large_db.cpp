/*
 * Builds a large database of made-up but consistent rows and gives each benchmark a private copy
 * of it. SharedLargeDataDir returns the cached directory for a spec; when there is none it runs
 * BuildLargeDatabase through a temporary App in a directory of its own and renames that into place
 * once it is complete. LargeApp copies the database file from there, starts an App on the copy and
 * sets the builder's user as the current one, and its destructor removes the copy. RegistryCall
 * wraps one operation on such an App for the timing loop.
 */
#include "large_db.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include "bench.h"
#include "bridge/registry.h"
#include "core/money.h"
#include "store/clock.h"

namespace hv::bench {

namespace {

namespace fs = std::filesystem;

// Bump when the rows the builder writes change, so that cached databases are rebuilt.
constexpr int kBuilderVersion = 2;

// One INSERT prepared once and run many times.
class Inserter {
public:
    // A failed prepare is kept in err_ and comes out of the first run(), so callers check in one
    // place only.
    Inserter(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) err_ = sqlite3_errmsg(db);
    }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare.
    ~Inserter() { sqlite3_finalize(st_); }
    // A copy would finalize the same statement a second time.
    Inserter(const Inserter&) = delete;

    // Binds the arguments to the placeholders from left to right; the fold over the comma operator
    // guarantees that order. Their number has to equal the number of placeholders, since a reset
    // keeps old bindings and a missing argument would repeat the previous row's value.
    template <class... A>
    bool run(const A&... args) {
        // After the first error each further run fails at once, so error() keeps the message of
        // the original cause.
        if (!err_.empty()) return false;
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        sqlite3_reset(st_);
        int i = 1;
        (bind(i++, args), ...);
        if (sqlite3_step(st_) != SQLITE_DONE) err_ = sqlite3_errmsg(db_);
        return err_.empty();
    }
    const std::string& error() const { return err_; }
    // The last row inserted on the connection by whichever statement, so it has to be read before
    // another Inserter runs.
    int64_t lastId() const { return sqlite3_last_insert_rowid(db_); }

private:
    // int needs an overload of its own: it converts equally well to int64_t and to double, and the
    // call would be ambiguous.
    void bind(int i, int v) { sqlite3_bind_int64(st_, i, v); }
    void bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(st_, i, v); }
    // SQLITE_TRANSIENT makes SQLite copy the text, so callers can pass temporaries.
    void bind(int i, const std::string& v) {
        sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void bind(int i, const char* v) { sqlite3_bind_text(st_, i, v, -1, SQLITE_TRANSIENT); }

    // Borrowed from the caller's connection and not closed here.
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
    std::string err_;
};

// Splits `total` into `parts` counts, each at least `floor`, at random around the mean.
std::vector<int> spread(std::mt19937& rng, int total, int parts, int floor, int ceil) {
    // total must not exceed parts * ceil, or the loop finds no slot for the remainder. With total
    // 7, parts 3 and floor 1, each slot starts at 1 and 4 units are handed out; a total below
    // floor * parts leaves each slot at floor.
    std::vector<int> n(static_cast<size_t>(parts), floor);
    int left = total - floor * parts;
    std::uniform_int_distribution<int> pick(0, parts - 1);
    while (left > 0) {
        int& slot = n[static_cast<size_t>(pick(rng))];
        // A full slot only costs another draw; left falls when a unit has really been placed.
        if (slot < ceil) {
            ++slot;
            --left;
        }
    }
    return n;
}

// The word lists for the generated rows. Adding, removing or changing an entry changes the rows,
// so it calls for a new kBuilderVersion.
constexpr std::array kLocations = {"万达广场", "人民路",   "火车站",   "滨江大道", "高新园区", "老城区", "体育中心",
                                   "中山公园", "机场路",   "大学城",   "步行街",   "会展中心", "开发区", "东湖",
                                   "北站",     "新世纪城", "金融街",   "科技馆",   "海港",     "南门"};
constexpr std::array kTypes = {"门头招牌", "LED发光字", "灯箱",   "楼顶大字", "导视牌", "展板",  "户外广告牌",
                               "背景墙",   "橱窗贴",    "立体字", "宣传栏",   "围挡",   "指示牌", "精神堡垒"};
constexpr std::array kCrafts = {"喷绘", "UV打印", "激光切割", "吸塑", "不锈钢折边", "烤漆"};
constexpr std::array kMaterials = {"镀锌方管", "铝塑板", "亚克力板", "LED模组", "开关电源", "不锈钢板",
                                   "油漆",     "膨胀螺丝", "灯箱布", "PVC板"};
constexpr std::array kMaterialCategories = {"钢材", "铝板", "亚克力", "LED灯", "油漆", "五金配件", "其他"};
constexpr std::array kUnits = {"米", "张", "个", "平方", "桶", "套"};
constexpr std::array kMethods = {"微信", "支付宝", "对公", "现金"};
constexpr std::array kPeople = {"张伟", "李娜", "王强", "刘洋", "陈静", "杨帆", "赵磊", "黄敏"};
constexpr std::array kCustomerKinds = {"广告有限公司", "装饰工程部", "商贸行", "餐饮店", "科技有限公司", "连锁超市"};
constexpr std::array kCustomerCategories = {"零售", "企业", "政府", "代理"};
constexpr std::array kExpenseTypes = {"材料", "运输", "杂费", "安装", "房租"};

template <class A>
const char* any(std::mt19937& rng, const A& a) {
    // The bounds are inclusive, hence size() - 1, which requires an array that is not empty.
    return a[std::uniform_int_distribution<size_t>(0, a.size() - 1)(rng)];
}

// Identifies a cached database. A field that affects the rows but is left out of the key would
// make two different specs share one cache.
std::string specKey(const LargeDbSpec& s) {
    return fmt::format("v{}-{}-{}-{}-{}-{}-{}-{}-{}-{}-{}-{}", kBuilderVersion, s.customers, s.orders, s.bomLines,
                       s.payments, s.materials, s.expenses, s.incomes, s.employees, s.firstDay, s.days, s.seed);
}

}  // namespace

// Expects empty tables: orders and expenses refer to customers, materials and orders by ids that
// count from 1, without looking them up. Everything is written in one transaction that is
// committed at the very end, and the first failed insert returns its message.
Result<void> BuildLargeDatabase(App& app, const LargeDbSpec& spec) {
    auto d = app.db();
    if (!d) return Err("数据库未打开");
    auto start = ParseDateTime(spec.firstDay);
    if (!start) return Err("起始日期无效：" + spec.firstDay);
    // These counts are passed to below(), which needs at least 1 to have a valid range.
    if (spec.customers < 1 || spec.orders < 1 || spec.materials < 1) return Err("规模无效");

    // Every day of the span and some beyond (payments come after their order).
    std::vector<std::string> dayText;
    // The spare days cover the dates that follow an order. The furthest are the due date at day +
    // 30 and the eighth payment at day + 3 + 7 * 11 = day + 80, so the index stays inside the
    // list.
    for (int i = 0; i < spec.days + 400; ++i) {
        LocalTime t = *start;
        // The day may run far past the end of the month here; NormaliseLocal carries it over into
        // the right month and year.
        t.day += i;
        dayText.push_back(FormatDate(NormaliseLocal(t)));
    }
    // One generator feeds the whole build, so adding, removing or moving a draw changes the rows
    // after it. That too calls for a new kBuilderVersion.
    std::mt19937 rng(spec.seed);
    // Gives 0 to 99, so pct() < 30 holds in 30% of cases.
    auto pct = [&] { return std::uniform_int_distribution<int>(0, 99)(rng); };
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::string stamp = spec.firstDay + " 08:00:00";

    auto c = d->lock();
    sqlite3* db = c.raw();
    Transaction tx(c);
    if (!tx.ok()) return Err(tx.error());

    {
        // LargeApp looks this user up by name, and the created_by columns below carry the same
        // name.
        Inserter user(db, "INSERT INTO users(username, password_hash, display_name, role, created_at) "
                          "VALUES('boss', 'x', '老板', 'admin', ?)");
        if (!user.run(stamp)) return Err(user.error());
    }

    {
        Inserter ins(db, "INSERT INTO customers(name, contact, phone, address, category, credit_limit, remark, "
                         "created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?)");
        for (int i = 1; i <= spec.customers; ++i) {
            // The running number at the end keeps the names distinct even when place and kind
            // repeat.
            std::string name = fmt::format("{}{}{:04d}", any(rng, kLocations), any(rng, kCustomerKinds), i);
            if (!ins.run(name, std::string(any(rng, kPeople)), fmt::format("138{:08d}", below(100000000)),
                         fmt::format("{}{}号", any(rng, kLocations), 1 + below(300)),
                         std::string(any(rng, kCustomerCategories)), static_cast<double>(below(50) * 1000),
                         std::string(), stamp, stamp))
                return Err(ins.error());
        }
    }

    // Kept in memory because the order lines copy name, spec and unit and derive their price from
    // it. Index k in mats is the row with id k + 1.
    struct Mat {
        std::string name, spec, unit;
        double price;
    };
    std::vector<Mat> mats;
    {
        Inserter ins(db, "INSERT INTO materials(name, material_name, category, spec, unit, purchase_price, "
                         "history_price, stock, remark, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
        for (int i = 1; i <= spec.materials; ++i) {
            // Whole cents from 1.00 to 200.99.
            Mat m{fmt::format("{}{:03d}", any(rng, kMaterials), i), fmt::format("{}mm", 1 + below(50)),
                  any(rng, kUnits), (100 + below(20000)) / 100.0};
            if (!ins.run(m.name, m.name, std::string(any(rng, kMaterialCategories)), m.spec, m.unit, m.price,
                         RoundMoney(m.price * 0.9), static_cast<double>(below(500)), std::string(), stamp, stamp))
                return Err(ins.error());
            mats.push_back(std::move(m));
        }
    }

    {
        Inserter order(db,
                       "INSERT INTO orders(order_no, order_date, customer_id, project_name, project_type, size, craft, "
                       "due_date, quote_amount, material_cost, status, invoice_status, designer, installer, remark, "
                       "created_by, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,0,?,?,?,?,?,'boss',?,?)");
        Inserter line(db, "INSERT INTO order_bom(order_id, material_id, material_name, raw_material, bom_date, spec, "
                          "unit, qty, price, amount) VALUES(?,?,?,?,?,?,?,?,?,?)");
        Inserter payment(db, "INSERT INTO payments(order_id, amount, pay_date, method, invoice_flag, remark, "
                             "created_by, created_at) VALUES(?,?,?,?,?,'','boss',?)");
        // Each order gets at least one line when there are enough lines to go round, and 12 at
        // most.
        const auto lineCounts = spread(rng, spec.bomLines, spec.orders, spec.bomLines >= spec.orders ? 1 : 0, 12);
        const auto payCounts = spread(rng, spec.payments, spec.orders, 0, 8);
        int lastDay = -1, seqInDay = 0;
        struct Line {
            int material;
            double qty, price;
        };
        std::vector<Line> lines;
        for (int i = 0; i < spec.orders; ++i) {
            // Spreads the orders evenly and in date order, so ids rise with the date. With 10
            // orders over 5 days, order 3 falls on day 3 * 5 / 10 = 1. The product is taken in 64
            // bits so that large specs do not overflow.
            const int day = static_cast<int>(static_cast<int64_t>(i) * spec.days / spec.orders);
            // Starts again at 1 when the day changes, which together with the date makes the order
            // number unique.
            seqInDay = day == lastDay ? seqInDay + 1 : 1;
            lastDay = day;
            const std::string& date = dayText[static_cast<size_t>(day)];
            std::string compact = date;
            std::erase(compact, '-');

            lines.clear();
            double sum = 0;
            for (int k = 0; k < lineCounts[static_cast<size_t>(i)]; ++k) {
                int m = below(static_cast<int>(mats.size()));
                // Quantities go in quarter steps from 0.25 to 20, and the selling price is 1.30 to
                // 1.99 times the purchase price.
                Line l{m, (1 + below(80)) / 4.0, RoundMoney(mats[static_cast<size_t>(m)].price * (1.3 + below(70) / 100.0))};
                sum += l.qty * l.price;
                lines.push_back(l);
            }
            const double quote = RoundMoney(sum);

            // How far the order is paid decides its status by the settlement rule.
            const int nPay = payCounts[static_cast<size_t>(i)];
            // From here on the money is in whole cents, so the payments add up exactly to the
            // target.
            int64_t quoteCents = static_cast<int64_t>(std::llround(quote * 100));
            int64_t target = 0;
            const int kind = pct();
            if (nPay > 0 && quoteCents > 0) {
                // Of the orders with payments, 60% are paid in full, 35% to between 20% and 89%,
                // and 5% to 110%. A quote of 1000.00 is 100000 cents, so half paid is 50000 and
                // overpaid is 110000.
                if (kind < 60) target = quoteCents;
                else if (kind < 95) target = quoteCents * (20 + below(70)) / 100;
                else target = quoteCents * 11 / 10;
                // At least one cent for each payment, or target / nPay would round down to zero.
                if (target < nPay) target = nPay;
            }
            std::string status = "未结款";
            // The second condition keeps an order with a zero quote and no payment from counting
            // as settled.
            if (target >= quoteCents && target > 0) status = "已结清";
            else if (target > 0) status = pct() < 10 ? "已开票未回款" : "部分回款";
            else if (pct() < 5) status = "已开票未回款";
            bool invoiced = pct() < 20;

            // Working hours from 8 to 17, derived from the sequence and not from a draw: the
            // twelfth order of a day gets 10:12.
            const std::string created = date + fmt::format(" {:02d}:{:02d}:00", 8 + seqInDay % 10, seqInDay % 60);
            if (!order.run(fmt::format("AD{}{:03d}", compact, seqInDay), date, 1 + below(spec.customers),
                           std::string(any(rng, kLocations)) + any(rng, kTypes), std::string(any(rng, kTypes)),
                           fmt::format("{}m×{}m", 1 + below(12), 1 + below(4)), std::string(any(rng, kCrafts)),
                           dayText[static_cast<size_t>(day + 30)], quote, status, invoiced ? "已开票" : "未开票",
                           std::string(any(rng, kPeople)), std::string(any(rng, kPeople)), std::string(), created,
                           created))
                return Err(order.error());
            // Read before the lines and payments are inserted, since each of those moves the
            // connection's last id on.
            const int64_t orderId = order.lastId();

            for (const auto& l : lines) {
                const Mat& m = mats[static_cast<size_t>(l.material)];
                // The line holds an index into mats; adding 1 turns it into the material's id.
                if (!line.run(orderId, static_cast<int64_t>(l.material + 1), m.name, m.name, date, m.spec, m.unit,
                              l.qty, l.price, RoundMoney(l.qty * l.price)))
                    return Err(line.error());
            }
            int64_t paidCents = 0;
            for (int k = 0; k < nPay; ++k) {
                // Equal shares, with the rounding left to the last payment: 1000 cents in three
                // parts are 333, 333 and 334.
                int64_t part = k + 1 < nPay ? target / nPay : target - paidCents;
                paidCents += part;
                // The first payment comes 3 days after the order and the following ones 11 days
                // apart.
                const std::string& payDay = dayText[static_cast<size_t>(day + 3 + k * 11)];
                if (!payment.run(orderId, part / 100.0, payDay, std::string(any(rng, kMethods)),
                                 pct() < 30 ? "已开票" : "未开票", payDay + " 15:00:00"))
                    return Err(payment.error());
            }
        }
    }

    {
        Inserter ins(db, "INSERT INTO expenses(type, order_id, amount, expense_date, remark, created_by, created_at) "
                         "VALUES(?,?,?,?,'','boss',?)");
        for (int i = 0; i < spec.expenses; ++i) {
            const std::string& day = dayText[static_cast<size_t>(below(spec.days))];
            // A quarter of the expenses belong to an order; 0 stands for none.
            int64_t orderId = pct() < 25 ? 1 + below(spec.orders) : 0;
            if (!ins.run(std::string(any(rng, kExpenseTypes)), orderId, (100 + below(500000)) / 100.0, day,
                         day + " 12:00:00"))
                return Err(ins.error());
        }
    }
    {
        Inserter ins(db, "INSERT INTO incomes(name, amount, income_date, remark, created_by, created_at) "
                         "VALUES(?,?,?,'','boss',?)");
        for (int i = 0; i < spec.incomes; ++i) {
            const std::string& day = dayText[static_cast<size_t>(below(spec.days))];
            if (!ins.run(std::string(pct() < 50 ? "广告位租金" : "设计费"), (1000 + below(1000000)) / 100.0, day,
                         day + " 12:00:00"))
                return Err(ins.error());
        }
    }
    {
        Inserter emp(db, "INSERT INTO employees(name, phone, position, remark, created_at) VALUES(?,?,?,'',?)");
        Inserter sal(db, "INSERT INTO salaries(employee_id, employee_name, month, base_salary, commission, deduction, "
                         "actual_salary, pay_status, remark, created_at) VALUES(?,?,?,?,?,?,?,?,'',?)");
        std::vector<std::string> months;
        for (const auto& day : dayText) {
            std::string m = day.substr(0, 7);
            // The days are in order, so comparing with the last month kept is enough to list each
            // month once.
            if (months.empty() || months.back() != m) months.push_back(m);
            // The pointer difference is the day's index, which ends the walk instead of letting it
            // run through the spare days.
            if (&day - dayText.data() >= spec.days) break;
        }
        for (int i = 1; i <= spec.employees; ++i) {
            std::string name = fmt::format("{}{:02d}", any(rng, kPeople), i);
            if (!emp.run(name, fmt::format("139{:08d}", below(100000000)), std::string(i % 3 ? "安装工" : "设计师"),
                         stamp))
                return Err(emp.error());
            const int64_t id = emp.lastId();
            for (const auto& m : months) {
                // The amount paid out is worked out from these three, so each sheet adds up: 5000
                // base, 800 commission and 100 deduction give 5700.
                double base = 4000 + below(40) * 100, bonus = below(3000), cut = below(5) * 50;
                if (!sal.run(id, name, m, base, bonus, cut, base + bonus - cut,
                             std::string(pct() < 90 ? "已发放" : "未发放"), m + "-28 18:00:00"))
                    return Err(sal.error());
            }
        }
    }
    return tx.commit();
}

std::string SharedLargeDataDir(const LargeDbSpec& spec) {
    // Serialises threads of this process. Separate processes are kept apart by the process id in
    // the name of the building directory.
    static std::mutex mu;
    std::lock_guard lk(mu);
    const std::string key = specKey(spec);
    const fs::path root = fs::temp_directory_path() / "halvora-bench-cache";
    const fs::path dir = root / fmt::format("large-{:016x}", std::hash<std::string>{}(key));
    // The marker is written after the App has shut down, so a directory without it does not count
    // as finished and is built again.
    if (fs::exists(dir / "complete") && fs::exists(dir / "halvora.db")) return dir.string();

    const fs::path building = root / fmt::format("building-{}", static_cast<long>(::getpid()));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(building);
    fs::create_directories(building);
    std::printf("building the large database (%d customers, %d orders, %d bill lines, %d payments)...\n",
                spec.customers, spec.orders, spec.bomLines, spec.payments);
    std::fflush(stdout);
    auto t0 = std::chrono::steady_clock::now();
    {
        App app(AppConfig{[d = building.string()]() -> Result<std::string> { return d; }, nullptr});
        app.startup();
        if (auto r = BuildLargeDatabase(app, spec); !r) {
            std::fprintf(stderr, "building the large database failed: %s\n", r.error().c_str());
            std::exit(1);
        }
        // Moves the write-ahead log into the main file and empties it, because LargeApp copies
        // halvora.db alone and would miss rows still in the log.
        if (auto db = app.db()) {
            auto c = db->lock();
            (void)c.execScript("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // The App lets go of the directory before it is renamed.
        app.shutdown();
    }
    // The temporary stream closes at the end of the statement, so the marker is written out before
    // the rename.
    std::ofstream(building / "complete") << key << "\n";
    // A rename cannot replace a directory that has files in it, so an unfinished one is removed
    // first. Both paths share the same root, so the rename stays within one file system.
    fs::remove_all(dir);
    fs::rename(building, dir);
    std::printf("built in %.1f s: %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), dir.c_str());
    return dir.string();
}

LargeApp::LargeApp(const LargeDbSpec& spec) {
    static std::atomic<int> seq{0};
    const fs::path source = SharedLargeDataDir(spec);
    // Process id and counter give each instance its own directory, so what a section writes
    // reaches neither the shared database nor another section.
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("halvora-bench-run-{}-{}", static_cast<long>(::getpid()), seq++);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source / "halvora.db", dir / "halvora.db");
    dir_ = dir.string();
    app_ = std::make_unique<App>(AppConfig{[d = dir_]() -> Result<std::string> { return d; }, nullptr});
    app_->startup();
    // Stays 0 if the user cannot be read. The connection is given back at the end of the block,
    // before the current user is set.
    int64_t id = 0;
    if (auto db = app_->db()) {
        auto c = db->lock();
        if (auto r = c.queryInt("SELECT id FROM users WHERE username = 'boss'"); r && *r) id = **r;
    }
    app_->setCurrent(User{id, "boss", "老板", "admin", ""});
}

// The App is shut down and destroyed before its files are deleted. The error_code form is used so
// that a failed removal does not throw out of the destructor.
LargeApp::~LargeApp() {
    app_->shutdown();
    app_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Holds the App by reference, so it must not outlive it, and keeps copies of the operation and its
// arguments. The answer is dropped apart from a check for an error.
std::function<void()> RegistryCall(App& app, const std::string& op, const std::string& argsJson) {
    return [&app, op, argsJson, warned = false]() mutable {
        std::string text = AppRegistry().serve(app, op, argsJson);
        // Without this a rejected call would pass for a very fast one. Only the first rejection is
        // printed, so the message appears once and not in each repetition.
        if (!warned && text.starts_with("{\"error\":")) {
            warned = true;
            std::fprintf(stderr, "%s rejected: %s\n", op.c_str(), text.c_str());
        }
    };
}

}  // namespace hv::bench

namespace {

// For the tools that drive the screens on the same data (bench/ui-bench.js): builds the shared
// database when it is missing and prints where it is.
void largeDbPath() { std::printf("large database: %s/halvora.db\n", hv::bench::SharedLargeDataDir().c_str()); }

}  // namespace

// Run by name, this prepares the shared database without measuring; the build happens only when
// the cache has none for the default spec.
HV_BENCH_SECTION("largedb", largeDbPath);
