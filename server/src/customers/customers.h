#pragma once
#include <optional>
#include <string>

#include "api/rpc.h"

namespace tendalia::customers {

// The customer register's reads (the point of sale picks a customer from it).
void Register(rpc::Registry& procedures);

// One customer as other areas see it (a sale names its customer and prints the RUT).
struct Customer {
  std::string id;
  std::string name;
  std::optional<std::string> rut;
  bool is_active = false;
};
// The customer when it belongs to the business, active or not; inside the caller's transaction.
std::optional<Customer> FindCustomer(store::Tx& tx, const std::string& business_id, const std::string& customer_id);

}  // namespace tendalia::customers
