/*
 * Manages a business's products and exposes its categories and product pictures. Product input
 * passes through ReadProduct, which trims, checks and converts it, and then through ProductParams,
 * which lays it out for the insert or the update inside a write transaction. Prices travel as
 * cents, quantities as thousandths and margins as tenths of a percent, and they become decimals
 * only in replies. Permission is checked against the business before its products are read or
 * changed. Register connects the handlers to the procedure, table and storage registries, where
 * small check callbacks guard direct writes.
 */
#include "catalog/catalog.h"

#include <cmath>

#include "access/rights.h"
#include "catalog/sql.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "inventory/ledger.h"
#include "workspace/branches.h"

namespace tendalia::catalog {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Matches the exact lower-case codes, so "KG" or "Kg" is refused.
bool IsUnit(const std::string& unit) {
  return unit == "unidad" || unit == "kg" || unit == "l" || unit == "caja" || unit == "paquete";
}

// Lets optional texts left blank be stored as null. For the barcode this matters most: a standard
// unique index does not treat nulls as equal, while two empty texts would collide.
store::Param TextOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  return text;
}

json TextJson(const store::Row& r, size_t i) { return r.is_null(i) ? json(nullptr) : json(r.text(i)); }

// (sale − purchase) ÷ sale × 100 in tenths of a percent, rounded half away from zero; 0 for a
// product given away.
int64_t MarginTenths(int64_t purchase_cents, int64_t sale_cents) {
  // Avoids dividing by zero; the purchase price plays no part in this case.
  if (sale_cents == 0) return 0;
  // The division is done in floating point so that the fraction survives until rounding. Buying at
  // 200000 and selling at 300000 gives 333.33, rounded to 333, which is 33.3 percent. Selling
  // below cost gives a negative margin.
  return std::llround(static_cast<double>(sale_cents - purchase_cents) * 1000.0 / static_cast<double>(sale_cents));
}

// A product as checked and converted, ready to be stored. Blank barcode, brand and description are
// still empty strings here and become null in ProductParams.
struct ProductInput {
  std::optional<std::string> category_id;
  std::string internal_code;
  std::string barcode;
  std::string name;
  std::string brand;
  std::string description;
  std::string unit_code;
  int64_t purchase_cents = 0;
  int64_t sale_cents = 0;
  int64_t minimum_milli = 0;
};

// Accepts only whole pesos but returns cents. 1500 becomes 150000 and passes; 1500.50 becomes
// 150050, leaves a remainder of 50 and is refused. Callers must not multiply the result by 100
// again.
int64_t WholePesos(double value, const char* field) {
  CheckAmountBound(value, field);
  const auto cents = ToCents(value);
  if (!cents || *cents < 0 || *cents % 100 != 0) {
    throw Refusal("INVALID_INPUT", std::string(field) + " debe ser un número entero de pesos, 0 o mayor.");
  }
  return *cents;
}

// Returns thousandths of a unit, so 1.25 becomes 1250. A value that needs more than three decimals
// is refused and not rounded. Zero is accepted.
int64_t Quantity(double value, const char* field) {
  CheckQuantityBound(value, field);
  const auto milli = ToThousandths(value);
  if (!milli || *milli < 0)
    throw Refusal("INVALID_INPUT", std::string(field) + " debe ser 0 o mayor, con hasta tres decimales.");
  return *milli;
}

// Runs before any transaction, and the first failed check decides which message the user sees. It
// covers only what the arguments alone can show; the category's owner and duplicate codes are
// checked later against the database.
ProductInput ReadProduct(const Args& args) {
  ProductInput p;
  p.category_id = args.optional_text("target_category_id");
  p.internal_code = Trim(args.text("target_internal_code"));
  p.barcode = Trim(args.text("target_barcode"));
  p.name = Trim(args.text("target_name"));
  p.brand = Trim(args.text("target_brand"));
  p.description = Trim(args.text("target_description"));
  p.unit_code = args.text("target_unit_code");
  // Lengths and characters were checked with the arguments; what is left are the minimums.
  if (VisibleLength(p.name) < 2) throw Refusal("INVALID_INPUT", "el nombre debe tener al menos 2 caracteres.");
  if (VisibleLength(p.internal_code) == 0) throw Refusal("INVALID_INPUT", "el código interno es obligatorio.");
  if (!IsUnit(p.unit_code)) throw Refusal("INVALID_INPUT", "unidad desconocida: " + p.unit_code);
  p.purchase_cents = WholePesos(args.number("target_purchase_price"), "el precio de compra");
  p.sale_cents = WholePesos(args.number("target_sale_price"), "el precio de venta");
  p.minimum_milli = Quantity(args.number("target_minimum_stock"), "el stock mínimo");
  return p;
}

