// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<std::vector<OrderRow>> App::ListOrders(OrderFilter filter) { (void)filter; return Err("功能尚未完成"); }
Result<OrderDetail> App::GetOrder(int64_t id) { (void)id; return Err("功能尚未完成"); }
Result<OrderOptions> App::GetOrderOptions() { return Err("功能尚未完成"); }
std::string App::GenerateOrderNo() { return {}; }
SimpleResult App::SaveOrder(OrderInput input) { (void)input; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteOrder(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::vector<OrderRow>> App::listOrders(const OrderFilter& filter, int limit) { (void)filter; (void)limit; return Err("功能尚未完成"); }
Result<std::optional<OrderRow>> App::loadOrderRow(Conn& c, int64_t id) { (void)c; (void)id; return Err("功能尚未完成"); }
Result<std::vector<BOMItem>> App::loadBOM(Conn& c, int64_t orderId) { (void)c; (void)orderId; return Err("功能尚未完成"); }
std::vector<std::string> App::orderTypeOptions() { return {}; }
void App::rememberOrderType(const std::string& type) { (void)type; }

}  // namespace hv
