// Placeholder bodies: this area is being built; every operation answers that it is not ready yet.
#include "app/app.h"

namespace hv {

Result<std::vector<CustomerRow>> App::ListCustomers(std::string keyword, std::string category) { (void)keyword; (void)category; return Err("功能尚未完成"); }
Result<Customer> App::GetCustomer(int64_t id) { (void)id; return Err("功能尚未完成"); }
SimpleResult App::SaveCustomer(Customer c) { (void)c; return {false, "功能尚未完成", 0, ""}; }
SimpleResult App::DeleteCustomer(int64_t id) { (void)id; return {false, "功能尚未完成", 0, ""}; }
Result<std::string> App::PickCustomerAttachment() { return Err("功能尚未完成"); }
Result<std::vector<CustomerRow>> App::listCustomers(const std::string& keyword, const std::string& category) { (void)keyword; (void)category; return Err("功能尚未完成"); }

}  // namespace hv
