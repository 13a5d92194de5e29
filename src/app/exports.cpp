// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

SimpleResult App::ExportCustomers(std::string keyword, std::string category) { (void)keyword; (void)category; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::ExportOrders(OrderFilter filter) { (void)filter; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::ExportReceivables(int64_t customerId, std::string keyword) { (void)customerId; (void)keyword; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::ExportOrderBOM(int64_t orderId) { (void)orderId; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::ExportFinance(std::string month) { (void)month; return {false, "功能尚未完成", 0, ""}; }

}  // namespace hv
