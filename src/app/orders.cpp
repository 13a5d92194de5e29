// Orders: the order statement and listing every other area reads, one order's detail, the form's
// choices and remembered order types, order numbers, and saving and deleting an order together
// with its bill of materials.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "app/app.h"
#include "app/order_queries.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

const char* const kOrderStatement =
    "SELECT o.id, o.order_no, o.order_date, o.customer_id, COALESCE(c.name,''), o.project_name, o.project_type, "
    "o.size, o.craft, o.due_date, o.quote_amount, "
    "COALESCE((SELECT SUM(p.amount) FROM payments p WHERE p.order_id = o.id), 0) AS paid, "
    "o.material_cost, o.status, o.invoice_status, o.designer, o.installer, o.remark, o.created_by, o.created_at "
    "FROM orders o LEFT JOIN customers c ON c.id = o.customer_id";

Stmt BoundQuery::prepare(Conn& c) const {
    Stmt s = c.query(sql);
    int i = 1;
    for (const auto& a : args) std::visit([&](const auto& v) { s.bindOne(i++, v); }, a);
    return s;
}

BoundQuery orderListQuery(const OrderFilter& filter, int limit) {
    BoundQuery q{std::string(kOrderStatement) + " WHERE 1=1", {}};
    std::string keyword = Trim(filter.keyword);
    if (!keyword.empty()) {
        q.sql += " AND (o.order_no LIKE ? OR o.project_name LIKE ? OR c.name LIKE ?)";
        std::string like = "%" + keyword + "%";
        q.args.insert(q.args.end(), {like, like, like});
    }
    if (!filter.status.empty() && filter.status != "全部") {
        q.sql += " AND o.status = ?";
        q.args.emplace_back(filter.status);
    }
    if (filter.customerId > 0) {
        q.sql += " AND o.customer_id = ?";
        q.args.emplace_back(filter.customerId);
    }
    q.sql += " ORDER BY o.id DESC";
    if (limit > 0) {
        q.sql += " LIMIT ?";
        q.args.emplace_back(static_cast<int64_t>(limit));
    }
    return q;
}

