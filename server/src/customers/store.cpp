#include "customers/store.h"

#include "customers/customers.h"
#include "customers/sql.h"

namespace tendalia::customers {

std::vector<CustomerRow> ListCustomers(store::Tx& tx, const std::string& business_id, const CustomerFilter& filter) {
  std::vector<CustomerRow> rows;
  for (const auto& r : tx.query(sql::kList, {business_id, filter.include_inactive, filter.pattern}).rows) {
    rows.push_back({.id = r.text("id"),
                    .name = r.text("name"),
                    .rut = r.optional_text("rut"),
                    .phone = r.optional_text("phone"),
                    .email = r.optional_text("email"),
                    .address = r.optional_text("address"),
                    .notes = r.optional_text("notes"),
                    .is_active = r.boolean("is_active"),
                    .purchase_count = r.integer("purchase_count"),
                    .purchased_cents = r.integer("purchased_cents")});
  }
  return rows;
}

std::optional<Customer> FindCustomer(store::Tx& tx, const std::string& business_id, const std::string& customer_id) {
  const auto found = tx.query(sql::kCustomerOfBusiness, {customer_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return Customer{r.text("id"), r.text("name"), r.optional_text("rut"), r.boolean("is_active")};
}

}  // namespace tendalia::customers
