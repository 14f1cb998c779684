#pragma once
// The supplier register's rules over plain values.

#include <string>
#include <string_view>

namespace tendalia::suppliers {

// A name or company name shows at least 2 characters.
bool IsSupplierName(std::string_view name);

// How a supplier's RUT is kept: a valid RUT in its written form ("12.345.678-5") however it was
// typed; any other text as typed, trimmed (a foreign supplier has its own kind of tax number).
std::string StoredSupplierRut(std::string_view typed);

}  // namespace tendalia::suppliers