namespace {

SimpleResult fail(std::string message) { return {false, std::move(message), 0, ""}; }

// One row of the order statement, with the computed money figures: each read rounds afresh,
// and the due amount is not clamped (an overpaid order owes a negative amount).
OrderRow readOrder(const Stmt& s) {
    OrderRow r;
    r.id = s.i64(0);
    r.orderNo = s.text(1);
    r.orderDate = s.text(2);
    r.customerId = s.i64(3);
    r.customerName = s.text(4);
    r.projectName = s.text(5);
    r.projectType = s.text(6);
    r.size = s.text(7);
    r.craft = s.text(8);
    r.dueDate = s.text(9);
    r.quoteAmount = RoundMoney(s.dbl(10));
    r.paidAmount = RoundMoney(s.dbl(11));
    r.dueAmount = RoundMoney(r.quoteAmount - r.paidAmount);
    r.materialCost = RoundMoney(s.dbl(12));
    r.profit = RoundMoney(r.quoteAmount - r.materialCost);
    r.status = s.text(13);
    r.invoiceStatus = s.text(14);
    r.designer = s.text(15);
    r.installer = s.text(16);
    r.remark = s.text(17);
    r.createdBy = s.text(18);
    r.createdAt = s.text(19);
    return r;
}

Result<std::vector<OrderRow>> scanOrders(Stmt& s) {
    std::vector<OrderRow> rows;
    while (s.step()) rows.push_back(readOrder(s));
    if (!s.ok()) return Err(s.error());
    return rows;
}

// A bill line counts (is stored and priced) when it names a material and has a quantity.
bool countsInBill(const BOMItem& line) { return line.qty != 0 && !Trim(line.materialName).empty(); }

// The quote: the unrounded products of the counting lines, summed, then rounded once.
double billTotal(const std::vector<BOMItem>& bom) {
    double sum = 0;
    for (const auto& line : bom)
        if (countsInBill(line)) sum += line.qty * line.price;
    return RoundMoney(sum);
}

// True when every priced figure of the bill stays a finite number (huge quantities times huge
// prices would otherwise store an infinite quote).
bool billIsFinite(const std::vector<BOMItem>& bom) {
    double sum = 0;
    for (const auto& line : bom) {
        if (!countsInBill(line)) continue;
        double amount = line.qty * line.price;
        if (!std::isfinite(RoundMoney(amount))) return false;
        sum += amount;
    }
    return std::isfinite(RoundMoney(sum));
}

struct FinalizeStmt {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

std::string sqliteError(sqlite3* db, int rc) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return (m && *m) ? m : sqlite3_errstr(rc);
}

// Writes the counting lines of a bill for one order, in the order received, through one prepared
// statement. REQUIRES: a transaction is open on c (the caller rolls back on an error).
Result<void> saveBOM(Conn& c, int64_t orderId, const std::vector<BOMItem>& lines) {
    sqlite3* db = c.raw();
    if (!db) return Err("数据库已关闭");
    sqlite3_stmt* raw = nullptr;
    static constexpr std::string_view kInsert =
        "INSERT INTO order_bom(order_id, material_id, material_name, raw_material, bom_date, spec, unit, qty, price, "
        "amount) VALUES(?,?,?,?,?,?,?,?,?,?)";
    if (int rc = sqlite3_prepare_v2(db, kInsert.data(), static_cast<int>(kInsert.size()), &raw, nullptr);
        rc != SQLITE_OK)
        return Err(sqliteError(db, rc));
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> st(raw);
    auto text = [&](int i, const std::string& v) {
        return sqlite3_bind_text64(raw, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    };
    for (const auto& line : lines) {
        if (!countsInBill(line)) continue;
        sqlite3_reset(raw);
        int rc = sqlite3_bind_int64(raw, 1, orderId);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(raw, 2, line.materialId);
        if (rc == SQLITE_OK) rc = text(3, line.materialName);
        if (rc == SQLITE_OK) rc = text(4, line.rawMaterial);
        if (rc == SQLITE_OK) rc = text(5, line.bomDate);
        if (rc == SQLITE_OK) rc = text(6, line.spec);
        if (rc == SQLITE_OK) rc = text(7, line.unit);
        if (rc == SQLITE_OK) rc = sqlite3_bind_double(raw, 8, line.qty);
        if (rc == SQLITE_OK) rc = sqlite3_bind_double(raw, 9, line.price);
        if (rc == SQLITE_OK) rc = sqlite3_bind_double(raw, 10, RoundMoney(line.qty * line.price));
        if (rc != SQLITE_OK) return Err(sqliteError(db, rc));
        rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE) return Err(sqliteError(db, rc));
    }
    return {};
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

Result<std::optional<OrderRow>> App::loadOrderRow(Conn& c, int64_t id) {
    Stmt s = c.query(std::string(kOrderStatement) + " WHERE o.id = ?", id);
    auto rows = HV_TRY(scanOrders(s));
    if (rows.empty()) return std::optional<OrderRow>();
    return std::optional<OrderRow>(std::move(rows.front()));
}

Result<std::vector<OrderRow>> App::listOrders(const OrderFilter& filter, int limit) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    Stmt s = orderListQuery(filter, limit).prepare(c);
    return scanOrders(s);
}

Result<std::vector<BOMItem>> App::loadBOM(Conn& c, int64_t orderId) {
    Stmt s = c.query(
        "SELECT id, order_id, material_id, material_name, raw_material, bom_date, spec, unit, qty, price, amount "
        "FROM order_bom WHERE order_id = ? ORDER BY id",
        orderId);
    std::vector<BOMItem> lines;
    while (s.step()) {
        BOMItem b;
        b.id = s.i64(0);
        b.orderId = s.i64(1);
        b.materialId = s.i64(2);
        b.materialName = s.text(3);
        b.rawMaterial = s.text(4);
        b.bomDate = s.text(5);
        b.spec = s.text(6);
        b.unit = s.text(7);
        b.qty = s.dbl(8);
        b.price = s.dbl(9);
        b.amount = RoundMoney(s.dbl(10));
        lines.push_back(std::move(b));
    }
    if (!s.ok()) return Err(s.error());
    return lines;
}

Result<std::vector<OrderRow>> App::ListOrders(OrderFilter filter) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listOrders(filter, 0);
}

