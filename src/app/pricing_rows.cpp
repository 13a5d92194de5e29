/*
 * Normalizes and checks pricing input, totals a bill, and moves pricing between the records and
 * three side tables. Whatever touches a side table calls ensurePricingTables first, so no caller
 * has to create them. The read functions work on rows the caller has already loaded and overwrite
 * only their pricing fields. The write functions keep a row just for pricing that differs from the
 * defaults, so a missing row and default pricing mean the same thing. For a bill, priceBill yields
 * the counting lines, those are inserted as order lines, and writeBomPricing then matches them by
 * position to the new ids.
 */
#include "app/pricing_rows.h"

#include <array>
#include <cmath>
#include <unordered_map>

#include "core/money.h"
#include "core/pricing.h"
#include "core/text.h"

namespace hv {

namespace {

// Each statement uses IF NOT EXISTS, so running the list again is harmless. For the same reason, a
// column added to the text here does not reach a table that already exists.
constexpr std::array kPricingTables = {
    R"(CREATE TABLE IF NOT EXISTS customer_pricing (
        customer_id INTEGER PRIMARY KEY,
        price_level INTEGER NOT NULL DEFAULT 1))",
    R"(CREATE TABLE IF NOT EXISTS material_pricing (
        material_id INTEGER PRIMARY KEY,
        pricing_mode TEXT NOT NULL DEFAULT '按数量',
        price REAL NOT NULL DEFAULT 0,
        price2 REAL NOT NULL DEFAULT 0,
        price3 REAL NOT NULL DEFAULT 0,
        cost_price REAL NOT NULL DEFAULT 0,
        min_charge REAL NOT NULL DEFAULT 0,
        min_area REAL NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS bom_pricing (
        bom_id INTEGER PRIMARY KEY,
        width REAL NOT NULL DEFAULT 0,
        height REAL NOT NULL DEFAULT 0,
        pieces REAL NOT NULL DEFAULT 0,
        pricing_mode TEXT NOT NULL DEFAULT '按数量',
        cost_price REAL NOT NULL DEFAULT 0,
        min_charge REAL NOT NULL DEFAULT 0,
        min_area REAL NOT NULL DEFAULT 0))",
};

// Parsing and naming again turns any stored or entered text into one of the known mode names, so
// the tables and the records carry no other spelling.
std::string modeName(const std::string& stored) {
    return std::string(pricing::ModeName(pricing::ParseMode(stored)));
}

// Decides whether a material needs a side row: one figure other than 0, or a mode other than by
// quantity, is enough. A new pricing column must be tested here too; otherwise a material that
// sets only that column has its row deleted on save.
bool usesPricing(const Material& m) {
    return pricing::ParseMode(m.pricingMode) != pricing::Mode::Quantity || m.price != 0 || m.price2 != 0 ||
           m.price3 != 0 || m.costPrice != 0 || m.minCharge != 0 || m.minArea != 0;
}

// The line's price and quantity are not tested because bom_pricing has no columns for them; a line
// with only those set gets no side row.
bool usesPricing(const BOMItem& b) {
    return pricing::ParseMode(b.pricingMode) != pricing::Mode::Quantity || b.width != 0 || b.height != 0 ||
           b.pieces != 0 || b.costPrice != 0 || b.minCharge != 0 || b.minArea != 0;
}

}  // namespace

std::optional<std::string> normalizeMaterialPricing(Material& m) {
    m.pricingMode = modeName(m.pricingMode);
    // The minimum area is left out of the rounding because it is an area, not money; the loop
    // below still checks it. That loop comes after the rounding, so it judges the figures that
    // will be stored.
    for (double* v : {&m.price, &m.price2, &m.price3, &m.costPrice, &m.minCharge}) *v = RoundMoney(*v);
    for (double v : {m.price, m.price2, m.price3, m.costPrice, m.minCharge, m.minArea})
        if (!std::isfinite(v) || v < 0) return "售价、进价、最低收费和最小计费面积不能为负数";
    return std::nullopt;
}

std::optional<std::string> checkPriceLevel(int64_t level) {
    if (level >= 1 && level <= 3) return std::nullopt;
    return "价格等级需为 1、2 或 3";
}

