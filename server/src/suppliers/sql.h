#pragma once

namespace tendalia::suppliers::sql {

inline constexpr const char* kSupplierOfBusiness =
    "SELECT id, legal_name, is_active FROM suppliers WHERE id = $1 AND business_id = $2";

// An update through the table protocol is written before its check; the check settles the
// stored form of the texts with this.
inline constexpr const char* kSettleTexts =
    "UPDATE suppliers SET legal_name = $2, rut = $3, contact_name = $4, phone = $5, email = $6, address = $7 "
    "WHERE id = $1";

}  // namespace tendalia::suppliers::sql
