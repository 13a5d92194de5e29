/*
 * Checks the installation fields of orders and reads the schedule back from the orders table
 * joined to customers. One SQL expression decides the installation address for both the schedule
 * listing and the single-order lookup, so the two agree. The database only filters by date and
 * installer; the ordering is done in memory, because times are free text that SQL cannot sort by
 * time of day. The listing expects a query that has already passed checkInstallationQuery.
 */
#include "app/installations_rows.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "app/rows.h"
#include "core/install_time.h"
#include "core/text.h"
#include "store/clock.h"

namespace hv {

namespace {

// These limits are compared with Utf8Length, not with byte sizes. The refusal texts in
// checkInstallation spell the same numbers out, so change both together.
constexpr size_t kMaxInstallTime = 20, kMaxInstallAddress = 200, kMaxInstallNote = 500;

// The address is the order's own, or the customer's as it is now when the order left it empty.
// Reads orders `o` joined to their customer `c`.
constexpr const char* kInstallAddress =
    "CASE WHEN o.install_address <> '' THEN o.install_address ELSE COALESCE(c.address,'') END";

// The expressions need the aliases o and c in the query that uses them. The customer fields are
// wrapped in COALESCE because the LEFT JOIN yields NULL for an order without a matching customer.
// The addressFromCustomer flag only says that the order's own address is empty, so it is also true
// when the customer has none either.
const RowLayout<Installation> kInstallationColumns = {
    {"orderId", "o.id"},
    {"orderNo", "o.order_no"},
    {"installDate", "o.install_date"},
    {"installTime", "o.install_time"},
    {"installer", "o.installer"},
    {"customerId", "o.customer_id"},
    {"customerName", "COALESCE(c.name,'')"},
    {"contact", "COALESCE(c.contact,'')"},
    {"phone", "COALESCE(c.phone,'')"},
    {"address", kInstallAddress},
    {"addressFromCustomer", "o.install_address = ''"},
    {"projectName", "o.project_name"},
    {"installNote", "o.install_note"},
};

// Where a time stands in its day: readable times by their minute, then unreadable texts, then
// no time at all.
std::tuple<int, int, const std::string&, int64_t> scheduleKey(const Installation& i, std::optional<int> minute) {
    // The rank keeps a missing minute, which reads 0 below, from sorting as midnight. A time at
    // minute 870 gives (0, 870), an unreadable text (1, 0) and an empty one (2, 0). The tuple
    // refers to the row's own text, so the row must outlive the comparison.
    const int rank = minute ? 0 : (i.installTime.empty() ? 2 : 1);
    return {rank, minute.value_or(0), i.installTime, i.orderId};
}

}  // namespace

// An empty date is accepted and leaves the order out of listInstallations. The trimmed values are
// written back before the first check, so they stay trimmed even when the order is refused.
Denied checkInstallation(OrderInput& in) {
    in.installDate = Trim(in.installDate);
    in.installTime = Trim(in.installTime);
    in.installAddress = Trim(in.installAddress);
    if (!in.installDate.empty() && !IsDateText(in.installDate)) return "安装日期格式应为 YYYY-MM-DD";
    if (Utf8Length(in.installTime) > kMaxInstallTime) return "安装时间不超过 20 个字";
    if (Utf8Length(in.installAddress) > kMaxInstallAddress) return "安装地址不超过 200 个字";
    if (Utf8Length(in.installNote) > kMaxInstallNote) return "安装备注不超过 500 个字";
    return std::nullopt;
}

Denied checkInstallationQuery(InstallationQuery& q) {
    q.from = Trim(q.from);
    q.to = Trim(q.to);
    q.installer = Trim(q.installer);
    if (!IsDateText(q.from)) return "开始日期格式应为 YYYY-MM-DD";
    if (!IsDateText(q.to)) return "结束日期格式应为 YYYY-MM-DD";
    // Plain text comparison is enough here, since year-first dates of fixed width sort as text in
    // calendar order.
    if (q.from > q.to) return "开始日期不能晚于结束日期";
    return std::nullopt;
}

// The LEFT JOIN matters: an order whose customer is gone still answers with its own address.
Result<std::string> installAddressOf(Conn& c, int64_t orderId) {
    static const std::string sql = std::string("SELECT ") + kInstallAddress +
                                   " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id WHERE o.id = ?";
    return HV_TRY(c.queryText(sql, orderId)).value_or("");
}

Result<std::vector<Installation>> listInstallations(Conn& c, const InstallationQuery& q) {
    static const std::string base = "SELECT " + kInstallationColumns.select() +
                                    " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id"
                                    " WHERE o.install_date <> '' AND o.install_date >= ? AND o.install_date <= ?";
    // The installer must match whole, not in part. The column is trimmed as in listInstallers, so
    // a name picked from that list finds its orders despite stray blanks.
    Stmt s = q.installer.empty() ? c.query(base, q.from, q.to)
                                 : c.query(base + " AND TRIM(o.installer) = ?", q.from, q.to, q.installer);
    auto rows = HV_TRY(readRows(s, kInstallationColumns));
    // Each time text is parsed once up front rather than in every comparison. The sort then moves
    // indexes only, which keeps minutes[k] belonging to rows[k] until the rows are moved out.
    std::vector<std::optional<int>> minutes;
    minutes.reserve(rows.size());
    for (const auto& r : rows) minutes.push_back(InstallTimeMinutes(r.installTime));
    std::vector<size_t> order(rows.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (rows[a].installDate != rows[b].installDate) return rows[a].installDate < rows[b].installDate;
        return scheduleKey(rows[a], minutes[a]) < scheduleKey(rows[b], minutes[b]);
    });
    std::vector<Installation> out;
    out.reserve(rows.size());
    for (size_t k : order) out.push_back(std::move(rows[k]));
    return out;
}

Result<std::vector<std::string>> listInstallers(Conn& c) {
    // Trimming happens before DISTINCT, so "A " and "A" come back as one name, and ORDER BY 1
    // sorts by that trimmed text.
    Stmt s = c.query("SELECT DISTINCT TRIM(installer) FROM orders WHERE TRIM(installer) <> '' ORDER BY 1");
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    // The loop ends both on the last row and on a failure; this check keeps a partial list from
    // passing as complete.
    if (!s.ok()) return Err(s.error());
    return out;
}

}  // namespace hv