// Works on its own copy of the lines, so the computed figures reach the caller only through the
// result. Negative figures are refused before the counting test, which means that even a line that
// would be dropped can refuse the bill.
Result<BillPricing> priceBill(std::vector<BOMItem> lines) {
    BillPricing out;
    std::vector<pricing::LinePrice> priced;
    for (auto& b : lines) {
        b.pricingMode = modeName(b.pricingMode);
        for (double v : {b.width, b.height, b.pieces})
            if (v < 0) return Err("物料清单的尺寸和件数不能为负数");
        for (double v : {b.costPrice, b.minCharge, b.minArea})
            if (v < 0) return Err("物料清单的进价、最低收费和最小面积不能为负数");
        const auto p = pricing::PriceLine({b.pricingMode, b.qty, b.width, b.height, b.pieces, b.price, b.minCharge,
                                           b.minArea, b.costPrice});
        // The computed quantity replaces the entered one before the test below, so a line is kept
        // or dropped by the quantity its mode and size give.
        b.qty = p.qty;
        b.amount = p.amount;
        // Skipping comes before the validity check, so a line without a material name cannot
        // refuse the bill through an overflowing amount. Skipped lines are missing from both lists
        // and add nothing to the totals.
        if (b.qty == 0 || Trim(b.materialName).empty()) continue;
        if (!p.valid) return Err("物料清单金额超出范围");
        priced.push_back(p);
        out.counting.push_back(std::move(b));
    }
    const auto totals = pricing::TotalBill(priced);
    // Lines that are each valid can still add up to a sum out of range, so the totals have a check
    // of their own.
    if (!totals.valid) return Err("物料清单金额超出范围");
    out.quote = totals.quote;
    out.materialCost = totals.materialCost;
    return out;
}

Result<void> ensurePricingTables(Conn& c) {
    for (const char* sql : kPricingTables)
        if (auto r = c.exec(sql); !r) return Err(r.error());
    return {};
}

Result<void> readCustomerLevels(Conn& c, std::vector<Customer>& customers) {
    if (auto r = ensurePricingTables(c); !r) return r;
    std::unordered_map<int64_t, int64_t> levels;
    // Reads the whole table once and looks the customers up in memory, instead of running one
    // query for each customer.
    Stmt s = c.query("SELECT customer_id, price_level FROM customer_pricing");
    while (s.step()) levels[s.i64(0)] = s.i64(1);
    if (!s.ok()) return Err(s.error());
    for (auto& cu : customers) {
        auto it = levels.find(cu.id);
        const int64_t level = it == levels.end() ? 1 : it->second;
        // A stored level outside 1 to 3 reads as 1: a stored 2 stays 2, while a stored 5 becomes
        // 1.
        cu.priceLevel = level >= 1 && level <= 3 ? level : 1;
    }
    return {};
}

Result<void> readMaterialPricing(Conn& c, std::vector<Material>& materials) {
    if (auto r = ensurePricingTables(c); !r) return r;
    std::unordered_map<int64_t, Material> stored;
    Stmt s = c.query(
        "SELECT material_id, pricing_mode, price, price2, price3, cost_price, min_charge, min_area FROM "
        "material_pricing");
    while (s.step()) {
        // The Material is only a holder for the pricing fields here; the map key carries its id,
        // and its other fields stay unset.
        Material& m = stored[s.i64(0)];
        m.pricingMode = modeName(s.text(1));
        m.price = RoundMoney(s.dbl(2));
        m.price2 = RoundMoney(s.dbl(3));
        m.price3 = RoundMoney(s.dbl(4));
        m.costPrice = RoundMoney(s.dbl(5));
        m.minCharge = RoundMoney(s.dbl(6));
        m.minArea = s.dbl(7);
    }
    if (!s.ok()) return Err(s.error());
    for (auto& m : materials) {
        auto it = stored.find(m.id);
        // A material without a side row keeps the pricing values it came in with, so the caller
        // must pass records that still hold their defaults.
        if (it == stored.end()) continue;
        const Material& p = it->second;
        m.pricingMode = p.pricingMode;
        m.price = p.price;
        m.price2 = p.price2;
        m.price3 = p.price3;
        m.costPrice = p.costPrice;
        m.minCharge = p.minCharge;
        m.minArea = p.minArea;
    }
    return {};
}

