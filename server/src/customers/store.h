#pragma once
// The customer register in the database, as typed rows mapped by column name here only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::customers {

struct CustomerRow {
  std::string id, name;
  std::optional<std::string> rut, phone, email, address, notes;
  bool is_active = false;
  int64_t purchase_count = 0, purchased_cents = 0;
};

struct CustomerFilter {
  bool include_inactive = false;
  std::string pattern;  // SearchPattern of what was typed; empty for everybody
};

// By name, in Spanish order.
std::vector<CustomerRow> ListCustomers(store::Tx& tx, const std::string& business_id, const CustomerFilter& filter);

}  // namespace tendalia::customers
