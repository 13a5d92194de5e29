// The customers' rows on a held connection: the register with its order totals, one customer,
// the form's customer choices, and the writes of a save.
// REQUIRES (every function): the connection is held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/rows.h"
#include "core/result.h"
#include "models/records.h"
#include "store/database.h"

namespace hv {

// The values one save of a customer writes.
struct CustomerSave {
    const Customer& in;
    std::string name, category;  // trimmed / defaulted
    std::string now;
};

// The register: keyword (trimmed here) over name, contact and phone; category "" or "全部" = any;
// newest first. Handed to `visit` row by row as it is read; stops at the first failure of
// `visit` and answers it.
Result<void> forEachCustomer(Conn& c, const std::string& keyword, const std::string& category,
                             const RowVisitor<CustomerRow>& visit);
// The same register as a list.
Result<std::vector<CustomerRow>> listCustomers(Conn& c, const std::string& keyword, const std::string& category);
// Every customer, ascending by name.
Result<std::vector<Customer>> listCustomersByName(Conn& c);
// The customers stored under exactly `name` (already trimmed), newest first, at most 50.
Result<std::vector<Customer>> customersNamed(Conn& c, const std::string& name);
// nullopt when there is no such customer.
Result<std::optional<Customer>> readCustomer(Conn& c, int64_t id);

Result<int64_t> insertCustomer(Conn& c, const CustomerSave& save);
// 0 rows: no such customer, or it was saved since its editor read `in.baseUpdatedAt`.
Result<int64_t> updateCustomer(Conn& c, const CustomerSave& save, int64_t id);

}  // namespace hv