Result<void> readBomPricing(Conn& c, std::vector<BOMItem>& lines) {
    // The query below takes the order id from the first line, so an empty list has to leave before
    // that. All lines must belong to that one order, since side rows of other orders are not
    // fetched.
    if (lines.empty()) return {};
    if (auto r = ensurePricingTables(c); !r) return r;
    std::unordered_map<int64_t, BOMItem*> byId;
    // The pointers go into the caller's vector, which must not grow or shrink while the map is in
    // use.
    for (auto& b : lines) byId[b.id] = &b;
    Stmt s = c.query(
        "SELECT p.bom_id, p.width, p.height, p.pieces, p.pricing_mode, p.cost_price, p.min_charge, p.min_area "
        "FROM bom_pricing p JOIN order_bom b ON b.id = p.bom_id WHERE b.order_id = ?",
        lines.front().orderId);
    while (s.step()) {
        auto it = byId.find(s.i64(0));
        if (it == byId.end()) continue;
        BOMItem& b = *it->second;
        b.width = s.dbl(1);
        b.height = s.dbl(2);
        b.pieces = s.dbl(3);
        b.pricingMode = modeName(s.text(4));
        b.costPrice = s.dbl(5);
        b.minCharge = s.dbl(6);
        b.minArea = s.dbl(7);
    }
    if (!s.ok()) return Err(s.error());
    return {};
}

Result<void> writeCustomerLevel(Conn& c, int64_t customerId, int64_t level) {
    if (auto r = ensurePricingTables(c); !r) return r;
    // Level 1 is stored as no row: moving a customer from 2 to 1 deletes the row. The range is not
    // checked here; checkPriceLevel does that before a save.
    if (level == 1) return deleteCustomerLevel(c, customerId);
    auto r = c.exec("INSERT OR REPLACE INTO customer_pricing(customer_id, price_level) VALUES(?, ?)", customerId,
                    level);
    if (!r) return Err(r.error());
    return {};
}

Result<void> deleteCustomerLevel(Conn& c, int64_t customerId) {
    if (auto r = ensurePricingTables(c); !r) return r;
    if (auto r = c.exec("DELETE FROM customer_pricing WHERE customer_id = ?", customerId); !r) return Err(r.error());
    return {};
}

Result<void> writeMaterialPricing(Conn& c, int64_t materialId, const Material& m) {
    if (auto r = ensurePricingTables(c); !r) return r;
    if (!usesPricing(m)) return deleteMaterialPricing(c, materialId);
    auto r = c.exec(
        "INSERT OR REPLACE INTO material_pricing(material_id, pricing_mode, price, price2, price3, cost_price, "
        "min_charge, min_area) VALUES(?,?,?,?,?,?,?,?)",
        materialId, modeName(m.pricingMode), m.price, m.price2, m.price3, m.costPrice, m.minCharge, m.minArea);
    if (!r) return Err(r.error());
    return {};
}

Result<void> deleteMaterialPricing(Conn& c, int64_t materialId) {
    if (auto r = ensurePricingTables(c); !r) return r;
    if (auto r = c.exec("DELETE FROM material_pricing WHERE material_id = ?", materialId); !r) return Err(r.error());
    return {};
}

Result<void> writeBomPricing(Conn& c, int64_t orderId, const std::vector<BOMItem>& lines) {
    if (auto r = ensurePricingTables(c); !r) return r;
    std::vector<int64_t> ids;
    {
        // The ids are read in ascending order to stand in the order the lines were inserted. With
        // ids 41, 42 and 43, the second line's pricing goes to 42.
        Stmt s = c.query("SELECT id FROM order_bom WHERE order_id = ? ORDER BY id", orderId);
        while (s.step()) ids.push_back(s.i64(0));
        if (!s.ok()) return Err(s.error());
    }
    // Positions are the only link between lines and ids, so a differing count stops here before
    // any pricing could be attached to the wrong line.
    if (ids.size() != lines.size()) return Err("物料清单行数不符");
    for (size_t i = 0; i < ids.size(); ++i) {
        const BOMItem& b = lines[i];
        // A line with default pricing is passed over without deleting anything; clearing earlier
        // side rows is the job of deleteBomPricing.
        if (!usesPricing(b)) continue;
        auto r = c.exec(
            "INSERT OR REPLACE INTO bom_pricing(bom_id, width, height, pieces, pricing_mode, cost_price, min_charge, "
            "min_area) VALUES(?,?,?,?,?,?,?,?)",
            ids[i], b.width, b.height, b.pieces, modeName(b.pricingMode), b.costPrice, b.minCharge, b.minArea);
        if (!r) return Err(r.error());
    }
    return {};
}

Result<void> deleteBomPricing(Conn& c, int64_t orderId) {
    if (auto r = ensurePricingTables(c); !r) return r;
    // The side rows are found through order_bom. Once the order's lines are gone the subquery
    // matches nothing, and their pricing would stay behind.
    auto r = c.exec("DELETE FROM bom_pricing WHERE bom_id IN (SELECT id FROM order_bom WHERE order_id = ?)", orderId);
    if (!r) return Err(r.error());
    return {};
}

}  // namespace hv