Result<OrderDetail> App::GetOrder(int64_t id) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    auto row = HV_TRY(loadOrderRow(c, id));
    if (!row) return Err("订单不存在");
    OrderDetail detail;
    detail.order = std::move(*row);
    detail.bom = HV_TRY(loadBOM(c, id));
    detail.payments = HV_TRY(listPaymentsByOrder(c, id));
    return detail;
}

Result<OrderOptions> App::GetOrderOptions() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto d = db();
    if (!d) return Err("数据库未打开");
    OrderOptions opts;
    {
        auto c = d->lock();
        Stmt s = c.query(
            "SELECT id, name, contact, phone, address, category, credit_limit, id_card_path, remark, created_at, "
            "updated_at FROM customers ORDER BY name");
        while (s.step()) {
            Customer cu;
            cu.id = s.i64(0);
            cu.name = s.text(1);
            cu.contact = s.text(2);
            cu.phone = s.text(3);
            cu.address = s.text(4);
            cu.category = s.text(5);
            cu.creditLimit = s.dbl(6);
            cu.idCardPath = s.text(7);
            cu.remark = s.text(8);
            cu.createdAt = s.text(9);
            cu.updatedAt = s.text(10);
            opts.customers.push_back(std::move(cu));
        }
        if (!s.ok()) return Err(s.error());
    }
    opts.materials = HV_TRY(ListMaterials("", ""));
    opts.projectTypes = orderTypeOptions();
    return opts;
}

std::vector<std::string> App::orderTypeOptions() {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    auto take = [&](const std::string& raw) {
        std::string t = Trim(raw);
        if (t.empty() || !taken.insert(t).second) return;
        out.push_back(std::move(t));
    };
    bool complete = false;
    auto remembered = storedOrderTypes(store().GetSetting("order_types", ""), complete);
    if (complete)
        for (const auto& t : remembered) take(t);
    if (auto d = db()) {
        auto c = d->lock();
        Stmt s = c.query("SELECT DISTINCT project_type FROM orders WHERE TRIM(project_type) <> '' ORDER BY project_type");
        while (s.step()) take(s.text(0));
    }
    return out;
}

void App::rememberOrderType(const std::string& type) {
    std::string t = Trim(type);
    if (t.empty()) return;
    bool complete = false;
    auto types = storedOrderTypes(store().GetSetting("order_types", ""), complete);
    if (std::find(types.begin(), types.end(), t) != types.end()) return;
    types.push_back(std::move(t));
    try {
        (void)store().SetSetting("order_types", json(types).dump());
    } catch (const json::exception&) {
        // A text that cannot be encoded is simply not remembered.
    }
}

std::string App::GenerateOrderNo() {
    std::string day = Today();
    std::erase(day, '-');
    const std::string prefix = "AD" + day;
    auto numbered = [&](int64_t seq) { return prefix + fmt::format("{:03d}", seq); };
    auto d = db();
    if (!d) return numbered(1);
    auto c = d->lock();
    int64_t base = 0;
    if (auto n = c.queryInt("SELECT COUNT(1) FROM orders WHERE order_no LIKE ?", prefix + "%"); n && *n) base = **n;
    for (int64_t k = 1; k <= 1000; ++k) {
        std::string candidate = numbered(base + k);
        auto n = c.queryInt("SELECT COUNT(1) FROM orders WHERE order_no = ?", candidate);
        if (!n || !*n || **n == 0) return candidate;
    }
    return numbered(base + 1);
}

