#include "app/order_payments.h"

namespace hv {

Result<OrderPayments> OrderPayments::read(Conn& c) {
    // Only a key equal to a whole number can equal an order id: the bound leaves out text (it
    // sorts after every number), the CAST fractions. BIGINT, not INTEGER: SQLite reads either as its
    // 64-bit integer, while on PostgreSQL INTEGER is 32 bits and would refuse a larger id.
    Stmt s = c.query(
        "SELECT order_id, amount FROM payments WHERE order_id <= 9223372036854775807 "
        "AND order_id = CAST(order_id AS BIGINT) ORDER BY order_id, amount");
    OrderPayments out;
    while (s.step()) {
        const int64_t id = s.i64(0);
        if (out.ids_.empty() || out.ids_.back() != id) {
            out.ids_.push_back(id);
            out.starts_.push_back(out.amounts_.size());
        }
        out.amounts_.push_back(s.dbl(1));
    }
    if (!s.ok()) return Err(s.error());
    out.starts_.push_back(out.amounts_.size());
    return out;
}

std::vector<std::pair<int64_t, double>> OrderPayments::sums() const {
    std::vector<std::pair<int64_t, double>> out;
    out.reserve(ids_.size());
    for (size_t i = 0; i < ids_.size(); ++i) {
        double sum = 0;
        for (double a : amounts(i)) sum += a;
        out.emplace_back(ids_[i], sum);
    }
    return out;
}

}  // namespace hv
