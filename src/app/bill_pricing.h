// The checks and figures of the stored pricing: a material's pricing fields as a save writes and
// a read answers them, and a bill priced as a save stores it. No connection needed.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/records.h"

namespace hv {

// Names the mode by its stored name (unknown: "按数量") and rounds the money figures to cents;
// answers the message when a figure is negative or not a finite number.
std::optional<std::string> normalizeMaterialPricing(Material& m);
// A read material's mode by its name and its money figures in cents, whatever the file held.
void finishMaterialPricing(Material& m);
// A read bill line's mode by its name (an empty or unknown stored mode: "按数量").
void finishBomPricing(BOMItem& b);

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

}  // namespace hv
