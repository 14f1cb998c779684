/*
 * Puts the suppliers table on the table protocol and settles its texts whenever a row is written.
 * The check trims the texts, refuses a bad name or email, and leaves the settled form in the row.
 * On an update it also writes that form to the database through SettleTexts, in the same
 * transaction.
 */
#include "core/error.h"
#include "core/text.h"
#include "suppliers/rules.h"
#include "suppliers/store.h"
#include "suppliers/suppliers.h"

namespace tendalia::suppliers {
namespace {

using nlohmann::json;

// A blank optional text is kept as null, so "no contact" reads the same however it was sent.
std::optional<std::string> Settled(json& row, const char* column) {
  // A missing or non-text column is left as it is and counts as no value.
  if (!row.contains(column) || !row[column].is_string()) return std::nullopt;
  const auto text = Trim(row[column].get<std::string>());
  if (text.empty()) {
    row[column] = nullptr;
    return std::nullopt;
  }
  row[column] = text;
  return text;
}

// The stored form of a supplier's texts, settled in `row` and refused when wrong.
SupplierTexts SettleRow(json& row) {
  SupplierTexts t;
  t.legal_name = row.contains("legal_name") && row["legal_name"].is_string()
                     ? Trim(row["legal_name"].get<std::string>())
                     : std::string();
  // A missing or non-text name has become empty by now, so it is refused here too. "x " trims to
  // "x", one visible character, and is refused as well.
  if (!IsSupplierName(t.legal_name)) {
    throw Error(ErrorKind::kBadRequest, "23514", "El nombre o razón social debe tener al menos 2 caracteres.");
  }
  row["legal_name"] = t.legal_name;
  t.rut = Settled(row, "rut");
  // The RUT is settled twice: trimmed first, then put in written form, so " 76543210-3 " ends as
  // "76.543.210-3" in both the row and the texts.
  if (t.rut) {
    t.rut = StoredSupplierRut(*t.rut);
    row["rut"] = *t.rut;
  }
  t.contact_name = Settled(row, "contact_name");
  t.phone = Settled(row, "phone");
  t.email = Settled(row, "email");
  if (t.email && !IsEmailAddress(*t.email)) {
    throw Error(ErrorKind::kBadRequest, "23514", "El correo del proveedor no es una dirección válida.");
  }
  t.address = Settled(row, "address");
  return t;
}

}  // namespace

void Register(rest::Registry& tables) {
  // Suppliers are deactivated, never deleted: purchase orders and expenses keep naming them.
  tables.Add({.name = "suppliers",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"business_id", rest::ColumnType::kUuid},
                          {"legal_name", rest::ColumnType::kText, true, true},
                          {.name = "rut", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {.name = "contact_name", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {.name = "phone", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {.name = "email", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {.name = "address", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {"is_active", rest::ColumnType::kBoolean, true},
                          {"created_at", rest::ColumnType::kTimestamp}},
              .read_code = "products.read",
              .write_code = "products.manage",
              .insertable = true,
              .updatable = true,
              .check = [](Context&, store::Tx& tx, json& row, bool insert) {
                const auto texts = SettleRow(row);
                // The statement rewrites all six texts, so the row must be complete on an update:
                // a column missing from it would be stored as null.
                if (!insert) SettleTexts(tx, row["id"].get<std::string>(), texts);
              }});
}

}  // namespace tendalia::suppliers
