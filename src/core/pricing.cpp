/*
 * Turns a bill line's mode name, size and prices into a chargeable quantity, then into a charge
 * and a cost, and sums those over the bill. PriceLine takes its quantity from LineQty, and
 * TotalBill adds PriceLine's unrounded amounts, so a bill is rounded once. No state is kept
 * between calls. Non-finite figures pass through the arithmetic and come out as valid = false, not
 * as an error.
 */
#include "core/pricing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hv::pricing {

namespace {

constexpr std::string_view kQuantity = "按数量";
constexpr std::string_view kArea = "按面积";
constexpr std::string_view kLength = "按长度";
constexpr std::string_view kPerimeter = "按周长";

// Rounded first the rules' own way, so printf's rounding of exact halves never decides a digit.
std::string figure(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[400];  // room for the largest double written out in full
    std::snprintf(buf, sizeof buf, "%.3f", RoundTo(v, 3));
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    // "%.3f" always prints a point, so the zero stripping above cannot eat whole digits: "10.000"
    // becomes "10." and then "10".
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Minimums and cost prices below 0 (or not numbers) count as 0.
double nonNegative(double v) { return v > 0 ? v : 0; }

}  // namespace

Mode ParseMode(std::string_view name) {
    if (name == kArea) return Mode::Area;
    if (name == kLength) return Mode::Length;
    if (name == kPerimeter) return Mode::Perimeter;
    return Mode::Quantity;
}

std::string_view ModeName(Mode mode) {
    switch (mode) {
        case Mode::Area: return kArea;
        case Mode::Length: return kLength;
        case Mode::Perimeter: return kPerimeter;
        case Mode::Quantity: break;
    }
    return kQuantity;
}

double RoundTo(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(v * scale) / scale;
    return r == 0 ? 0.0 : r;  // no negative zero
}

double LineQty(const LineInput& line) {
    const Mode mode = ParseMode(line.pricingMode);
    if (mode == Mode::Quantity) return line.qty;
    if (std::isnan(line.pieces) || line.pieces < 0) return 0;
    const double pieces = line.pieces == 0 ? 1 : line.pieces;
    const double w = line.width, h = line.height;
    auto measured = [](double d) { return !std::isnan(d) && d > 0; };
    double qty = 0;
    switch (mode) {
        case Mode::Area:
            if (!measured(w) || !measured(h)) return 0;
            // The minimum applies per piece, before multiplying: 0.5 × 0.6 m with a minimum of 1
            // m² and 3 pieces gives 3, not 1.
            qty = std::max(w * h, nonNegative(line.minArea)) * pieces;
            break;
        case Mode::Length:
            if (!measured(w)) return 0;
            qty = w * pieces;
            break;
        case Mode::Perimeter:
            if (!measured(w) || !measured(h)) return 0;
            qty = 2 * (w + h) * pieces;
            break;
        case Mode::Quantity: break;
    }
    // A tiny size can round to 0 and then drops out of the bill: 0.02 × 0.02 m without a minimum
    // is 0.0004, so 0.
    return RoundTo(qty, 3);
}

LinePrice PriceLine(const LineInput& line) {
    LinePrice p;
    p.qty = LineQty(line);
    const double product = p.qty * line.price;
    const double minCharge = nonNegative(line.minCharge);
    // With a minimum of 10, quantity 2 at price 3 is charged 10, while at price -3 it stays -6. A
    // NaN product fails the comparisons and stays NaN for the check below.
    p.rawAmount = p.qty != 0 && product >= 0 && product < minCharge ? minCharge : product;
    p.amount = RoundTo(p.rawAmount, 2);
    p.rawCost = p.qty * nonNegative(line.costPrice);
    p.cost = RoundTo(p.rawCost, 2);
    // The rounded figures are tested because RoundTo multiplies by 100 first, which can overflow
    // although the raw amount is finite.
    p.valid = std::isfinite(p.qty) && std::isfinite(p.amount) && std::isfinite(p.cost);
    return p;
}

// NaN differs from 0, so a line with a NaN quantity counts and makes the whole bill invalid.
bool LineCounts(const LinePrice& p) { return p.qty != 0; }

BillTotals TotalBill(const std::vector<LinePrice>& lines) {
    BillTotals t;
    double quote = 0, cost = 0;
    for (const auto& p : lines) {
        if (!LineCounts(p)) continue;
        if (!p.valid) t.valid = false;
        // Three lines of 1.004 sum to 3.012 and quote 3.01; adding their rounded amounts would
        // give 3.00.
        quote += p.rawAmount;
        cost += p.rawCost;
    }
    t.quote = RoundTo(quote, 2);
    t.materialCost = RoundTo(cost, 2);
    // Lines that are finite one by one can still overflow when added.
    if (!std::isfinite(t.quote) || !std::isfinite(t.materialCost)) t.valid = false;
    return t;
}

double LevelPrice(double price, double price2, double price3, int level) {
    const double chosen = level == 2 ? price2 : level == 3 ? price3 : price;
    return chosen > 0 ? chosen : price;
}

double MarginPercent(double quote, double profit) {
    if (!(quote > 0)) return 0;
    return RoundTo(profit / quote * 100, 2);
}

bool MarginBelow(double quote, double cost, double warnPercent) {
    if (!(quote > 0)) return cost > 0;
    // The margin is compared after rounding: quote 1000 with cost 800.04 earns 19.996 %, which
    // reads 20.00 and is not below 20.
    return MarginPercent(quote, quote - cost) < warnPercent;
}

std::string SizeText(const LineInput& line) {
    const Mode mode = ParseMode(line.pricingMode);
    if (mode == Mode::Quantity) return "";
    const std::string pieces = figure(line.pieces == 0 ? 1 : line.pieces) + "件";
    if (mode == Mode::Length) return figure(line.width) + "m×" + pieces;
    return figure(line.width) + "×" + figure(line.height) + "m×" + pieces;
}

}  // namespace hv::pricing
