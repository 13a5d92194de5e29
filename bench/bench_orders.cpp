// Orders, payments and receivables on the large database: the median time of each operation
// through the registry (JSON text in, JSON text out), the same work without the JSON (the App
// routine alone), and the time of preparing and stepping the same SQL on the same connection
// without reading a column. The ratio registry / SQL is what the listing adds on top of SQLite.
#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/order_queries.h"
#include "bridge/registry.h"
#include "bench.h"
#include "large_db.h"
#include "models/json_record.h"

namespace {

using namespace hv;
using namespace hv::bench;

// Steps a statement to its end without reading a column; answers the number of rows.
size_t stepAll(Stmt s) {
    size_t n = 0;
    while (s.step()) ++n;
    return n;
}

struct Line {
    std::string name;
    size_t rows = 0;
    double callMs = 0;
    std::optional<double> appMs, sqlMs;
};

void print(const Line& l) {
    auto opt = [](std::optional<double> v) { return v ? fmt::format("{:10.3f}", *v) : fmt::format("{:>10}", "—"); };
    std::string ratio = l.sqlMs && *l.sqlMs > 0 ? fmt::format("{:7.2f}×", l.callMs / *l.sqlMs) : "      —";
    std::printf("%-44s %7zu %10.3f %s %s %s\n", l.name.c_str(), l.rows, l.callMs, opt(l.appMs).c_str(),
                opt(l.sqlMs).c_str(), ratio.c_str());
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

void ordersBench() {
    LargeApp large;
    App& app = large.app();
    auto db = app.db();
    const int listReps = 7;
    const int oneReps = 101;

    std::printf("%-44s %7s %10s %10s %10s %8s\n", "operation (median ms)", "rows", "registry", "App only", "raw SQL",
                "ratio");

    auto list = [&](const std::string& name, const std::string& op, const std::string& args, int reps,
                    const std::function<size_t()>& app_, const std::function<size_t()>& sql) {
        Line l{name};
        l.callMs = MedianCallMs(app, op, args, reps);
        l.appMs = medianMs(reps, [&] { l.rows = app_(); });
        l.sqlMs = medianMs(reps, [&] { (void)sql(); });
        print(l);
    };
    auto orderList = [&](const std::string& name, OrderFilter f) {
        list(name, "ListOrders", json::array({toJson(f)}).dump(), listReps,
             [&] { return app.listOrders(f, 0).value_or(std::vector<OrderRow>{}).size(); },
             [&] {
                 auto c = db->lock();
                 return stepAll(orderListQuery(f, 0).prepare(c));
             });
    };

    orderList("ListOrders, no filter", {});
    orderList("ListOrders, keyword (one day's numbers)", {"20240315", "", 0});
    orderList("ListOrders, keyword (a place, ~5% of orders)", {"体育中心", "", 0});
    orderList("ListOrders, one customer", {"", "", 1234});
    orderList("ListOrders, status 部分回款", {"", "部分回款", 0});

    {
        const int64_t id = 54321;
        list("GetOrder", "GetOrder", fmt::format("[{}]", id), oneReps,
             [&] { return app.GetOrder(id) ? size_t{1} : size_t{0}; },
             [&] {
                 auto c = db->lock();
                 size_t n = stepAll(c.query(std::string(kOrderStatement) + " WHERE o.id = ?", id));
                 n += stepAll(c.query("SELECT id, order_id, material_id, material_name, raw_material, bom_date, spec, "
                                      "unit, qty, price, amount FROM order_bom WHERE order_id = ? ORDER BY id",
                                      id));
                 n += stepAll(c.query(std::string(kPaymentStatement) + " WHERE p.order_id = ? ORDER BY p.id DESC", id));
                 return n;
             });
    }

    for (const char* status : {"", "未结款"}) {
        OrderFilter f{"", status, 0};
        list(fmt::format("ListReceivables, status '{}'", status), "ListReceivables", json::array({toJson(f)}).dump(),
             listReps, [&] { return app.ListReceivables(f).value_or(std::vector<OrderRow>{}).size(); },
             [&] {
                 auto c = db->lock();
                 return stepAll(orderListQuery(f, 0).prepare(c));
             });
    }

    list("ListPayments, one month (2024-06)", "ListPayments", R"(["", "2024-06"])", listReps,
         [&] { return app.listPayments("", "2024-06").value_or(std::vector<PaymentRow>{}).size(); },
         [&] {
             auto c = db->lock();
             return stepAll(paymentListQuery("", "2024-06").prepare(c));
         });
    list("ListPayments, keyword and month", "ListPayments", R"(["体育中心", "2024-06"])", listReps,
         [&] { return app.listPayments("体育中心", "2024-06").value_or(std::vector<PaymentRow>{}).size(); },
         [&] {
             auto c = db->lock();
             return stepAll(paymentListQuery("体育中心", "2024-06").prepare(c));
         });

    // The customer register's own statements (customers.cpp and paid_sums.cpp), copied here to step
    // them bare: the count that picks the way, then either the listing with each customer's
    // figures searched, or the two passes over the orders and payments and the plain listing.
    auto customerList = [&](const std::string& name, const std::string& keyword, const std::string& category) {
        std::string filters = " FROM customers c WHERE 1=1";
        if (!keyword.empty()) filters += " AND (c.name LIKE ?1 OR c.contact LIKE ?1 OR c.phone LIKE ?1)";
        if (!category.empty()) filters += keyword.empty() ? " AND c.category = ?1" : " AND c.category = ?2";
        auto bound = [&](Stmt s) {
            int i = 1;
            if (!keyword.empty()) s.bindOne(i++, "%" + keyword + "%");
            if (!category.empty()) s.bindOne(i++, category);
            return s;
        };
        list(name, "ListCustomers", json::array({keyword, category}).dump(), listReps,
             [&] { return app.listCustomers(keyword, category).value_or(std::vector<CustomerRow>{}).size(); },
             [&] {
                 auto c = db->lock();
                 Stmt counted = bound(c.query("SELECT COUNT(1)" + filters));
                 const int64_t listed = counted.step() ? counted.i64(0) : 0;
                 const char* columns =
                     "SELECT c.id, c.name, c.contact, c.phone, c.address, c.category, c.credit_limit, "
                     "c.id_card_path, c.remark, c.created_at, c.updated_at";
                 if (listed < 500) {
                     return stepAll(bound(c.query(
                         std::string(columns) +
                         ", (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
                         " (SELECT COALESCE(SUM(o.quote_amount),0) FROM orders o WHERE o.customer_id = c.id),"
                         " (SELECT COALESCE(SUM(p.amount),0) FROM payments p JOIN orders o ON p.order_id = o.id"
                         " WHERE o.customer_id = c.id)" +
                         filters + " ORDER BY c.id DESC")));
                 }
                 stepAll(c.query("SELECT customer_id, quote_amount, id FROM orders WHERE customer_id <= "
                                 "9223372036854775807 AND customer_id = CAST(customer_id AS INTEGER) "
                                 "ORDER BY customer_id, quote_amount"));
                 stepAll(c.query("SELECT order_id, amount FROM payments WHERE order_id <= 9223372036854775807 "
                                 "AND order_id = CAST(order_id AS INTEGER) ORDER BY order_id, amount"));
                 return stepAll(bound(c.query(std::string(columns) + filters + " ORDER BY c.id DESC")));
             });
    };
    customerList("ListCustomers, no filter", "", "");
    customerList("ListCustomers, category 零售 (~25%)", "", "零售");
    customerList("ListCustomers, keyword (a place, ~5%)", "体育中心", "");

    // Writes: each call is complete on its own (transaction, commit, status, log row).
    {
        Line l{"GenerateOrderNo"};
        l.callMs = MedianCallMs(app, "GenerateOrderNo", "[]", oneReps);
        print(l);
    }
    {
        int seed = 0;
        const auto& reg = AppRegistry();
        Line l{"SaveOrder, new, 20 lines, generated number", 20};
        l.callMs = medianMs(51, [&] {
            json in = {{"customerId", 1 + seed % 5000}, {"projectName", "基准测试项目"}, {"projectType", "灯箱"},
                       {"bom", twentyLines(seed++)}};
            (void)reg.serve(app, "SaveOrder", json::array({in}).dump());
        });
        print(l);

        Line u{"SaveOrder, update, 20 lines", 20};
        const int64_t id = 43210;
        auto row = app.GetOrder(id);
        u.callMs = medianMs(51, [&] {
            json in = {{"id", id},         {"orderNo", row ? row->order.orderNo : ""},
                       {"customerId", 77}, {"projectName", "基准测试修改"},
                       {"status", "部分回款"}, {"bom", twentyLines(seed++)}};
            (void)reg.serve(app, "SaveOrder", json::array({in}).dump());
        });
        print(u);

        Line p{"SavePayment, new", 1};
        p.callMs = medianMs(oneReps, [&] {
            json in = {{"orderId", 1 + (seed++ * 7919) % 100000}, {"amount", 12.5}, {"method", "现金"}};
            (void)reg.serve(app, "SavePayment", json::array({in}).dump());
        });
        print(p);
    }
}

}  // namespace

HV_BENCH_SECTION("orders", ordersBench);
