#pragma once
#include <optional>
#include <string>

#include "api/rest.h"
#include "store/database.h"

namespace tendalia::suppliers {

// One supplier as purchase orders and expenses see it.
struct Supplier {
  std::string id;
  std::string legal_name;
  bool is_active = false;
};

// The supplier when it belongs to the business, active or not; inside the caller's transaction.
std::optional<Supplier> FindSupplier(store::Tx& tx, const std::string& business_id, const std::string& supplier_id);

// The supplier register is a business table: read with products.read, written with products.manage.
void Register(rest::Registry& tables);

}  // namespace tendalia::suppliers
