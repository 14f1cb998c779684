#pragma once
// The supplier register in the database.

#include <optional>
#include <string>

#include "store/database.h"

namespace tendalia::suppliers {

struct SupplierTexts {
  std::string legal_name;
  std::optional<std::string> rut, contact_name, phone, email, address;
};

// Rewrites the texts of a supplier already written (the settled form of an update).
void SettleTexts(store::Tx& tx, const std::string& supplier_id, const SupplierTexts& texts);

}  // namespace tendalia::suppliers