void CheckCategory(store::Tx& tx, const std::string& business_id, const ProductInput& p) {
  // A product without a category skips the query. One with a category must name a category of the
  // same business, so an id from another business is refused.
  if (p.category_id && tx.query(sql::kCategoryOfBusiness, {*p.category_id, business_id}).rows.empty()) {
    throw Refusal("INVALID_INPUT", "la categoría no pertenece a este negocio.");
  }
}

// Unique conflicts name the rule broken, and carry the word the screen looks for.
template <typename F>
void Writing(F&& write) {
  try {
    write();
  } catch (const store::UniqueViolation& e) {
    // The violated rule is recognised by looking for the word barcode in the error text. Every
    // other unique violation is reported as the internal code, so a further unique rule on
    // products would need its own case here.
    const std::string what = e.what();
    const bool barcode = what.find("barcode") != std::string::npos;
    // 23505 is the PostgreSQL code for a unique violation, and the message keeps that database's
    // wording with a fixed constraint name.
    throw Error(ErrorKind::kDuplicate, "23505",
                std::string("duplicate key value violates unique constraint \"") +
                    (barcode ? "products_barcode" : "products_internal_code") + "\"");
  }
}

Reply ListProducts(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "products.read");
  // The point of sale loads the whole catalog at start: rows are written straight to JSON text.
  JsonWriter out;
  size_t count = 0;
  out.BeginArray();
  // Columns are read by position, so the indexes below must follow the order of the select list in
  // kListProducts. Rows are handled one at a time as the cursor moves.
  conn->each(sql::kListProducts, {business_id}, [&](const store::Cursor& r) {
    // Writes an explicit null for a missing value, so every product object has the same keys.
    const auto nullable = [&](const char* key, int i) {
      out.Key(key);
      r.is_null(i) ? out.Null() : out.String(r.text(i));
    };
    const int64_t purchase = r.integer(5);
    const int64_t sale = r.integer(6);
    out.BeginObject().Key("id").String(r.text(0)).Key("name").String(r.text(1));
    out.Key("internal_code").String(r.text(2));
    nullable("barcode", 3);
    nullable("category_name", 4);
    // The second argument of Scaled is the number of decimals held in the integer: 2 for cents, 1
    // for the margin and 3 for quantities. It must change together with the stored unit.
    out.Key("purchase_price").Scaled(purchase, 2).Key("sale_price").Scaled(sale, 2);
    out.Key("margin_percent").Scaled(MarginTenths(purchase, sale), 1);
    out.Key("total_stock").Scaled(r.integer(7), 3).Key("minimum_stock").Scaled(r.integer(8), 3);
    out.Key("unit_code").String(r.text(9)).Key("is_active").Bool(r.boolean(10));
    nullable("image_path", 11);
    out.EndObject();
    ++count;
  });
  out.EndArray();
  // The reply body is already text, so the number of rows is counted along the way and passed
  // beside it.
  return Reply::RawRows(out.take(), count);
}

Reply GetProduct(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "products.read");
  json rows = json::array();
  // Searching by product and business together gives an empty array for a product of another
  // business, the same answer as for an unknown id.
  for (const auto& r : conn->query(sql::kGetProduct, {args.text("target_product_id"), business_id}).rows) {
    rows.push_back({{"id", r.text(0)},
                    {"name", r.text(1)},
                    {"internal_code", r.text(2)},
                    {"barcode", TextJson(r, 3)},
                    {"category_id", TextJson(r, 4)},
                    {"brand", TextJson(r, 5)},
                    {"description", TextJson(r, 6)},
                    {"unit_code", r.text(7)},
                    {"purchase_price", CentsJson(r.integer(8))},
                    {"sale_price", CentsJson(r.integer(9))},
                    {"minimum_stock", ThousandthsJson(r.integer(10))},
                    {"image_path", TextJson(r, 11)},
                    {"is_active", r.boolean(12)}});
  }
  return Reply::Rows(std::move(rows));
}

