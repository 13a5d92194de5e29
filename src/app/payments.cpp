// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<std::vector<PaymentRow>> App::ListPayments(std::string keyword, std::string month) { (void)keyword; (void)month; return Err("功能尚未完成"); }
SimpleResult App::SavePayment(PaymentInput input) { (void)input; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeletePayment(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<OrderRow>> App::ListReceivables(OrderFilter filter) { (void)filter; return Err("功能尚未完成"); }
Result<void> App::recalcOrderStatus(Conn& c, int64_t orderId) { (void)c; (void)orderId; return Err("功能尚未完成"); }
Result<std::vector<PaymentRow>> App::listPaymentsByOrder(Conn& c, int64_t orderId) { (void)c; (void)orderId; return Err("功能尚未完成"); }
Result<std::vector<PaymentRow>> App::listPayments(const std::string& keyword, const std::string& month) { (void)keyword; (void)month; return Err("功能尚未完成"); }

}  // namespace hv
