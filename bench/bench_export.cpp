// Exporting a long order list: time and peak memory of our sheet writer, of the whole
// ExportOrders call on a database of that many orders, and of python3-openpyxl in write-only
// mode writing the same cells with the same styles, side by side.
//
// Each measurement runs in a child process of its own (fork, or fork + exec for Python) so
// that its peak resident memory (wait4's ru_maxrss) is its own, not the largest seen so far.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app.h"
#include "bench.h"
#include "large_db.h"
#include "sheets/standard_sheet.h"

namespace {

namespace fs = std::filesystem;
using hv::sheets::Amount;
using hv::sheets::Column;
using hv::sheets::Row;

// Title and width of the fifteen columns, in the order in which syntheticRow fills its cells. The
// heads list in kPython repeats them, so a change here belongs in all three places or the two
// writers no longer do the same work.
const Column kOrderColumns[] = {
    {"订单编号", 20}, {"下单日期", 13}, {"客户", 22},     {"项目名称", 26}, {"订单类型", 13},
    {"约定回款日", 13}, {"报价金额", 12}, {"已收款", 12}, {"未收款", 12},   {"物料成本", 12},
    {"毛利", 12},     {"收款状态", 12}, {"开票状态", 12}, {"设计师", 12},   {"备注", 26},
};

// Row i of the synthetic list; kPython below makes exactly the same cells.
void syntheticRow(size_t i, Row& r) {
    // Every amount follows from i alone. Row 12345 gets a quote of 2345 * 1.25 + 0.5 = 2931.75, 4
    // * 100 = 400 paid and 2531.75 open. Early rows can go below zero: row 6 has a quote of 8, 600
    // paid and -592 open.
    double quote = static_cast<double>(i % 10000) * 1.25 + 0.5;
    double paid = static_cast<double>(i % 7) * 100.0;
    r = {fmt::format("AD{:09d}", i), std::string("2025-03-01"), fmt::format("客户{}", i % 500),
         fmt::format("门头招牌项目{}", i % 97), std::string("门头"), std::string("2025-04-01"), Amount{quote},
         Amount{paid}, Amount{quote - paid}, Amount{0}, Amount{quote}, std::string("部分回款"),
         std::string("未开票"), std::string("王五"), fmt::format("备注{}", i % 13)};
}

// Takes the row count and the output path as arguments and prints one number, its own time in
// milliseconds, which python() reads back. The clock starts after the main openpyxl imports, so
// interpreter start-up shows in wallMs but not in ms. Cells 6 to 10 are the five amounts, hence
// the number format on just those.
const char* kPython = R"PY(
import sys, time
from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
n, path = int(sys.argv[1]), sys.argv[2]
t0 = time.perf_counter()
wb = Workbook(write_only=True)
ws = wb.create_sheet("订单清单")
heads = [("订单编号",20),("下单日期",13),("客户",22),("项目名称",26),("订单类型",13),("约定回款日",13),
         ("报价金额",12),("已收款",12),("未收款",12),("物料成本",12),("毛利",12),("收款状态",12),
         ("开票状态",12),("设计师",12),("备注",26)]
from openpyxl.utils import get_column_letter
for i, (_, w) in enumerate(heads):
    ws.column_dimensions[get_column_letter(i + 1)].width = w
hfont = Font(name="微软雅黑", size=11, bold=True, color="1D2129")
hfill = PatternFill("solid", fgColor="EAF1FF")
halign = Alignment(horizontal="center", vertical="center")
hborder = Border(bottom=Side(style="thin", color="D9E2F3"))
bfont = Font(name="微软雅黑", size=10.5, color="1D2129")
balign = Alignment(vertical="center", wrap_text=True)
ws.row_dimensions[1].height = 26
row = []
for h, _ in heads:
    c = WriteOnlyCell(ws, value=h); c.font = hfont; c.fill = hfill; c.alignment = halign; c.border = hborder
    row.append(c)
ws.append(row)
for i in range(n):
    quote = (i % 10000) * 1.25 + 0.5
    paid = (i % 7) * 100.0
    vals = ["AD%09d" % i, "2025-03-01", "客户%d" % (i % 500), "门头招牌项目%d" % (i % 97), "门头", "2025-04-01",
            quote, paid, quote - paid, 0.0, quote, "部分回款", "未开票", "王五", "备注%d" % (i % 13)]
    row = []
    for k, v in enumerate(vals):
        c = WriteOnlyCell(ws, value=v); c.font = bfont; c.alignment = balign
        if 6 <= k <= 10:
            c.number_format = "#,##0.00"
        row.append(c)
    ws.append(row)
wb.save(path)
print("%.3f" % ((time.perf_counter() - t0) * 1000.0))
)PY";

// A figure that could not be taken stays at -1; exportBench looks at ms to tell a failed run from
// a good one.
struct Figures {
    double ms = -1;      // the work itself, as the child timed it
    double wallMs = -1;  // the whole child, start-up included
    // In kilobytes, the unit in which Linux reports ru_maxrss; the table divides it by 1024.
    long maxRssKb = -1;
};

