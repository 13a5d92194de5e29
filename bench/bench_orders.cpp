// Orders, payments and receivables on the large database: the time of each operation through
// the registry (JSON text in, JSON text out), the same work without the JSON (the App routine
// alone), and the same SQL on the same connection with every column read into locals, measured
// interleaved. The ratio registry / SQL (of the medians) is what the listing adds on top of SQLite.
#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>

#include "app/customers_rows.h"
#include "app/order_queries.h"
#include "app/orders_rows.h"
#include "app/payments_rows.h"
#include "bridge/registry.h"
#include "bench.h"
#include "large_db.h"
#include "models/json_record.h"
#include "sql_baseline.h"

namespace {

using namespace hv;
using namespace hv::bench;

// The widths have to match those in printLine, or the headings no longer stand over their columns.
void printHeader() {
    std::printf("%-44s %7s %26s %26s %26s %8s\n", "operation: median (min–max) ms", "rows", "registry", "App only",
                "raw SQL", "ratio");
}

// One line: the registry call, the App routine and, when there is one, the raw SQL.
void printLine(const std::string& name, size_t rows, const std::vector<Stats>& s) {
    // Only s[0] is required; a missing App or SQL measurement becomes a dash padded to the same 26
    // columns. The temporary strings behind c_str() live until printf returns, because they belong
    // to the same full expression.
    std::printf("%-44s %7zu %s %s %s %8s\n", name.c_str(), rows, FormatStats(s[0]).c_str(),
                s.size() > 1 ? FormatStats(s[1]).c_str() : fmt::format("{:>26}", "—").c_str(),
                s.size() > 2 ? FormatStats(s[2]).c_str() : fmt::format("{:>26}", "—").c_str(),
                s.size() > 2 ? FormatRatio(s[0], s[2]).c_str() : "—");
    std::fflush(stdout);
}

json twentyLines(int seed) {
    json bom = json::array();
    for (int i = 0; i < 20; ++i)
        bom.push_back({{"materialId", 1 + (seed + i) % 400},
                       {"materialName", fmt::format("铝塑板{:03d}", i)},
                       {"spec", "3mm"},
                       {"unit", "张"},
                       {"qty", 1.5 + i},
                       {"price", 12.34 + i}});
    return bom;
}

// The reads come first and the writes last, because the writes add orders and payments to this
// section's copy and would change what the listings return.
void ordersBench() {
    LargeApp large;
    App& app = large.app();
    auto db = app.db();
    // Few repetitions for the long listings and many for calls on a single record. Both counts are
    // odd, so the median is a real sample.
    const int listReps = 7;
    const int oneReps = 101;

    printHeader();

    // Times one operation in its three forms. The position in the list decides the column:
    // registry, App, SQL. The printed row count is the one app_ returned on its last run; the
    // count from sql is dropped.
    auto list = [&](const std::string& name, const std::string& op, const std::string& args, int reps,
                    const std::function<size_t()>& app_, const std::function<size_t()>& sql) {
        size_t rows = 0;
        auto s = InterleavedMs(reps, {RegistryCall(app, op, args), [&] { rows = app_(); }, [&] { (void)sql(); }});
        printLine(name, rows, s);
    };
    // The same filter goes to the registry as JSON, to listOrders and to the raw query, so the
    // three columns do the same selection.
    auto orderList = [&](const std::string& name, OrderFilter f) {
        list(name, "ListOrders", json::array({toJson(f)}).dump(), listReps,
             [&] {
                 // Locked inside the timed function and released when it returns, so the
                 // connection is free for the function that follows in the round.
                 auto c = db->lock();
                 return listOrders(c, f, 0).value_or(std::vector<OrderRow>{}).size();
             },
             [&] {
                 auto c = db->lock();
                 return ReadEveryColumn(c, orderListQuery(f, 0));
             });
    };

    orderList("ListOrders, no filter", {});
    // The builder numbers orders as AD, the date and a sequence, for example AD20240315001, so
    // these eight digits pick out one day.
    orderList("ListOrders, keyword (one day's numbers)", {"20240315", "", 0});
    // Project names begin with one of the builder's twenty places, drawn evenly, hence about one
    // order in twenty.
    orderList("ListOrders, keyword (a place, ~5% of orders)", {"体育中心", "", 0});
    orderList("ListOrders, one customer", {"", "", 1234});
    orderList("ListOrders, status 部分回款", {"", "部分回款", 0});

    // One page of 100 rows at the top, in the middle and at the end of the listing: the rows
    // alone (what a screen asks while scrolling), and with the count and totals of everything
    // the filter matches (its first page).
    for (const char* op : {"PageOrders", "PageReceivables"})
        for (int64_t offset : {0, 30000, 99900})
            for (bool totals : {false, true})
                printLine(fmt::format("{}, 100 rows at {}{}", op, offset, totals ? ", with totals" : ""), 100,
                          InterleavedMs(listReps, {RegistryCall(app, op,
                                                                fmt::format(R"([{{"offset":{},"limit":100,"withTotals":{}}}])",
                                                                            offset, totals))}));
    // The row count in these page lines is the page size asked for, not a count of the answer.
    // About 5% of 100,000 orders is 5,000 matches, so offset 2000 lies well inside them.
    printLine("PageOrders, 100 rows at 2000, keyword (a place)", 100,
              InterleavedMs(listReps, {RegistryCall(app, "PageOrders",
                                                    R"([{"keyword":"体育中心","offset":2000,"limit":100}])")}));
    printLine("PageCustomers, 100 rows at 4900, no filter", 100,
              InterleavedMs(listReps, {RegistryCall(app, "PageCustomers", R"([{"offset":4900,"limit":100}])")}));
    // With 300,000 payments this is the last full page, the largest offset that still returns 100
    // rows.
    printLine("PagePayments, 100 rows at 299900, no filter", 100,
              InterleavedMs(listReps, {RegistryCall(app, "PagePayments", R"([{"offset":299900,"limit":100}])")}));
    // The same pages as a screen asks for them while scrolling: the rows alone.
    for (const auto& [label, op, args] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"PageOrders, 100 rows at 2000, keyword (a place), rows only", "PageOrders",
              R"([{"keyword":"体育中心","offset":2000,"limit":100,"withTotals":false}])"},
             {"PageCustomers, 100 rows at 0, no filter, rows only", "PageCustomers",
              R"([{"offset":0,"limit":100,"withTotals":false}])"},
             {"PageCustomers, 100 rows at 4900, no filter, rows only", "PageCustomers",
              R"([{"offset":4900,"limit":100,"withTotals":false}])"},
             {"PagePayments, 100 rows at 0, no filter, rows only", "PagePayments",
              R"([{"offset":0,"limit":100,"withTotals":false}])"},
             {"PagePayments, 100 rows at 299900, no filter, rows only", "PagePayments",
              R"([{"offset":299900,"limit":100,"withTotals":false}])"},
         })
        printLine(label, 100, InterleavedMs(listReps, {RegistryCall(app, op, args)}));
    printLine("SearchOrders, 20 matches", 20,
              InterleavedMs(oneReps, {RegistryCall(app, "SearchOrders", R"(["体育中心", 20])")}));

    {
        // An id inside the 100,000 orders, fixed so that the three forms read the same order on
        // every run.
        const int64_t id = 54321;
        list("GetOrder", "GetOrder", fmt::format("[{}]", id), oneReps,
             [&] { return app.GetOrder(id) ? size_t{1} : size_t{0}; },
             [&] {
                 // One order takes three statements: the order, its bill lines and its payments.
                 // They run under one lock, and n counts the rows of the three together, while the
                 // line printed shows 1 for the one order.
                 auto c = db->lock();
                 size_t n = ReadEveryColumn(c, std::string(kOrderStatement) + " WHERE o.id = ?", id);
                 n += ReadEveryColumn(c,
                                      "SELECT id, order_id, material_id, material_name, raw_material, bom_date, spec, "
                                      "unit, qty, price, amount FROM order_bom WHERE order_id = ? ORDER BY id",
                                      id);
                 n += ReadEveryColumn(c, std::string(kPaymentStatement) + " WHERE p.order_id = ? ORDER BY p.id DESC",
                                      id);
                 return n;
             });
    }

    // Once without a status and once with 未结款, to show the cost of the whole list against a
    // filtered one.
    for (const char* status : {"", "未结款"}) {
        OrderFilter f{"", status, 0};
        // ListReceivables is called on the App and is given no connection, so no lock is held
        // around it, unlike listOrders above.
        list(fmt::format("ListReceivables, status '{}'", status), "ListReceivables", json::array({toJson(f)}).dump(),
             listReps, [&] { return app.ListReceivables(f).value_or(std::vector<OrderRow>{}).size(); },
             [&] {
                 // The baseline is the order listing's query with the same filter; what the App
                 // does beyond it shows up in the ratio.
                 auto c = db->lock();
                 return ReadEveryColumn(c, orderListQuery(f, 0));
             });
    }

    // The arguments are the keyword and then the month; an empty keyword leaves only the month to
    // filter by.
    list("ListPayments, one month (2024-06)", "ListPayments", R"(["", "2024-06"])", listReps,
         [&] {
             auto c = db->lock();
             return listPayments(c, "", "2024-06").value_or(std::vector<PaymentRow>{}).size();
         },
         [&] {
             auto c = db->lock();
             return ReadEveryColumn(c, paymentListQuery("", "2024-06"));
         });
    list("ListPayments, keyword and month", "ListPayments", R"(["体育中心", "2024-06"])", listReps,
         [&] {
             auto c = db->lock();
             return listPayments(c, "体育中心", "2024-06").value_or(std::vector<PaymentRow>{}).size();
         },
         [&] {
             auto c = db->lock();
             return ReadEveryColumn(c, paymentListQuery("体育中心", "2024-06"));
         });

    // The customer register's own statements (customers_rows.cpp and order_payments.cpp), copied here to read
    // them bare: the count that picks the way, then either the listing with each customer's
    // figures searched, or the two passes over the orders and payments and the plain listing.
    auto customerList = [&](const std::string& name, const std::string& keyword, const std::string& category) {
        // Numbered placeholders let the keyword be bound once and used for three columns. The
        // category is ?2 after a keyword but ?1 without one, so the numbers have to agree with the
        // order in which bound() adds the values.
        std::string filters = " FROM customers c WHERE 1=1";
        if (!keyword.empty()) filters += " AND (c.name LIKE ?1 OR c.contact LIKE ?1 OR c.phone LIKE ?1)";
        if (!category.empty()) filters += keyword.empty() ? " AND c.category = ?1" : " AND c.category = ?2";
        // Attaches the arguments that the filters refer to. Each statement that contains the
        // filters text goes through here, or its placeholders would stay unbound and match
        // nothing.
        auto bound = [&](std::string sql) {
            BoundQuery q{std::move(sql), {}};
            if (!keyword.empty()) q.args.emplace_back("%" + keyword + "%");
            if (!category.empty()) q.args.emplace_back(category);
            return q;
        };
        list(name, "ListCustomers", json::array({keyword, category}).dump(), listReps,
             [&] {
                 auto c = db->lock();
                 return listCustomers(c, keyword, category).value_or(std::vector<CustomerRow>{}).size();
             },
             [&] {
                 auto c = db->lock();
                 Stmt counted = bound("SELECT COUNT(1)" + filters).prepare(c);
                 // If the count gives no row, 0 is used and the branch with subqueries is taken.
                 const int64_t listed = counted.step() ? counted.i64(0) : 0;
                 const char* columns =
                     "SELECT c.id, c.name, c.contact, c.phone, c.address, c.category, c.credit_limit, "
                     "c.id_card_path, c.remark, c.created_at, c.updated_at";
                 // 499 listed customers take the subqueries, 500 take the two full passes. The
                 // limit has to stay equal to the one in the customer register, or the baseline
                 // would measure a different way of working than the App's.
                 if (listed < 500) {
                     // Three lookups for each listed customer, a cost that grows with the
                     // customers listed. Payments reach their customer only through the order,
                     // hence the join.
                     return ReadEveryColumn(
                         c, bound(std::string(columns) +
                                  ", (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
                                  " (SELECT COALESCE(SUM(o.quote_amount),0) FROM orders o WHERE o.customer_id = c.id),"
                                  " (SELECT COALESCE(SUM(p.amount),0) FROM payments p JOIN orders o ON p.order_id = "
                                  "o.id WHERE o.customer_id = c.id)" +
                                  filters + " ORDER BY c.id DESC"));
                 }
                 // The bound leaves out no integer id, and the CAST comparison keeps only ids that
                 // are whole numbers. These two reads count in the time, but their row counts are
                 // dropped so that the result is the number of customers.
                 ReadEveryColumn(c, "SELECT customer_id, quote_amount, id FROM orders WHERE customer_id <= "
                                    "9223372036854775807 AND customer_id = CAST(customer_id AS INTEGER) "
                                    "ORDER BY customer_id, quote_amount");
                 ReadEveryColumn(c, "SELECT order_id, amount FROM payments WHERE order_id <= 9223372036854775807 "
                                    "AND order_id = CAST(order_id AS INTEGER) ORDER BY order_id, amount");
                 return ReadEveryColumn(c, bound(std::string(columns) + filters + " ORDER BY c.id DESC"));
             });
    };
    customerList("ListCustomers, no filter", "", "");
    // The builder draws the category evenly from four values, hence about a quarter.
    customerList("ListCustomers, category 零售 (~25%)", "", "零售");
    customerList("ListCustomers, keyword (a place, ~5%)", "体育中心", "");

    // Writes, with nothing to compare: each call is complete on its own (transaction, commit,
    // status, log row).
    printLine("GenerateOrderNo", 1, InterleavedMs(oneReps, {RegistryCall(app, "GenerateOrderNo", "[]")}));
    {
        // Shared by the three writes below and not reset between them, so each run sends different
        // data.
        int seed = 0;
        const auto& reg = AppRegistry();
        // 51 timed runs and the untimed first one add 52 orders. The registry is called directly
        // because RegistryCall repeats one fixed argument text, while here the JSON differs each
        // time; building it is part of the measured time.
        printLine("SaveOrder, new, 20 lines, generated number", 20, InterleavedMs(51, {[&] {
                      // Elements of a braced list are evaluated from left to right, so the
                      // customer id reads the seed before twentyLines(seed++) moves it on.
                      json in = {{"customerId", 1 + seed % 5000}, {"projectName", "基准测试项目"},
                                 {"projectType", "灯箱"}, {"bom", twentyLines(seed++)}};
                      (void)reg.serve(app, "SaveOrder", json::array({in}).dump());
                  }}));
        const int64_t id = 43210;
        // Read once before the timing, so that the update sends the order's own number back. If
        // the order cannot be read, an empty number is sent.
        auto row = app.GetOrder(id);
        printLine("SaveOrder, update, 20 lines", 20, InterleavedMs(51, {[&] {
                      json in = {{"id", id},         {"orderNo", row ? row->order.orderNo : ""},
                                 {"customerId", 77}, {"projectName", "基准测试修改"},
                                 {"status", "部分回款"}, {"bom", twentyLines(seed++)}};
                      (void)reg.serve(app, "SaveOrder", json::array({in}).dump());
                  }}));
        printLine("SavePayment, new", 1, InterleavedMs(oneReps, {[&] {
                      // Consecutive seeds land far apart: 7919 shares no factor with 100000, so
                      // the runs here hit different orders. After the 104 saves above seed is 104,
                      // 104 * 7919 = 823576, and the payment goes to order 23577; the next one
                      // goes to 31496.
                      json in = {{"orderId", 1 + (seed++ * 7919) % 100000}, {"amount", 12.5}, {"method", "现金"}};
                      (void)reg.serve(app, "SavePayment", json::array({in}).dump());
                  }}));
    }
}

}  // namespace

HV_BENCH_SECTION("orders", ordersBench);