// Insert and update share this list, so both statements must number their 13 parameters in this
// order. Adding a field means changing this list and both statements together. The final value is
// the time of the write.
std::vector<store::Param> ProductParams(const std::string& id, const std::string& business_id, const ProductInput& p) {
  store::Param category = nullptr;
  if (p.category_id) category = *p.category_id;
  return {id,
          business_id,
          category,
          p.internal_code,
          TextOrNull(p.barcode),
          p.name,
          TextOrNull(p.brand),
          TextOrNull(p.description),
          p.unit_code,
          p.purchase_cents,
          p.sale_cents,
          p.minimum_milli,
          NowIso()};
}

// Creates the product and its opening stock in one write transaction, so a failure in the stock
// movement does not leave a product behind without it.
Reply CreateProduct(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const ProductInput p = ReadProduct(args);
  const int64_t initial = Quantity(args.number("target_initial_stock"), "el stock inicial");
  // Made outside the callback because the product row, the stock movement and the reply all need
  // the same id.
  const std::string id = NewUuid();
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx.connection(), ctx.caller, business_id, "products.manage");
    CheckCategory(tx, business_id, p);
    // The branch is checked even when the initial stock is 0, so creating a product needs an
    // active branch of the business in every case.
    workspace::RequireBranch(tx, business_id, branch_id, workspace::BranchState::kActive);
    Writing([&] { tx.query(sql::kInsertProduct, ProductParams(id, business_id, p)); });
    // A stock of 0 writes no movement. An initial stock of 10 is passed on as 10000 thousandths,
    // valued at the product's purchase price. The product row has to be inserted first, since the
    // movement refers to its id.
    if (initial > 0) {
      inventory::ApplyMovement(
          tx,
          {business_id, branch_id, id, "manual_in", initial, "Stock inicial", p.purchase_cents, ctx.caller.account_id},
          inventory::Shortage::kAllow);
    }
  });
  return Reply::Scalar(id);
}

// Replaces all the editable fields with the values sent, so an optional text left blank clears
// what was stored.
Reply UpdateProduct(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const ProductInput p = ReadProduct(args);
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx.connection(), ctx.caller, business_id, "products.manage");
    CheckCategory(tx, business_id, p);
    // Declared outside Writing so that the change count is still available after the callback has
    // returned.
    store::Result result;
    Writing(
        [&] { result = tx.query(sql::kUpdateProduct, ProductParams(args.text("target_product_id"), business_id, p)); });
    // No changed row means that no product with this id was found under this business, and the
    // caller is told so instead of getting an empty success.
    if (result.changes == 0) throw Refusal("INVALID_PRODUCT", "el producto no pertenece a este negocio.");
  });
  return Reply::Nothing();
}

// Takes the wanted state and not a toggle, so repeating a request leaves the product in the same
// state.
Reply SetProductActive(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx.connection(), ctx.caller, business_id, "products.manage");
    const auto result = tx.query(
        sql::kSetActive, {args.text("target_product_id"), business_id, args.boolean("target_is_active"), NowIso()});
    if (result.changes == 0) throw Refusal("INVALID_PRODUCT", "el producto no pertenece a este negocio.");
  });
  return Reply::Nothing();
}

// Builds the argument list common to creating and updating, then appends what only one of them
// needs. These names must match the ones ReadProduct asks for.
std::vector<rpc::Arg> ProductArgs(std::vector<rpc::Arg> extra) {
  std::vector<rpc::Arg> args = {{"target_business_id", Type::kUuid},
                                {"target_category_id", Type::kUuid, false},
                                {"target_internal_code", Type::kText},
                                {"target_barcode", Type::kText, false},
                                {"target_name", Type::kText},
                                {"target_brand", Type::kText, false},
                                {"target_description", Type::kLongText, false},
                                {"target_purchase_price", Type::kNumber},
                                {"target_sale_price", Type::kNumber},
                                {"target_minimum_stock", Type::kNumber, false},
                                {"target_unit_code", Type::kText}};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Picture paths: <business id>/<product id>/<file name>, the product one of that business.
void AuthorizeImage(Context& ctx, store::Connection& conn, const std::vector<std::string>& segments) {
  // The number of segments is tested first because the other tests index into them. The first two
  // must have the form of a UUID before they are used in the permission check and the query.
  if (segments.size() != 3 || !IsUuid(segments[0]) || !IsUuid(segments[1])) {
    throw Error(ErrorKind::kBadRequest, "InvalidKey", "La ruta debe ser negocio/producto/archivo.");
  }
  // The business named in the path decides whose permission is needed, so this must come before
  // the product lookup. A caller without rights there learns nothing about its products.
  access::Require(conn, ctx.caller, segments[0], "products.manage");
  // Rights over the business are not enough: the product in the second segment must belong to it
  // too, or a picture could be filed under a mismatched pair.
  if (conn.query(sql::kProductInBusiness, {segments[1], segments[0]}).rows.empty()) {
    throw Error(ErrorKind::kForbidden, "42501", "El producto no pertenece a este negocio.");
  }
}

}  // namespace

