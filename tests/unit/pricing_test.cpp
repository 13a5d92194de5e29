// The pricing rules against the table of cases the order form's script copy is tested with, so
// the preview and the save provably agree.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/pricing.h"

namespace hv::test {
namespace {

using nlohmann::json;

// The fixture is parsed on the first call and kept, so the tests that use it share one copy. A
// missing or malformed file makes json::parse throw in whichever test asks first.
const json& cases() {
    static const json table = [] {
        std::ifstream in(std::string(HV_SOURCE_DIR) + "/tests/fixtures/pricing_cases.json");
        return json::parse(in);
    }();
    return table;
}

// A key the case leaves out becomes zero or empty text, so a fixture case needs to state only the
// fields it is about. A key present with the wrong type throws instead.
pricing::LineInput lineFrom(const json& j) {
    pricing::LineInput in;
    in.pricingMode = j.value("pricingMode", "");
    in.qty = j.value("qty", 0.0);
    in.width = j.value("width", 0.0);
    in.height = j.value("height", 0.0);
    in.pieces = j.value("pieces", 0.0);
    in.price = j.value("price", 0.0);
    in.minCharge = j.value("minCharge", 0.0);
    in.minArea = j.value("minArea", 0.0);
    in.costPrice = j.value("costPrice", 0.0);
    return in;
}

TEST(PricingRules, LinesAnswerTheSharedTable) {
    // Without this an empty table would pass, since the loop below would check nothing.
    ASSERT_FALSE(cases()["lines"].empty());
    for (const auto& c : cases()["lines"]) {
        SCOPED_TRACE(c["case"].get<std::string>());
        const auto p = pricing::PriceLine(lineFrom(c["in"]));
        const auto& out = c["out"];
        ASSERT_EQ(p.valid, out["valid"].get<bool>());
        // A refused line is compared on validity alone, so its expected output needs no amounts.
        if (!p.valid) continue;
        EXPECT_DOUBLE_EQ(p.qty, out["qty"].get<double>());
        EXPECT_DOUBLE_EQ(p.amount, out["amount"].get<double>());
        EXPECT_DOUBLE_EQ(p.cost, out["cost"].get<double>());
    }
}

TEST(PricingRules, BillsAnswerTheSharedTable) {
    for (const auto& c : cases()["bills"]) {
        SCOPED_TRACE(c["case"].get<std::string>());
        std::vector<pricing::LinePrice> lines;
        // Lines go in as PriceLine left them, invalid ones included, so how TotalBill treats those
        // is tested too.
        for (const auto& l : c["lines"]) lines.push_back(pricing::PriceLine(lineFrom(l)));
        const auto t = pricing::TotalBill(lines);
        ASSERT_EQ(t.valid, c["out"]["valid"].get<bool>());
        if (!t.valid) continue;
        EXPECT_DOUBLE_EQ(t.quote, c["out"]["quote"].get<double>());
        EXPECT_DOUBLE_EQ(t.materialCost, c["out"]["materialCost"].get<double>());
    }
}

TEST(PricingRules, LevelPricesAndMarginsAnswerTheSharedTable) {
    for (const auto& c : cases()["levelPrices"]) {
        SCOPED_TRACE(c["case"].get<std::string>());
        const auto& m = c["material"];
        EXPECT_DOUBLE_EQ(pricing::LevelPrice(m["price"], m["price2"], m["price3"], c["level"]),
                         c["price"].get<double>());
    }
    for (const auto& c : cases()["margins"]) {
        SCOPED_TRACE(c["case"].get<std::string>());
        const double quote = c["quote"], cost = c["cost"];
        // MarginPercent takes the profit as its second argument, MarginBelow the cost itself: for
        // a quote of 100 and a cost of 60 the first gets 40 and the second 60.
        EXPECT_DOUBLE_EQ(pricing::MarginPercent(quote, quote - cost), c["margin"].get<double>());
        EXPECT_EQ(pricing::MarginBelow(quote, cost, c["warn"]), c["below"].get<bool>());
    }
}

TEST(PricingRules, ModeNamesRoundTripAndUnknownNamesPriceByQuantity) {
    for (auto mode : {pricing::Mode::Quantity, pricing::Mode::Area, pricing::Mode::Length, pricing::Mode::Perimeter})
        EXPECT_EQ(pricing::ParseMode(pricing::ModeName(mode)), mode);
    // Names must match exactly: a leading space or an English word is enough to fall back to
    // Quantity.
    for (const char* name : {"", "按重量", " 按面积", "area"})
        EXPECT_EQ(pricing::ParseMode(name), pricing::Mode::Quantity) << name;
}

TEST(PricingRules, SizeTextsAnswerTheSharedTable) {
    std::ifstream in(std::string(HV_SOURCE_DIR) + "/tests/fixtures/size_texts.json");
    const json table = json::parse(in);
    ASSERT_FALSE(table["cases"].empty());
    for (const auto& c : table["cases"])
        EXPECT_EQ(pricing::SizeText(lineFrom(c["in"])), c["text"].get<std::string>()) << c["case"];
}

}  // namespace
}  // namespace hv::test
