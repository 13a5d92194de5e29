/*
 * Brings the pricing fields of materials and bill lines into one stored form and totals a bill.
 * Mode names go through modeName on each path, while amounts and totals come from the pricing
 * core; this code checks input, filters lines and copies results back.
 */
#include "app/bill_pricing.h"

#include <cmath>

#include "core/money.h"
#include "core/pricing.h"
#include "core/text.h"

namespace hv {

namespace {

std::string modeName(const std::string& stored) {
    return std::string(pricing::ModeName(pricing::ParseMode(stored)));
}

}  // namespace

std::optional<std::string> normalizeMaterialPricing(Material& m) {
    m.pricingMode = modeName(m.pricingMode);
    for (double* v : {&m.price, &m.price2, &m.price3, &m.costPrice, &m.minCharge}) *v = RoundMoney(*v);
    // Runs after rounding, so the values checked are the ones kept; minArea is checked but stays
    // unrounded. NaN compares false with < 0, hence the isfinite test.
    for (double v : {m.price, m.price2, m.price3, m.costPrice, m.minCharge, m.minArea})
        if (!std::isfinite(v) || v < 0) return "售价、进价、最低收费和最小计费面积不能为负数";
    return std::nullopt;
}

void finishMaterialPricing(Material& m) {
    m.pricingMode = modeName(m.pricingMode);
    for (double* v : {&m.price, &m.price2, &m.price3, &m.costPrice, &m.minCharge}) *v = RoundMoney(*v);
}

void finishBomPricing(BOMItem& b) { b.pricingMode = modeName(b.pricingMode); }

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
        b.qty = p.qty;
        b.amount = p.amount;
        // Tests the quantity PriceLine returned, not the one entered. Because this precedes the
        // validity check, an unnamed line with an out-of-range amount is dropped instead of
        // failing the bill; a negative size on it has already failed.
        if (b.qty == 0 || Trim(b.materialName).empty()) continue;
        if (!p.valid) return Err("物料清单金额超出范围");
        priced.push_back(p);
        out.counting.push_back(std::move(b));
    }
    const auto totals = pricing::TotalBill(priced);
    if (!totals.valid) return Err("物料清单金额超出范围");
    out.quote = totals.quote;
    out.materialCost = totals.materialCost;
    return out;
}

}  // namespace hv
