// Payment amounts read in one pass over the payments index and grouped by order, for listings
// that carry paid sums on many rows. SQLite's SUM adds into one double in the order it visits the
// rows, so every sum built from these must add the same amounts in that same order to come out
// bit for bit as the SQL sum (a sum on a half cent rounds differently otherwise).
#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/result.h"
#include "store/database.h"

namespace hv {

// Every payment whose order key is a whole number, by order id ascending; one order's amounts in
// the index's order (amount ascending), which is the order in which SQLite adds them when it
// searches payments(order_id, amount) for that order.
class OrderPayments {
public:
    // One read of the index; SQLite's error text when it fails.
    static Result<OrderPayments> read(Conn& c);

    // The orders that have payments, ascending; amounts(i) are those of orderIds()[i].
    const std::vector<int64_t>& orderIds() const { return ids_; }
    std::span<const double> amounts(size_t i) const {
        return std::span<const double>(amounts_).subspan(starts_[i], starts_[i + 1] - starts_[i]);
    }

    // Each order's amounts added one by one from 0, as SUM(amount) over that order's payments;
    // orders without payments are absent.
    std::vector<std::pair<int64_t, double>> sums() const;

private:
    std::vector<int64_t> ids_;    // ascending
    std::vector<size_t> starts_;  // one more than ids_: ids_[i]'s amounts are [starts_[i], starts_[i + 1])
    std::vector<double> amounts_;
};

}  // namespace hv