// Runs `work` in a forked child that reports its own time through a pipe.
template <class F>
Figures inChild(F work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    auto start = std::chrono::steady_clock::now();
    // The child starts as a copy of this process, captured variables included, so work can use
    // them by reference, but nothing it changes in memory comes back. It leaves through _exit,
    // which does not flush stdio; otherwise table lines still buffered here at the fork would be
    // printed a second time.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto a = std::chrono::steady_clock::now();
        bool ok = work();
        // Work that answers false sends -1 in place of its time, so the caller learns of the
        // failure from ms without looking at the exit status.
        double ms = ok ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count() : -1;
        (void)!::write(fds[1], &ms, sizeof ms);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    Figures f;
    // A child that dies before writing leaves the pipe empty. The read then ends at once with 0
    // bytes, because the parent has already closed its own write end, and ms becomes -1.
    if (::read(fds[0], &f.ms, sizeof f.ms) != sizeof f.ms) f.ms = -1;
    ::close(fds[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    // Taken after the child is reaped, so it spans the fork, the work and the exit.
    f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.maxRssKb = ru.ru_maxrss;
    return f;
}

// Same scheme as inChild, but the child's standard output is the pipe and its time arrives as
// text.
Figures python(size_t n, const fs::path& out) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        std::string ns = std::to_string(n), ps = out.string();
        // A name with a slash is run as it stands, while the bare one is looked up along PATH.
        // With -c, sys.argv[0] is "-c", so the count and the path land in argv[1] and argv[2] as
        // the script expects.
        const char* exe = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        ::execlp(exe, exe, "-c", kPython, ns.c_str(), ps.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    // Reads to end of file before waiting; a child blocked on a full pipe could never exit while
    // the parent sat in wait4.
    for (ssize_t k; (k = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(k));
    ::close(fds[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    Figures f;
    f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.maxRssKb = ru.ru_maxrss;
    // Only a clean exit counts. An uncaught Python exception, such as openpyxl not being
    // installed, or the 127 of a failed exec leaves ms at -1.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) f.ms = std::atof(text.c_str());
    return f;
}

// Stands in for the desktop: any dialog is answered with the one path given, and opening the
// finished file reports success without starting a viewer, so an export runs through unattended.
class FixedPathShell final : public hv::ShellPort {
public:
    explicit FixedPathShell(std::string p) : path_(std::move(p)) {}
    hv::DialogAnswer showDialog(const hv::DialogRequest&) override { return std::optional<std::string>(path_); }
    hv::Result<void> openPath(const std::string&) override { return {}; }
    void quit() override {}

private:
    std::string path_;
};

hv::AppConfig configFor(const fs::path& dir, hv::ShellPort* shell) {
    // The folder is captured as a string of its own, so the callback stays valid after dir is
    // gone. The shell is a bare pointer; callers declare it before the App so that it outlives it.
    return hv::AppConfig{[d = dir.string()]() -> hv::Result<std::string> { return d; }, shell};
}

// A data folder holding n orders of 500 customers, half of them with one payment.
bool makeDatabase(const fs::path& dir, size_t n) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    hv::App app(configFor(dir, nullptr));
    // The inserts below need the tables, so start-up comes first.
    app.startup();
    auto d = app.db();
    if (!d) return false;
    // Written as bulk SQL in one transaction, not through the app's own calls. For n = 10000 the
    // recursion runs from 0 to 9999, giving AD000000000 to AD000009999; its first row comes
    // unconditionally, so n = 0 would still make one order. Customer numbers i % 500 + 1 rely on
    // the ids of a fresh database starting at 1.
    std::string sql = fmt::format(R"SQL(
        BEGIN;
        WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500)
        INSERT INTO customers(name, created_at, updated_at) SELECT '客户' || i, '2025-01-01 09:00:00', '2025-01-01 09:00:00' FROM k;
        WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < {0} - 1)
        INSERT INTO orders(order_no, order_date, customer_id, project_name, project_type, due_date, quote_amount,
                           status, designer, remark, created_at, updated_at)
        SELECT printf('AD%09d', i), '2025-03-01', i % 500 + 1, '门头招牌项目' || (i % 97), '门头', '2025-04-01',
               (i % 10000) * 1.25 + 0.5, '部分回款', '王五', '备注' || (i % 13), '2025-03-01 10:00:00', '2025-03-01 10:00:00'
        FROM k;
        INSERT INTO payments(order_id, amount, pay_date, created_at)
        SELECT id, (id % 7) * 100.0, '2025-03-02', '2025-03-02 10:00:00' FROM orders WHERE id % 2 = 0;
        COMMIT;)SQL",
                                  n);
    // The connection goes back before shutdown, which takes it again.
    bool ok = d->lock().execScript(sql).has_value();
    app.shutdown();
    return ok;
}

void exportBench() {
    fs::path dir = fs::temp_directory_path() / "halvora-bench-export";
    fs::remove_all(dir);
    fs::create_directories(dir);

    // A child that does nothing still has the memory it took over from this process, so its peak
    // is the floor to read the other forked rows against.
    Figures idle = inChild([] { return true; });
    std::printf("%-44s %10s %10s %12s\n", "", "work ms", "wall ms", "peak RSS MB");
    auto line = [](const std::string& what, const Figures& f) {
        std::printf("%-44s %10.0f %10.0f %12.1f\n", what.c_str(), f.ms, f.wallMs, f.maxRssKb / 1024.0);
    };
    line("empty child (baseline)", idle);

    Figures ours100k, py100k;
    for (size_t n : {size_t{10000}, size_t{100000}}) {
        fs::path file = dir / fmt::format("ours_{}.xlsx", n);
        Figures w = inChild([&] {
            // The row source makes row i when asked and answers false from i = n on, so the list
            // is never held on this side and the peak shows what the writer itself keeps.
            auto r = hv::sheets::writeWorkbookFile(file.string(), [&](hv::sheets::Workbook& wb) {
                return hv::sheets::writeSheet(wb, "订单清单", kOrderColumns, hv::sheets::RowSource([&](size_t i, Row& r) {
                                                  if (i >= n) return false;
                                                  syntheticRow(i, r);
                                                  return true;
                                              }));
            });
            return r.has_value();
        });
        line(fmt::format("sheet writer, {} rows", n), w);

        Figures p = python(n, dir / fmt::format("openpyxl_{}.xlsx", n));
        line(fmt::format("openpyxl write-only, {} rows", n), p);
        if (n == 100000) ours100k = w, py100k = p;
    }

    for (size_t n : {size_t{10000}, size_t{100000}}) {
        fs::path data = dir / fmt::format("data_{}", n);
        // Built in a separate child so that the memory spent on filling the database does not
        // count towards the export measured next.
        if (inChild([&] { return makeDatabase(data, n); }).ms < 0) {
            std::printf("could not build the database of %zu orders\n", n);
            continue;
        }
        fs::path file = dir / fmt::format("export_{}.xlsx", n);
        // The time covers starting and shutting down the app as well as the export call.
        Figures e = inChild([&] {
            FixedPathShell shell(file.string());
            hv::App app(configFor(data, &shell));
            app.startup();
            app.setCurrent(hv::User{1, "bench", "bench", "admin", ""});
            hv::SimpleResult r = app.ExportOrders(hv::OrderFilter{"", "全部", 0});
            if (!r.ok) std::fprintf(stderr, "ExportOrders: %s\n", r.message.c_str());
            app.shutdown();
            return r.ok;
        });
        line(fmt::format("ExportOrders from the database, {} orders", n), e);
    }

    // The three list exports at the large database, each in a child of its own, against a child
    // that only starts the program on it and signs in.
    fs::path large = dir / "large";
    fs::create_directories(large);
    // The children work on a copy, which leaves the shared database as it was. copy_file throws if
    // the target exists, so this counts on dir having been cleared at the top.
    fs::copy_file(fs::path(hv::bench::SharedLargeDataDir()) / "halvora.db", large / "halvora.db");
    auto atLarge = [&](const char* what, const std::function<hv::SimpleResult(hv::App&)>& call) {
        static int seq = 0;
        // The number is taken in the parent, before the fork; counted up inside a child it would
        // be lost and every run would get the same file name.
        fs::path file = dir / fmt::format("large_{}.xlsx", seq++);
        line(fmt::format("{} at the large database", what), inChild([&] {
                 FixedPathShell shell(file.string());
                 hv::App app(configFor(large, &shell));
                 app.startup();
                 app.setCurrent(hv::User{1, "bench", "bench", "admin", ""});
                 hv::SimpleResult r = call(app);
                 if (!r.ok) std::fprintf(stderr, "%s: %s\n", what, r.message.c_str());
                 app.shutdown();
                 return r.ok;
             }));
    };
    // What the next three rows cost beyond start-up, sign-in and shutdown is their time less this
    // one: 1300 ms against 300 ms idle means about 1000 ms for the export.
    atLarge("idle (signed in)", [](hv::App&) { return hv::SimpleResult{true, "", 0, ""}; });
    atLarge("ExportOrders", [](hv::App& a) { return a.ExportOrders(hv::OrderFilter{"", "全部", 0}); });
    atLarge("ExportReceivables", [](hv::App& a) { return a.ExportReceivables(0, ""); });
    atLarge("ExportCustomers", [](hv::App& a) { return a.ExportCustomers("", "全部"); });

    // With a failed run at -1 the ratio would mean nothing, so it is left out. Above 1 means
    // openpyxl took more: 6000 ms against 500 ms prints 12.0x.
    if (ours100k.ms > 0 && py100k.ms > 0) {
        std::printf("openpyxl / ours at 100000 rows: time %.1fx, peak memory %.1fx\n", py100k.ms / ours100k.ms,
                    static_cast<double>(py100k.maxRssKb) / static_cast<double>(ours100k.maxRssKb));
    }
    fs::remove_all(dir);
}

}  // namespace

HV_BENCH_SECTION("export", exportBench);
