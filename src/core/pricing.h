// Sign-trade pricing of one bill line: how the chargeable quantity follows from the line's size and
// pricing mode, the minimum charge, the cost, and the order figures summed from the lines. Pure
// functions; the order form previews with a script copy of these rules, and both are checked
// against one shared table of cases, so any change here must be made there too.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace hv::pricing {

enum class Mode { Quantity, Area, Length, Perimeter };

// The stored names of the modes. An empty or unknown name reads as "按数量", so lines and
// materials stored before modes existed keep pricing by the typed quantity.
Mode ParseMode(std::string_view name);
std::string_view ModeName(Mode mode);

// What the rules read from a line. Dimensions in metres; money in yuan.
struct LineInput {
    std::string pricingMode;
    double qty = 0;        // read only by "按数量"
    double width = 0;      // the length for "按长度"
    double height = 0;
    double pieces = 0;     // 0 counts as one piece
    double price = 0;
    double minCharge = 0;  // per line
    double minArea = 0;    // m² per piece, "按面积" only
    double costPrice = 0;
};

struct LinePrice {
    bool valid = true;     // false when a figure overflows to a non-finite number
    double qty = 0;        // the chargeable quantity (typed, or computed and rounded to 3 decimals)
    double rawAmount = 0;  // max(qty × price, minimum charge), unrounded: what the quote sums
    double amount = 0;     // rawAmount rounded to cents
    double rawCost = 0;    // qty × cost price, unrounded
    double cost = 0;       // rawCost rounded to cents
};

// Rounds halves away from zero to the given number of decimals (2 for money, 3 for quantities).
double RoundTo(double v, int decimals);

// The chargeable quantity. A computed mode whose size is missing or negative (a dimension it uses
// at or below 0, or negative pieces) gives 0: an unmeasured line is not billed at all, not billed
// at its minimum area. "按数量" answers the typed quantity unrounded, any sign, as ever.
double LineQty(const LineInput& line);

// The line's figures. The minimum charge lifts a billed line priced at or above 0 only: a credit
// or discount line (a negative product) keeps its own amount, a line not billed stays at 0.
// Negative minimums and cost prices count as 0.
LinePrice PriceLine(const LineInput& line);

// A line takes part in the quote and the cost when its chargeable quantity is not 0.
bool LineCounts(const LinePrice& p);

struct BillTotals {
    bool valid = true;
    double quote = 0;         // sum of the counting lines' raw amounts, rounded once
    double materialCost = 0;  // sum of the counting lines' raw costs, rounded once
};
BillTotals TotalBill(const std::vector<LinePrice>& lines);

// The unit price of a catalogue entry for a customer's price level (1, 2 or 3; anything else
// reads as 1). A level price of 0 or less falls back to the level-1 price.
double LevelPrice(double price, double price2, double price3, int level);

// The size a computed mode reads, as entered, for showing beside the chargeable quantity:
// "4×2.5m×1件" for area and perimeter, "5m×2件" for length, "" for "按数量". Figures to 3
// decimals without trailing zeros; 0 pieces reads as the 1 piece it counts as.
std::string SizeText(const LineInput& line);

// Margin in percent of the quote, two decimals; 0 when nothing is quoted.
double MarginPercent(double quote, double profit);

// True when a quote earns less than the warning margin: a quote at or below 0 that carries a cost
// always does, an empty order (no quote, no cost) never does.
bool MarginBelow(double quote, double cost, double warnPercent);

}  // namespace hv::pricing
