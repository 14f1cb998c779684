/*
 * Reads one supplier within its business and rewrites a supplier's texts, both inside the caller's
 * transaction.
 */
#include "suppliers/store.h"

#include "suppliers/sql.h"
#include "suppliers/suppliers.h"

namespace tendalia::suppliers {

std::optional<Supplier> FindSupplier(store::Tx& tx, const std::string& business_id, const std::string& supplier_id) {
  // A supplier of another business gives no row, just like an unknown id.
  const auto found = tx.query(sql::kSupplierOfBusiness, {supplier_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return Supplier{r.text("id"), r.text("legal_name"), r.boolean("is_active")};
}

void SettleTexts(store::Tx& tx, const std::string& supplier_id, const SupplierTexts& t) {
  // The values follow $1 to $7; absent texts go through OrNull.
  tx.query(sql::kSettleTexts, {supplier_id, t.legal_name, store::OrNull(t.rut), store::OrNull(t.contact_name),
                               store::OrNull(t.phone), store::OrNull(t.email), store::OrNull(t.address)});
}

}  // namespace tendalia::suppliers
