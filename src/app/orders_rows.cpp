#include "app/orders_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "app/bill_pricing.h"
#include "app/order_queries.h"
#include "app/rows.h"
#include "core/keyword.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"
#include "store/clock.h"
#include "store/store.h"

namespace hv {

namespace {

// An order's deposit sum: SQLite adds it as it searches the deposit index payments(order_id,
// kind, amount), smallest amount first; the server in the same order (as kServerPaidOfOrder).
constexpr const char* kDepositOf =
    "COALESCE((SELECT SUM(p.amount) FROM payments p WHERE p.order_id = o.id AND p.kind = '定金'), 0)";
constexpr const char* kServerDepositOf =
    "COALESCE((SELECT SUM(s.amount) FROM (SELECT p.amount FROM payments p WHERE p.order_id = o.id AND p.kind = '定金' "
    "ORDER BY p.amount) AS s), 0)";

// The order statement's columns: every stored OrderRow field, the customer's name and the paid
// sum. The due amount and the profit are computed on reading. Both engines read the same
// columns; only the sums' SQL differs (orderColumns).
RowLayout<OrderRow> orderColumns(const char* paidOf, const char* depositOf) {
    return {
    {"id", "o.id"},
    {"orderNo", "o.order_no"},
    {"orderDate", "o.order_date"},
    {"customerId", "o.customer_id"},
    {"customerName", "COALESCE(c.name,'')"},
    {"projectName", "o.project_name"},
    {"projectType", "o.project_type"},
    {"size", "o.size"},
    {"craft", "o.craft"},
    {"dueDate", "o.due_date"},
    {"quoteAmount", "o.quote_amount"},
    {"paidAmount", paidOf},
    {"materialCost", "o.material_cost"},
    {"status", "o.status"},
    {"invoiceStatus", "o.invoice_status"},
    {"designer", "o.designer"},
    {"installer", "o.installer"},
    {"remark", "o.remark"},
    {"createdBy", "o.created_by"},
    {"createdAt", "o.created_at"},
    {"stage", "o.stage"},
    {"depositAmount", depositOf},
    {"installDate", "o.install_date"},
    {"installTime", "o.install_time"},
    {"installAddress", "o.install_address"},
    {"installNote", "o.install_note"},
    };
}
const std::string kPaidColumn = std::string(kPaidOfOrder) + " AS paid";
const std::string kServerPaidColumn = std::string(kServerPaidOfOrder) + " AS paid";
const RowLayout<OrderRow> kOrderColumns = orderColumns(kPaidColumn.c_str(), kDepositOf);
const RowLayout<OrderRow> kServerOrderColumns = orderColumns(kServerPaidColumn.c_str(), kServerDepositOf);

// The stored order columns a save writes, each with its value.
constexpr WriteColumn<OrderSave> kOrderWrites[] = {
    {"order_no", [](const OrderSave& s) -> BoundValue { return s.orderNo; }},
    {"order_date", [](const OrderSave& s) -> BoundValue { return s.in.orderDate; }},
    {"customer_id", [](const OrderSave& s) -> BoundValue { return s.in.customerId; }},
    {"project_name", [](const OrderSave& s) -> BoundValue { return s.projectName; }},
    {"project_type", [](const OrderSave& s) -> BoundValue { return s.in.projectType; }},
    {"size", [](const OrderSave& s) -> BoundValue { return s.in.size; }},
    {"craft", [](const OrderSave& s) -> BoundValue { return s.in.craft; }},
    {"due_date", [](const OrderSave& s) -> BoundValue { return s.in.dueDate; }},
    {"quote_amount", [](const OrderSave& s) -> BoundValue { return s.quote; }},
    {"material_cost", [](const OrderSave& s) -> BoundValue { return s.materialCost; }},
    {"status", [](const OrderSave& s) -> BoundValue { return s.in.status; }},
    {"invoice_status", [](const OrderSave& s) -> BoundValue { return s.in.invoiceStatus; }},
    {"designer", [](const OrderSave& s) -> BoundValue { return s.in.designer; }},
    {"installer", [](const OrderSave& s) -> BoundValue { return s.in.installer; }},
    {"remark", [](const OrderSave& s) -> BoundValue { return s.in.remark; }},
    {"created_by", [](const OrderSave& s) -> BoundValue { return s.createdBy; }, Writes::InsertOnly},
    {"created_at", [](const OrderSave& s) -> BoundValue { return s.now; }, Writes::InsertOnly},
    {"updated_at", [](const OrderSave& s) -> BoundValue { return s.now; }},
    {"stage", [](const OrderSave& s) -> BoundValue { return s.stage; }, Writes::InsertOnly},
    {"install_date", [](const OrderSave& s) -> BoundValue { return s.in.installDate; }},
    {"install_time", [](const OrderSave& s) -> BoundValue { return s.in.installTime; }},
    {"install_address", [](const OrderSave& s) -> BoundValue { return s.in.installAddress; }},
    {"install_note", [](const OrderSave& s) -> BoundValue { return s.in.installNote; }},
};
const TableWrites<OrderSave> kOrderTable{"orders", kOrderWrites};

const RowLayout<BOMItem> kBOMColumns = {
    {"id", "id"},         {"orderId", "order_id"}, {"materialId", "material_id"}, {"materialName", "material_name"},
    {"rawMaterial", "raw_material"}, {"bomDate", "bom_date"}, {"spec", "spec"}, {"unit", "unit"},
    {"qty", "qty"},       {"price", "price"},      {"amount", "amount"},
    {"width", "width"},   {"height", "height"},    {"pieces", "pieces"},          {"pricingMode", "pricing_mode"},
    {"costPrice", "cost_price"},     {"minCharge", "min_charge"},                 {"minArea", "min_area"},
};

// Each read rounds afresh, and the due amount is not clamped (an overpaid order owes a
// negative amount).
void finishOrder(const Stmt&, OrderRow& r) {
    r.quoteAmount = RoundMoney(r.quoteAmount);
    r.paidAmount = RoundMoney(r.paidAmount);
    r.depositAmount = RoundMoney(r.depositAmount);
    r.dueAmount = RoundMoney(r.quoteAmount - r.paidAmount);
    r.materialCost = RoundMoney(r.materialCost);
    r.profit = RoundMoney(r.quoteAmount - r.materialCost);
}

// The remembered order types as stored: the entries decoded before the first one that is not a
// text (none when the value is not a JSON array). `complete` tells whether every entry decoded.
std::vector<std::string> storedOrderTypes(const std::string& value, bool& complete) {
    std::vector<std::string> out;
    complete = false;
    if (value.empty()) return out;
    json j = json::parse(value, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return out;
    for (const auto& e : j) {
        if (!e.is_string()) return out;
        out.push_back(e.get<std::string>());
    }
    complete = true;
    return out;
}

}  // namespace

const std::string kOrderStatement =
    "SELECT " + kOrderColumns.select() + " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id";
const std::string kServerOrderStatement =
    "SELECT " + kServerOrderColumns.select() + " FROM orders o LEFT JOIN customers c ON c.id = o.customer_id";

const std::string& orderStatement(const Conn& c) { return c.isServer() ? kServerOrderStatement : kOrderStatement; }

Stmt BoundQuery::prepare(Conn& c) const {
    Stmt s = c.query(sql);
    int i = 1;
    for (const auto& a : args) std::visit([&](const auto& v) { s.bindOne(i++, v); }, a);
    return s;
}

namespace {

// The order listing on the given order statement.
BoundQuery orderListQueryOn(const std::string& statement, const OrderFilter& filter, int limit) {
    BoundQuery q{statement + " WHERE 1=1", {}};
    std::string keyword = Trim(filter.keyword);
    if (!keyword.empty()) {
        q.sql += " AND (o.order_no LIKE ? OR o.project_name LIKE ? OR c.name LIKE ?)";
        std::string like = "%" + keyword + "%";
        q.args.insert(q.args.end(), {like, like, like});
    }
    if (!filter.status.empty() && filter.status != vocab::kAll) {
        q.sql += " AND o.status = ?";
        q.args.emplace_back(filter.status);
    }
    if (filter.customerId > 0) {
        q.sql += " AND o.customer_id = ?";
        q.args.emplace_back(filter.customerId);
    }
    if (!filter.stage.empty()) {
        q.sql += " AND o.stage = ?";
        q.args.emplace_back(filter.stage);
    }
    q.sql += " ORDER BY o.id DESC";
    if (limit > 0) {
        q.sql += " LIMIT ?";
        q.args.emplace_back(static_cast<int64_t>(limit));
    }
    return q;
}

}  // namespace

BoundQuery orderListQuery(const OrderFilter& filter, int limit) { return orderListQueryOn(kOrderStatement, filter, limit); }

BoundQuery orderListQuery(const Conn& c, const OrderFilter& filter, int limit) {
    return orderListQueryOn(orderStatement(c), filter, limit);
}

Result<void> forEachOrder(Conn& c, const OrderFilter& filter, int limit, const RowVisitor<OrderRow>& visit) {
    if (auto tooLong = keywordTooLong(Trim(filter.keyword))) return Err(*tooLong);
    Stmt s = orderListQuery(c, filter, limit).prepare(c);
    return forEachRow(s, kOrderColumns, finishOrder, visit);
}

Result<std::vector<OrderRow>> listOrders(Conn& c, const OrderFilter& filter, int limit) {
    return collectRows<OrderRow>([&](const auto& visit) { return forEachOrder(c, filter, limit, visit); });
}

Result<std::vector<OrderRow>> listReceivableRows(Conn& c, const OrderFilter& filter) {
    const bool statusFiltered = !filter.status.empty() && filter.status != vocab::kAll;
    // SQLite reads the listing and the caller keeps the rows that owe (they cost nothing to
    // pass). The server sends only those: on a large database most orders are settled, and
    // sending them over the network took half the call. Owing is what the rows read say:
    // round(round(quote) - round(paid)) above half a cent.
    if (!c.isServer() || (statusFiltered && filter.status != vocab::kSettled)) return listOrders(c, filter, 0);
    if (auto tooLong = keywordTooLong(Trim(filter.keyword))) return Err(*tooLong);
    BoundQuery q = orderListQuery(c, filter, 0);
    q.sql = "SELECT * FROM (" + q.sql.substr(0, q.sql.rfind(" ORDER BY o.id DESC")) +
            " OFFSET 0) AS r WHERE round_money(round_money(r.quote_amount) - round_money(r.paid)) > 0.005 ORDER BY "
            "r.id DESC";
    return readOrderRows(c, q);
}

Result<std::vector<OrderRow>> readOrderRows(Conn& c, const BoundQuery& q) {
    Stmt s = q.prepare(c);
    return readRows(s, kOrderColumns, finishOrder);
}

Result<std::optional<OrderRow>> loadOrderRow(Conn& c, int64_t id) {
    Stmt s = c.query(orderStatement(c) + " WHERE o.id = ?", id);
    return readFirst(s, kOrderColumns, finishOrder);
}

Result<std::vector<BOMItem>> loadBOM(Conn& c, int64_t orderId) {
    static const std::string sql = "SELECT " + kBOMColumns.select() + " FROM order_bom WHERE order_id = ? ORDER BY id";
    Stmt s = c.query(sql, orderId);
    return readRows(s, kBOMColumns, [](const Stmt&, BOMItem& b) {
        b.amount = RoundMoney(b.amount);
        finishBomPricing(b);
    });
}

std::string nextOrderNo(Conn& c) {
    std::string day = Today();
    std::erase(day, '-');
    const std::string prefix = "AD" + day;
    auto numbered = [&](int64_t seq) { return prefix + fmt::format("{:03d}", seq); };
    int64_t base = 0;
    // The numbers of the day, counted case-insensitively (SQLite's LIKE; the NOCASE index serves
    // it). The server's ILIKE reads every order instead, so there the same rows are counted as
    // ranges of the order-number index: the prefix is "AD" and digits, and a C-collated text
    // starts with P exactly when P <= text < P with its last character raised by one — one
    // range for each way of writing "AD".
    if (!c.isServer()) {
        if (auto n = c.queryInt("SELECT COUNT(1) FROM orders WHERE order_no LIKE ?", prefix + "%"); n && *n) base = **n;
    } else {
        std::string sql = "SELECT COUNT(1) FROM orders WHERE ";
        std::vector<std::string> bounds;
        for (const char* ad : {"AD", "Ad", "aD", "ad"}) {
            std::string from = ad + prefix.substr(2), to = from;
            ++to.back();
            sql += bounds.empty() ? "" : " OR ";
            sql += "(order_no >= ? AND order_no < ?)";
            bounds.push_back(std::move(from));
            bounds.push_back(std::move(to));
        }
        Stmt q = c.query(sql);
        for (size_t i = 0; i < bounds.size(); ++i) q.bindOne(static_cast<int>(i) + 1, bounds[i]);
        if (q.step()) base = q.i64(0);
    }
    for (int64_t k = 1; k <= 1000; ++k) {
        std::string candidate = numbered(base + k);
        auto n = c.queryInt("SELECT COUNT(1) FROM orders WHERE order_no = ?", candidate);
        if (!n || !*n || **n == 0) return candidate;
    }
    return numbered(base + 1);
}

Result<int64_t> insertOrder(Conn& c, const OrderSave& save, bool* duplicateNo) {
    return kOrderTable.insert(c, save, duplicateNo);
}

Result<int64_t> updateOrder(Conn& c, const OrderSave& save, int64_t id, bool* duplicateNo) {
    return kOrderTable.updateIfUnchanged(c, save, id, save.in.baseUpdatedAt, duplicateNo);
}

bool countsInBill(const BOMItem& line) { return line.qty != 0 && !Trim(line.materialName).empty(); }

Result<void> saveBOM(Conn& c, int64_t orderId, const std::vector<BOMItem>& lines) {
    Stmt s = c.query(
        "INSERT INTO order_bom(order_id, material_id, material_name, raw_material, bom_date, spec, unit, qty, price, "
        "amount, width, height, pieces, pricing_mode, cost_price, min_charge, min_area) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!s.ok()) return Err(s.error());
    for (const auto& line : lines) {
        if (!countsInBill(line)) continue;
        s.reset().bindAllRef(orderId, line.materialId, line.materialName, line.rawMaterial, line.bomDate, line.spec,
                             line.unit, line.qty, line.price, line.amount, line.width, line.height, line.pieces,
                             line.pricingMode, line.costPrice, line.minCharge, line.minArea);
        if (!s.run()) return Err(s.error());
    }
    return {};
}

std::vector<std::string> orderTypeOptions(Conn& c) {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    auto take = [&](const std::string& raw) {
        std::string t = Trim(raw);
        if (t.empty() || !taken.insert(t).second) return;
        out.push_back(std::move(t));
    };
    bool complete = false;
    auto remembered = storedOrderTypes(readSetting(c, kOrderTypesKey), complete);
    if (complete)
        for (const auto& t : remembered) take(t);
    Stmt s = c.query("SELECT DISTINCT project_type FROM orders WHERE TRIM(project_type) <> '' ORDER BY project_type");
    while (s.step()) take(s.text(0));
    return out;
}

void rememberOrderType(Conn& c, const std::string& type) {
    std::string t = Trim(type);
    if (t.empty()) return;
    bool complete = false;
    auto types = storedOrderTypes(readSetting(c, kOrderTypesKey), complete);
    if (std::find(types.begin(), types.end(), t) != types.end()) return;
    types.push_back(std::move(t));
    try {
        (void)writeSetting(c, kOrderTypesKey.key, json(types).dump());
    } catch (const json::exception&) {
        // A text that cannot be encoded is simply not remembered.
    }
}

Result<std::string> readOrderStamp(Conn& c, int64_t id) {
    auto stamp = HV_TRY(c.queryText("SELECT updated_at FROM orders WHERE id = ?", id));
    return stamp.value_or("");
}

}  // namespace hv
