/*
 * Decides which supplier names are long enough and how a tax number is stored, leaning on the
 * customers' RUT rules.
 */
#include "suppliers/rules.h"

#include "core/text.h"
#include "customers/rut.h"

namespace tendalia::suppliers {

bool IsSupplierName(std::string_view name) { return VisibleLength(name) >= 2; }

std::string StoredSupplierRut(std::string_view typed) {
  if (customers::IsValidRut(typed)) return customers::FormatRut(typed);
  return Trim(typed);
}

}  // namespace tendalia::suppliers
