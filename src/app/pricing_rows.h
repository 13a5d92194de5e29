// The stored pricing of customers, materials and bill lines. Each lives in a side table keyed by
// the row it belongs to, made the first time pricing is read or written, so a database that never
// used pricing keeps exactly the tables and columns it had, and a backup from before restores as
// it was. A row without a side row reads with the defaults: price level 1, priced by quantity, no
// sizes, no minimums, no cost. REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

Result<void> ensurePricingTables(Conn& c);

// ---- checks before a save (no connection needed)

// Names the mode by its stored name (unknown: "按数量") and rounds the money figures to cents;
// answers the message when a figure is negative or not a finite number.
std::optional<std::string> normalizeMaterialPricing(Material& m);
// "价格等级需为 1、2 或 3" unless the level is one of them.
std::optional<std::string> checkPriceLevel(int64_t level);

struct BillPricing {
    double quote = 0;
    double materialCost = 0;
    std::vector<BOMItem> counting;  // the lines a save stores, in order, with their computed figures
};
// Prices a bill as a save stores it: each line's quantity from its mode and size, its amount
// with its minimum charge; the lines that count (a material name, a quantity other than 0); the
// quote and the material cost summed unrounded and rounded once. Answers the message for a
// negative size, piece count or pricing figure, and for figures that overflow.
Result<BillPricing> priceBill(std::vector<BOMItem> lines);

// Fill the pricing fields of rows already read.
Result<void> readCustomerLevels(Conn& c, std::vector<Customer>& customers);
Result<void> readMaterialPricing(Conn& c, std::vector<Material>& materials);
Result<void> readBomPricing(Conn& c, std::vector<BOMItem>& lines);

// Writes (or, for defaults, removes) one row's side row.
Result<void> writeCustomerLevel(Conn& c, int64_t customerId, int64_t level);
Result<void> writeMaterialPricing(Conn& c, int64_t materialId, const Material& m);
Result<void> deleteCustomerLevel(Conn& c, int64_t customerId);
Result<void> deleteMaterialPricing(Conn& c, int64_t materialId);

// The bill's side rows: after the order's counting lines were inserted in order, `lines` being
// those lines; and before the order's lines are deleted. REQUIRES: a transaction is open.
Result<void> writeBomPricing(Conn& c, int64_t orderId, const std::vector<BOMItem>& lines);
Result<void> deleteBomPricing(Conn& c, int64_t orderId);

}  // namespace hv