SimpleResult App::SaveOrder(OrderInput in) {
    if (auto denied = requireLogin()) return fail(*denied);
    if (in.customerId < 1) return fail("请选择客户");
    const std::string projectName = Trim(in.projectName);
    if (projectName.empty()) return fail("请填写项目名称");
    if (in.quoteAmount < 0) return fail("报价金额不能为负数");
    if (in.orderDate.empty()) in.orderDate = Today();
    if (in.status.empty()) in.status = "未结款";
    if (in.invoiceStatus.empty()) in.invoiceStatus = "未开票";
    if (!billIsFinite(in.bom)) return fail("物料清单金额超出范围");
    const double quote = billTotal(in.bom);
    const double materialCost = 0;

    auto d = db();
    if (!d) return fail("保存失败：数据库未打开");
    const std::string now = Now();

    if (in.id == 0) {
        std::string orderNo = Trim(in.orderNo);
        if (orderNo.empty()) orderNo = GenerateOrderNo();
        int64_t newId = 0;
        {
            auto c = d->lock();
            {
                Transaction tx(c);
                if (!tx.ok()) return fail("保存失败：" + tx.error());
                auto id = c.insert(
                    "INSERT INTO orders(order_no, order_date, customer_id, project_name, project_type, size, craft, "
                    "due_date, quote_amount, material_cost, status, invoice_status, designer, installer, remark, "
                    "created_by, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                    orderNo, in.orderDate, in.customerId, projectName, in.projectType, in.size, in.craft, in.dueDate,
                    quote, materialCost, in.status, in.invoiceStatus, in.designer, in.installer, in.remark,
                    operatorName(), now, now);
                if (!id) return fail("保存失败：" + id.error());
                if (auto r = saveBOM(c, *id, in.bom); !r) return fail("物料清单保存失败：" + r.error());
                if (auto r = tx.commit(); !r) return fail("保存失败：" + r.error());
                newId = *id;
            }
            (void)recalcOrderStatus(c, newId);
        }
        rememberOrderType(in.projectType);
        audit("新增", "新增订单：" + orderNo + " / " + in.projectName);
        return {true, "订单已保存", newId, ""};
    }

    {
        auto c = d->lock();
        Transaction tx(c);
        if (!tx.ok()) return fail("保存失败：" + tx.error());
        auto changed = c.exec(
            "UPDATE orders SET order_no=?, order_date=?, customer_id=?, project_name=?, project_type=?, size=?, "
            "craft=?, due_date=?, quote_amount=?, material_cost=?, status=?, invoice_status=?, designer=?, "
            "installer=?, remark=?, updated_at=? WHERE id=?",
            in.orderNo, in.orderDate, in.customerId, projectName, in.projectType, in.size, in.craft, in.dueDate, quote,
            materialCost, in.status, in.invoiceStatus, in.designer, in.installer, in.remark, now, in.id);
        if (!changed) return fail("保存失败：" + changed.error());
        // No such order: its id must not collect bill lines either.
        if (*changed == 0) return fail("订单不存在");
        if (auto r = c.exec("DELETE FROM order_bom WHERE order_id = ?", in.id); !r)
            return fail("保存失败：" + r.error());
        if (auto r = saveBOM(c, in.id, in.bom); !r) return fail("物料清单保存失败：" + r.error());
        if (auto r = tx.commit(); !r) return fail("保存失败：" + r.error());
    }
    rememberOrderType(in.projectType);
    audit("修改", "修改订单：" + in.orderNo + " / " + in.projectName);
    return {true, "订单已更新", in.id, ""};
}

SimpleResult App::DeleteOrder(int64_t id) {
    if (auto denied = requireLogin()) return fail(*denied);
    auto d = db();
    if (!d) return fail("删除失败：数据库未打开");
    std::string orderNo;
    {
        auto c = d->lock();
        auto no = c.queryText("SELECT order_no FROM orders WHERE id = ?", id);
        if (!no) return fail("删除失败：" + no.error());
        if (!*no) return fail("订单不存在");
        orderNo = **no;
        Transaction tx(c);
        if (!tx.ok()) return fail("删除失败：" + tx.error());
        for (const char* sql : {"DELETE FROM order_bom WHERE order_id = ?", "DELETE FROM payments WHERE order_id = ?",
                                "UPDATE expenses SET order_id = 0 WHERE order_id = ?", "DELETE FROM orders WHERE id = ?"}) {
            if (auto r = c.exec(sql, id); !r) return fail("删除失败：" + r.error());
        }
        if (auto r = tx.commit(); !r) return fail("删除失败：" + r.error());
    }
    audit("删除", "删除订单：" + orderNo);
    return {true, "订单已删除", 0, ""};
}

}  // namespace hv
