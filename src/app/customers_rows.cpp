#include "app/customers_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/order_payments.h"
#include "app/paging.h"
#include "app/rows.h"
#include "core/keyword.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"

namespace hv {

namespace {

const RowLayout<Customer> kCustomerColumns = {
    {"id", "id"},
    {"name", "name"},
    {"contact", "contact"},
    {"phone", "phone"},
    {"address", "address"},
    {"category", "category"},
    {"creditLimit", "credit_limit"},
    {"idCardPath", "id_card_path"},
    {"remark", "remark"},
    {"createdAt", "created_at"},
    {"updatedAt", "updated_at"},
    {"priceLevel", "price_level"},
};

// A stored level other than 1, 2 or 3 (a restored file) quotes as level 1.
void finishCustomer(const Stmt&, Customer& c) {
    if (c.priceLevel < 1 || c.priceLevel > 3) c.priceLevel = 1;
}

constexpr WriteColumn<CustomerSave> kCustomerWrites[] = {
    {"name", [](const CustomerSave& s) -> BoundValue { return s.name; }},
    {"contact", [](const CustomerSave& s) -> BoundValue { return s.in.contact; }},
    {"phone", [](const CustomerSave& s) -> BoundValue { return s.in.phone; }},
    {"address", [](const CustomerSave& s) -> BoundValue { return s.in.address; }},
    {"category", [](const CustomerSave& s) -> BoundValue { return s.category; }},
    {"credit_limit", [](const CustomerSave& s) -> BoundValue { return s.in.creditLimit; }},
    {"id_card_path", [](const CustomerSave& s) -> BoundValue { return s.in.idCardPath; }},
    {"remark", [](const CustomerSave& s) -> BoundValue { return s.in.remark; }},
    {"created_at", [](const CustomerSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
    {"updated_at", [](const CustomerSave& s) -> BoundValue { return s.now; }},
    {"price_level", [](const CustomerSave& s) -> BoundValue { return s.in.priceLevel; }},
};
const TableWrites<CustomerSave> kCustomerTable{"customers", kCustomerWrites};

// A customer's order count, quote sum and paid sum, searched in the orders and payments for that
// customer alone.
constexpr const char* kCustomerFigures =
    ", (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
    " (SELECT COALESCE(SUM(o.quote_amount),0) FROM orders o WHERE o.customer_id = c.id),"
    " (SELECT COALESCE(SUM(p.amount),0) FROM payments p JOIN orders o ON p.order_id = o.id"
    " WHERE o.customer_id = c.id)";
// The same on a server. A sum of doubles depends on the order it adds them in: SQLite adds in the
// order its indexes visit the rows (see customerTotals), PostgreSQL in any order, so there each
// SUM names SQLite's order and the cents come out the same on both engines.
constexpr const char* kServerCustomerFigures =
    ", (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
    " (SELECT COALESCE(SUM(o.quote_amount ORDER BY o.quote_amount),0) FROM orders o WHERE o.customer_id = c.id),"
    " (SELECT COALESCE(SUM(p.amount ORDER BY o.id, p.amount),0) FROM payments p JOIN orders o ON p.order_id = o.id"
    " WHERE o.customer_id = c.id)";
const char* customerFigures(const Conn& c) { return c.isServer() ? kServerCustomerFigures : kCustomerFigures; }

// How many other customers carry exactly the customer's name: one look-up in the name index.
constexpr const char* kNamesakes = ", (SELECT COUNT(1) FROM customers n WHERE n.name = c.name AND n.id <> c.id)";

// Listing fewer customers than this, searching each one's orders and payments (about a tenth of
// a millisecond per customer) costs less than reading all of them once (about 90 ms for a hundred
// thousand orders).
constexpr int64_t kSearchEachBelow = 500;

// One customer's order count and unrounded sums of quotes and payments.
struct CustomerTotals {
    int64_t customerId = 0;
    int64_t orderCount = 0;
    double quote = 0;
    double paid = 0;
};

// The totals of every customer id that orders refer to, ascending, from one pass over the orders
// index and one over the payments index instead of three index searches per customer. They must
// come out bit for bit as kCustomerFigures gives them, and each SUM there adds into one double in
// the order SQLite visits the rows: the quotes by searching orders(customer_id, quote_amount), so
// smallest quote first; the payments by walking the customer's orders through orders(customer_id),
// so in id order, and each order's payments through payments(order_id, amount), so smallest amount
// first, all into one running total.
Result<std::vector<CustomerTotals>> customerTotals(Conn& c) {
    // Only a key equal to a whole number can equal a customer id: the bound leaves out text (it
    // sorts after every number), the CAST fractions. BIGINT, not INTEGER: SQLite reads either as its
    // 64-bit integer, while on PostgreSQL INTEGER is 32 bits and would refuse a larger id.
    Stmt s = c.query(
        "SELECT customer_id, quote_amount, id FROM orders WHERE customer_id <= 9223372036854775807 "
        "AND customer_id = CAST(customer_id AS BIGINT) ORDER BY customer_id, quote_amount");
    std::vector<CustomerTotals> out;
    std::vector<std::pair<int64_t, size_t>> orders;  // order id, its customer's place in `out`
    while (s.step()) {
        const int64_t customerId = s.i64(0);
        if (out.empty() || out.back().customerId != customerId) out.push_back({customerId});
        out.back().orderCount += 1;
        out.back().quote += s.dbl(1);
        orders.emplace_back(s.i64(2), out.size() - 1);
    }
    if (!s.ok()) return Err(s.error());

    auto payments = OrderPayments::read(c);
    if (!payments) return Err(payments.error());
    // Going through all orders in id order hands each customer its orders in id order; both lists
    // run in id order, so one walk over the payments serves them all.
    std::sort(orders.begin(), orders.end());
    const auto& paidIds = payments->orderIds();
    size_t next = 0;
    for (const auto& [orderId, customer] : orders) {
        while (next < paidIds.size() && paidIds[next] < orderId) ++next;
        if (next == paidIds.size()) break;
        if (paidIds[next] != orderId) continue;
        for (double amount : payments->amounts(next)) out[customer].paid += amount;
    }
    return out;
}

// A customer without orders has zero totals.
CustomerTotals totalsOf(const std::vector<CustomerTotals>& totals, int64_t customerId) {
    auto it = std::lower_bound(totals.begin(), totals.end(), customerId,
                               [](const CustomerTotals& t, int64_t id) { return t.customerId < id; });
    return it != totals.end() && it->customerId == customerId ? *it : CustomerTotals{customerId};
}

// customerTotals on a server, as columns and joins of the listing: each customer's quotes and
// payments grouped once over all orders and payments, each sum adding in the order SQLite's
// indexes give the rows (quotes smallest first; payments by order id, then smallest amount first),
// so the cents come out as on SQLite. The rows come from sorted sub-selects, which PostgreSQL
// groups and adds up in the order they come (as kServerPaidOfOrder).
constexpr const char* kServerCustomerTotalsColumns = ", COALESCE(q.n, 0), COALESCE(q.s, 0), COALESCE(pd.s, 0)";
constexpr const char* kServerCustomerTotals =
    " FROM customers c"
    " LEFT JOIN (SELECT r.cid, COUNT(1) AS n, SUM(r.quote) AS s FROM (SELECT customer_id AS cid, quote_amount AS quote"
    " FROM orders ORDER BY customer_id, quote_amount) AS r GROUP BY r.cid) q ON q.cid = c.id"
    " LEFT JOIN (SELECT r.cid, SUM(r.amount) AS s FROM (SELECT o.customer_id AS cid, p.amount FROM payments p"
    " JOIN orders o ON o.id = p.order_id ORDER BY o.customer_id, o.id, p.amount) AS r GROUP BY r.cid) pd"
    " ON pd.cid = c.id";

bool filtersCategory(const std::string& category) { return !category.empty() && category != vocab::kAll; }

}  // namespace

Result<void> forEachCustomer(Conn& c, const std::string& keyword, const std::string& category,
                             const RowVisitor<CustomerRow>& visit) {
    const std::string kw = Trim(keyword);
    if (auto tooLong = keywordTooLong(kw)) return Err(*tooLong);

    std::string where = " WHERE 1=1";
    if (!kw.empty()) where += " AND (c.name LIKE ? OR c.contact LIKE ? OR c.phone LIKE ?)";
    if (filtersCategory(category)) where += " AND c.category = ?";
    const std::string filters = " FROM customers c" + where;
    auto bindFilters = [&](Stmt& s) {
        int i = 1;
        if (!kw.empty()) {
            const std::string like = "%" + kw + "%";
            for (int k = 0; k < 3; ++k) s.bindOne(i++, like);
        }
        if (filtersCategory(category)) s.bindOne(i++, category);
    };

    // Every read on the one held connection, so the figures and the register come from the same rows.
    Stmt counted = c.query("SELECT COUNT(1)" + filters);
    bindFilters(counted);
    const int64_t listed = counted.step() ? counted.i64(0) : 0;
    if (!counted.ok()) return Err(counted.error());
    const bool searchEach = listed < kSearchEachBelow;

    // Many customers: SQLite reads every order and payment once and adds them up here
    // (customerTotals); the server adds them up itself in the same order (kServerCustomerTotals),
    // rather than sending every row over the network.
    const bool serverTotals = !searchEach && c.isServer();
    std::vector<CustomerTotals> totals;
    if (!searchEach && !serverTotals) totals = HV_TRY(customerTotals(c));
    const std::string sql =
        serverTotals ? fmt::format("SELECT {}{}{}{}{} ORDER BY c.id DESC", kCustomerColumns.select("c."), kNamesakes,
                                   kServerCustomerTotalsColumns, kServerCustomerTotals, where)
                     : fmt::format("SELECT {}{}{}{} ORDER BY c.id DESC", kCustomerColumns.select("c."), kNamesakes,
                                   searchEach ? customerFigures(c) : "", filters);
    Stmt s = c.query(sql);
    bindFilters(s);
    // The namesakes and then the figures follow the customer's own columns.
    const int figures = kCustomerColumns.columns() + 1;
    while (s.step()) {
        CustomerRow r;
        kCustomerColumns.read(s, r);
        r.namesakes = s.i64(figures - 1);
        const CustomerTotals t = searchEach || serverTotals
                                     ? CustomerTotals{r.id, s.i64(figures), s.dbl(figures + 1), s.dbl(figures + 2)}
                                     : totalsOf(totals, r.id);
        r.orderCount = t.orderCount;
        r.totalQuote = RoundMoney(t.quote);
        r.totalPaid = RoundMoney(t.paid);
        // From the unrounded sums: rounding each total first could be a cent off.
        r.totalDue = RoundMoney(t.quote - t.paid);
        if (auto v = visit(r); !v) return v;
    }
    if (!s.ok()) return Err(s.error());
    return {};
}

Result<std::vector<CustomerRow>> listCustomers(Conn& c, const std::string& keyword, const std::string& category) {
    return collectRows<CustomerRow>([&](const auto& visit) { return forEachCustomer(c, keyword, category, visit); });
}

Result<std::vector<Customer>> listCustomersByName(Conn& c) {
    // Namesakes in id order: SQLite reads them so from its name index, a server in any order.
    static const std::string sql = "SELECT " + kCustomerColumns.select() + " FROM customers ORDER BY name, id";
    Stmt s = c.query(sql);
    return readRows(s, kCustomerColumns, finishCustomer);
}

Result<std::vector<Customer>> customersNamed(Conn& c, const std::string& name) {
    static const std::string sql =
        "SELECT " + kCustomerColumns.select("c.") + " FROM customers c WHERE c.name = ? ORDER BY c.id DESC LIMIT 50";
    Stmt s = c.query(sql, name);
    return readRows(s, kCustomerColumns, finishCustomer);
}

Result<std::optional<Customer>> readCustomer(Conn& c, int64_t id) {
    static const std::string sql = "SELECT " + kCustomerColumns.select("c.") + " FROM customers c WHERE c.id = ?";
    Stmt s = c.query(sql, id);
    return readFirst(s, kCustomerColumns, finishCustomer);
}

Result<int64_t> insertCustomer(Conn& c, const CustomerSave& save) { return kCustomerTable.insert(c, save); }

Result<int64_t> updateCustomer(Conn& c, const CustomerSave& save, int64_t id) {
    return kCustomerTable.updateIfUnchanged(c, save, id, save.in.baseUpdatedAt);
}

Result<CustomerPage> pageCustomers(Conn& c, const CustomerPageQuery& q) {
    if (auto added = addMoneyRounding(c); !added) return Err(added.error());
    const std::string kw = Trim(q.keyword);
    std::string where = " WHERE 1=1";
    if (!kw.empty()) where += " AND (c.name LIKE ? OR c.contact LIKE ? OR c.phone LIKE ?)";
    if (filtersCategory(q.category)) where += " AND c.category = ?";
    auto bindFilters = [&](Stmt& s) {
        int i = 1;
        if (!kw.empty()) {
            const std::string like = "%" + kw + "%";
            for (int k = 0; k < 3; ++k) s.bindOne(i++, like);
        }
        if (filtersCategory(q.category)) s.bindOne(i++, q.category);
        return i;
    };

    CustomerPage page;
    // A page's figures searched for its customers alone, as the listing does for few customers.
    // SQLite works out the figures of the page's rows only; the server works them out for every
    // row it skips to reach the page too (all 5,000 for the last page), so there the page's ids
    // are chosen first, as the order pages do.
    const std::string pageSql =
        c.isServer()
            ? fmt::format("SELECT {}{}{} FROM customers c WHERE c.id IN (SELECT c.id FROM customers c{} ORDER BY "
                          "c.id DESC LIMIT ? OFFSET ?) ORDER BY c.id DESC",
                          kCustomerColumns.select("c."), kNamesakes, customerFigures(c), where)
            : fmt::format("SELECT {}{}{} FROM customers c{} ORDER BY c.id DESC LIMIT ? OFFSET ?",
                          kCustomerColumns.select("c."), kNamesakes, customerFigures(c), where);
    Stmt s = c.query(pageSql);
    int next = bindFilters(s);
    s.bindOne(next++, q.limit);
    s.bindOne(next, q.offset);
    // The namesakes and then the figures follow the customer's own columns.
    const int figures = kCustomerColumns.columns() + 1;
    while (s.step()) {
        CustomerRow r;
        kCustomerColumns.read(s, r);
        r.namesakes = s.i64(figures - 1);
        r.orderCount = s.i64(figures);
        r.totalQuote = RoundMoney(s.dbl(figures + 1));
        r.totalPaid = RoundMoney(s.dbl(figures + 2));
        r.totalDue = RoundMoney(s.dbl(figures + 1) - s.dbl(figures + 2));
        page.rows.push_back(std::move(r));
    }
    if (!s.ok()) return Err(s.error());
    if (!q.withTotals) return page;

    Stmt counted = c.query("SELECT COUNT(1) FROM customers c" + where);
    bindFilters(counted);
    page.total = counted.step() ? counted.i64(0) : 0;
    if (!counted.ok()) return Err(counted.error());
    // Few customers: each one's figures searched; many: every customer's figures grouped in one
    // pass over the orders and one over the payments.
    // SQLite groups the quotes from orders(customer_id, quote_amount) and the payments walking
    // orders(customer_id) and payments(order_id, amount): the orders the server's form names.
    const std::string totalsSql =
        page.total < kSearchEachBelow
            ? fmt::format("SELECT 0{} FROM customers c{}", customerFigures(c), where)
        : c.isServer()
            ? std::string("SELECT 0, 0, COALESCE(q.s, 0), COALESCE(pd.s, 0)") + kServerCustomerTotals + where
            : std::string("SELECT 0, 0, COALESCE(q.s, 0), COALESCE(pd.s, 0) FROM customers c"
              " LEFT JOIN (SELECT customer_id AS cid, SUM(quote_amount) AS s FROM orders GROUP BY customer_id) q"
              " ON q.cid = c.id LEFT JOIN (SELECT o.customer_id AS cid, SUM(p.amount) AS s FROM payments p JOIN"
              " orders o ON o.id = p.order_id GROUP BY o.customer_id) pd ON pd.cid = c.id") +
                  where;
    Stmt sums = c.query("WITH f(n, k, q, p) AS (" + totalsSql +
                        ") SELECT SUM(round_money(q)), SUM(round_money(p)), SUM(round_money(q - p)) FROM f");
    bindFilters(sums);
    if (sums.step()) {
        auto at = [&](int col) { return sums.isNull(col) ? 0.0 : RoundMoney(sums.dbl(col)); };
        page.sums = {at(0), at(1), at(2)};
    }
    if (!sums.ok()) return Err(sums.error());
    return page;
}

}  // namespace hv