// Called with all three registries because a product spans them: its data changes through
// procedures, its picture file goes to a bucket, and the link between the two is written through
// the products table.
void Register(rpc::Registry& procedures, rest::Registry& tables, storage::Registry& buckets) {
  procedures.Add({"list_products", {{"target_business_id", Type::kUuid}}, ListProducts});
  procedures.Add(
      {"get_product", {{"target_business_id", Type::kUuid}, {"target_product_id", Type::kUuid}}, GetProduct});
  procedures.Add({"create_product",
                  ProductArgs({{"target_branch_id", Type::kUuid}, {"target_initial_stock", Type::kNumber, false}}),
                  CreateProduct});
  procedures.Add({"update_product", ProductArgs({{"target_product_id", Type::kUuid}}), UpdateProduct});
  procedures.Add(
      {"set_product_active",
       {{"target_business_id", Type::kUuid}, {"target_product_id", Type::kUuid}, {"target_is_active", Type::kBoolean}},
       SetProductActive});

  // Categories can be added through the table interface but not updated there. Reading needs the
  // product read right, and adding needs the manage right.
  tables.Add({.name = "categories",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"business_id", rest::ColumnType::kUuid},
                          {"name", rest::ColumnType::kText, true, true},
                          {.name = "description", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {"is_active", rest::ColumnType::kBoolean, true},
                          {"created_at", rest::ColumnType::kTimestamp}},
              .read_code = "products.read",
              .write_code = "products.manage",
              .insertable = true,
              .updatable = false,
              .check = [](Context&, store::Connection&, const json& row, bool) {
                // A name that is missing or is not a string becomes an empty text, so it fails the
                // length test below instead of raising a JSON type error. Trimming keeps blanks
                // from counting towards the two characters.
                const auto name = row.contains("name") && row["name"].is_string() ? Trim(row["name"].get<std::string>())
                                                                                  : std::string();
                if (VisibleLength(name) < 2) {
                  throw Error(ErrorKind::kBadRequest, "23514",
                              "El nombre de la categoría debe tener al menos 2 caracteres.");
                }
              }});

  // Pictures are attached by writing image_path; everything else changes through the procedures.
  tables.Add(
      {.name = "products",
       .columns = {{"id", rest::ColumnType::kUuid},
                   {"business_id", rest::ColumnType::kUuid},
                   {"name", rest::ColumnType::kText},
                   {"internal_code", rest::ColumnType::kText},
                   {.name = "barcode", .type = rest::ColumnType::kText, .nullable = true},
                   {"unit_code", rest::ColumnType::kText},
                   {.name = "image_path", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                   {"is_active", rest::ColumnType::kBoolean}},
       .read_code = "products.read",
       .write_code = "products.manage",
       .insertable = false,
       .updatable = true,
       .check = [](Context&, store::Connection& conn, const json& row, bool) {
         // A null image_path removes the picture and needs no further check. The row is const, and
         // nlohmann's const operator[] requires the key to exist, so the row passed in must hold
         // image_path, id and business_id.
         if (!row["image_path"].is_string()) return;
         // The path must match a stored object for this product and business, so the file has to
         // be uploaded before it can be attached, and another product's picture is refused.
         if (conn.query(sql::kObjectOfProduct, {row["image_path"].get<std::string>(), row["id"].get<std::string>(),
                                                row["business_id"].get<std::string>()})
                 .rows.empty()) {
           throw Error(ErrorKind::kBadRequest, "23514", "La imagen no corresponde a este producto.");
         }
       }});

  // Accepts four image types up to 5242880 bytes (5 MiB), with AuthorizeImage deciding from the
  // path who may act on a file.
  buckets.Add({.name = kImagesBucket,
               .content_types = {"image/jpeg", "image/png", "image/webp", "image/avif"},
               .max_bytes = 5 * 1024 * 1024,
               .authorize = AuthorizeImage});
}

}  // namespace tendalia::catalog
