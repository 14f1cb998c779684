/*
 * Answers the catalogue's remote procedures and sets the rules for direct table access and picture
 * uploads. Register at the end ties the handlers, row checks and upload check to their names. A
 * handler reads its arguments, then works inside one Read or Write callback, where the caller's
 * right is required before catalogue data is touched. Creating and updating share ReadProductArgs
 * and CheckCategory; updating and switching a product on or off share AuditProductChange, which
 * compares the row read before the write with the row read after it. Prices travel as cents and
 * quantities as thousandths, and turn into decimals in the replies.
 */
#include "access/rights.h"
#include "audit/audit.h"
#include "catalog/catalog.h"
#include "catalog/rules.h"
#include "catalog/store.h"
#include "core/amounts.h"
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

using rpc::OrNull;

// The field is a Spanish noun phrase that opens the refusal, so callers pass wording such as "el
// precio de venta". 990 becomes 99000 cents, while 990.5 would be 99050 cents, not a whole peso,
// and is refused.
int64_t WholePesos(double value, const char* field) {
  CheckAmountBound(value, field);
  const auto cents = WholePesosCents(value);
  if (!cents) throw Refusal("INVALID_INPUT", std::string(field) + " debe ser un número entero de pesos, 0 o mayor.");
  return *cents;
}

int64_t Quantity(double value, const char* field) {
  CheckQuantityBound(value, field);
  const auto milli = NonNegativeThousandths(value);
  if (!milli) throw Refusal("INVALID_INPUT", std::string(field) + " debe ser 0 o mayor, con hasta tres decimales.");
  return *milli;
}

// Turns the arguments shared by creating and updating into one checked ProductInput, or throws the
// first refusal. Designated initializers must follow the order in which ProductInput declares its
// fields. The unit is the one text left untrimmed, and IsUnit compares it exactly, so " kg" is
// refused.
ProductInput ReadProductArgs(const Args& args) {
  ProductInput p{.category_id = args.optional_text("target_category_id"),
                 .internal_code = Trim(args.text("target_internal_code")),
                 .barcode = Trim(args.text("target_barcode")),
                 .name = Trim(args.text("target_name")),
                 .brand = Trim(args.text("target_brand")),
                 .description = Trim(args.text("target_description")),
                 .unit_code = args.text("target_unit_code")};
  // Runs after trimming, so spaces around a name don't count towards its length. The amounts are
  // still 0 here; ProductProblem doesn't look at them, and a request with both a bad name and a
  // bad price is told about the name.
  if (auto problem = ProductProblem(p)) throw *problem;
  p.purchase_cents = WholePesos(args.number("target_purchase_price"), "el precio de compra");
  p.sale_cents = WholePesos(args.number("target_sale_price"), "el precio de venta");
  p.minimum_milli = Quantity(args.number("target_minimum_stock"), "el stock mínimo");
  return p;
}

// A product without a category passes. One with a category must name a category of the same
// business, looked up in the transaction that writes the product.
void CheckCategory(store::Tx& tx, const std::string& business_id, const ProductInput& p) {
  if (p.category_id && !CategoryBelongs(tx, *p.category_id, business_id)) {
    throw Refusal("INVALID_INPUT", "la categoría no pertenece a este negocio.");
  }
}

// Covers an unknown id and a product of another business alike: the update statements match on id
// and business together, so both simply find no row.
Error NotThisBusinessProduct() { return Refusal("INVALID_PRODUCT", "el producto no pertenece a este negocio."); }

// Builds the reply as text row by row instead of a json tree, so the whole list is never held as
// objects as well.
Reply ListProducts(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    // Required before the first row is read, and in the same transaction as the query.
    access::Require(tx, ctx.caller, business_id, "products.read");
    // Rows are written straight to JSON text as they stream.
    JsonWriter out;
    // RawRows receives finished text, so the number of rows has to be counted while they are
    // written.
    size_t count = 0;
    out.BeginArray();
    EachProduct(tx, business_id, [&](const ProductListRow& r) {
      // Writes the key even when the value is absent, so every row has the same set of keys.
      const auto nullable = [&](const char* key, const std::optional<std::string>& value) {
        out.Key(key);
        value ? out.String(*value) : out.Null();
      };
      out.BeginObject().Key("id").String(r.id).Key("name").String(r.name);
      out.Key("internal_code").String(r.internal_code);
      nullable("barcode", r.barcode);
      nullable("category_name", r.category_name);
      // The second argument of Scaled is the number of decimals held in the integer, and must
      // match the unit: 2 for cents, 1 for tenths of a percent, 3 for thousandths. A margin of 300
      // therefore stands for 30.0.
      out.Key("purchase_price").Scaled(r.purchase_cents, 2).Key("sale_price").Scaled(r.sale_cents, 2);
      out.Key("margin_percent").Scaled(MarginTenths(r.purchase_cents, r.sale_cents), 1);
      out.Key("total_stock").Scaled(r.total_stock_milli, 3).Key("minimum_stock").Scaled(r.minimum_milli, 3);
      out.Key("unit_code").String(r.unit_code).Key("is_active").Bool(r.is_active);
      nullable("image_path", r.image_path);
      out.EndObject();
      ++count;
    });
    out.EndArray();
    return Reply::RawRows(out.take(), count);
  });
}

// The product is copied out of the transaction and the JSON is built afterwards. An id that isn't
// found in this business gives an empty list of rows, not an error.
Reply GetProduct(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto product = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "products.read");
    return ReadProduct(tx, business_id, args.text("target_product_id"));
  });
  json rows = json::array();
  if (product) {
    const auto& p = *product;
    rows.push_back({{"id", p.id},
                    {"name", p.name},
                    {"internal_code", p.internal_code},
                    {"barcode", OrNull(p.barcode)},
                    {"category_id", OrNull(p.category_id)},
                    {"brand", OrNull(p.brand)},
                    {"description", OrNull(p.description)},
                    {"unit_code", p.unit_code},
                    {"purchase_price", CentsJson(p.purchase_cents)},
                    {"sale_price", CentsJson(p.sale_cents)},
                    {"minimum_stock", ThousandthsJson(p.minimum_milli)},
                    {"image_path", OrNull(p.image_path)},
                    {"is_active", p.is_active}});
  }
  return Reply::Rows(std::move(rows));
}

// Arguments are checked before the write begins, so bad input never opens one. Inside, the right
// comes first, then the category and the branch, which must be active, and only then the insert.
Reply CreateProduct(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const ProductInput p = ReadProductArgs(args);
  const int64_t initial = Quantity(args.number("target_initial_stock"), "el stock inicial");
  // Made here because the product row, the stock movement and the reply all need the same id.
  const std::string id = NewUuid();
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "products.manage");
    CheckCategory(tx, business_id, p);
    workspace::RequireBranch(tx, business_id, branch_id, workspace::BranchState::kActive);
    InsertProduct(tx, id, business_id, p);
    // Opening stock is recorded as a movement of the branch, after the insert because it refers to
    // the new product. A quantity of 2.5 enters as 2500 at the purchase price just given; with 0
    // no movement is written.
    if (initial > 0) {
      inventory::ApplyMovement(
          tx,
          {business_id, branch_id, id, "manual_in", initial, "Stock inicial", p.purchase_cents, ctx.caller.account_id},
          inventory::Shortage::kAllow);
    }
  });
  return Reply::Scalar(id);
}

// A product's sale price and cost, and whether it is offered, are what the audit log keeps of its
// changes; each changed one is an event of its own.
void AuditProductChange(store::Tx& tx, const Caller& caller, const std::optional<ProductDetail>& was,
                        const std::string& business_id, const ProductDetail& now) {
  // Without an earlier row there is nothing to compare. Both callers throw before this point when
  // their update finds no product.
  if (!was) return;
  // Uses the name after the change, so an update that renames and reprices a product is logged
  // under its new name.
  const audit::Subject subject{"product", now.id, now.name};
  const auto record = [&](const char* action, const char* field, const json& before, const json& after) {
    // Equal values leave no event. If the sale price goes from 99000 to 120000 cents and the cost
    // stays, only product.price_changed is recorded.
    if (before != after) audit::Record(tx, caller, {business_id, action, subject, {{field, before}}, {{field, after}}});
  };
  record("product.price_changed", "sale_price", CentsJson(was->sale_cents), CentsJson(now.sale_cents));
  record("product.cost_changed", "purchase_price", CentsJson(was->purchase_cents), CentsJson(now.purchase_cents));
  // Kept apart from record because the action's name depends on the direction of the change.
  if (was->is_active != now.is_active) {
    audit::Record(tx, caller,
                  {business_id,
                   now.is_active ? "product.reactivated" : "product.deactivated",
                   subject,
                   {{"is_active", was->is_active}},
                   {{"is_active", now.is_active}}});
  }
}

// Replaces all the form's fields at once, so the caller must send the complete product and not
// just what changed. Whether it is active and its picture are left alone.
Reply UpdateProductProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const ProductInput p = ReadProductArgs(args);
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "products.manage");
    CheckCategory(tx, business_id, p);
    // Must be read before the update; afterwards the old prices are gone and the audit would see
    // no difference.
    const auto was = ReadProduct(tx, business_id, args.text("target_product_id"));
    if (!UpdateProduct(tx, args.text("target_product_id"), business_id, p)) throw NotThisBusinessProduct();
    // The dereference relies on the update above having matched this id and business in the same
    // transaction; keep the throw ahead of it.
    AuditProductChange(tx, ctx.caller, was, business_id, *ReadProduct(tx, business_id, args.text("target_product_id")));
  });
  return Reply::Nothing();
}

// Follows the same read, write, read path as the update. Asking for the state the product already
// has leaves the audit nothing to record.
Reply SetProductActiveProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "products.manage");
    const auto was = ReadProduct(tx, business_id, args.text("target_product_id"));
    if (!SetProductActive(tx, args.text("target_product_id"), business_id, args.boolean("target_is_active"))) {
      throw NotThisBusinessProduct();
    }
    AuditProductChange(tx, ctx.caller, was, business_id, *ReadProduct(tx, business_id, args.text("target_product_id")));
  });
  return Reply::Nothing();
}

// The names must match those read by ReadProductArgs. Each procedure passes what it needs beyond
// the form: a branch and initial stock to create, a product id to update.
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
void AuthorizeImage(Context& ctx, store::Tx& tx, const std::vector<std::string>& segments) {
  // The count is tested first, so a short path is refused before its segments are indexed.
  if (segments.size() != 3 || !IsUuid(segments[0]) || !IsUuid(segments[1])) {
    throw Error(ErrorKind::kBadRequest, "InvalidKey", "La ruta debe ser negocio/producto/archivo.");
  }
  // The right is checked against the business named in the path, so the product must then be shown
  // to belong to it. Otherwise rights in one business would allow uploads under a product of
  // another.
  access::Require(tx, ctx.caller, segments[0], "products.manage");
  if (!ProductBelongs(tx, segments[1], segments[0])) {
    throw Error(ErrorKind::kForbidden, "42501", "El producto no pertenece a este negocio.");
  }
}

}  // namespace

// The argument lists declared here and the names the handlers read must change together, as the
// names are plain strings.
void Register(rpc::Registry& procedures, rest::Registry& tables, storage::Registry& buckets) {
  procedures.Add({"list_products", {{"target_business_id", Type::kUuid}}, ListProducts});
  procedures.Add(
      {"get_product", {{"target_business_id", Type::kUuid}, {"target_product_id", Type::kUuid}}, GetProduct});
  procedures.Add({"create_product",
                  ProductArgs({{"target_branch_id", Type::kUuid}, {"target_initial_stock", Type::kNumber, false}}),
                  CreateProduct});
  procedures.Add({"update_product", ProductArgs({{"target_product_id", Type::kUuid}}), UpdateProductProcedure});
  procedures.Add(
      {"set_product_active",
       {{"target_business_id", Type::kUuid}, {"target_product_id", Type::kUuid}, {"target_is_active", Type::kBoolean}},
       SetProductActiveProcedure});

  // Categories have no procedures of their own: they are read and inserted through this table,
  // under the same rights as products, and can't be updated through it.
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
              .check = [](Context&, store::Tx&, json& row, bool) {
                // A missing or non-text name becomes an empty one and fails the length test below,
                // so all three cases share one error. The contains test comes first because
                // indexing a mutable json object would add the missing key.
                const auto name = row.contains("name") && row["name"].is_string() ? Trim(row["name"].get<std::string>())
                                                                                  : std::string();
                if (!IsCategoryName(name)) {
                  throw Error(ErrorKind::kBadRequest, "23514",
                              "El nombre de la categoría debe tener al menos 2 caracteres.");
                }
                // Kept as it shows, so " Lácteos" is the same category as "Lácteos".
                row["name"] = name;
              }});

  // Pictures are attached by writing image_path; everything else changes through the procedures.
  tables.Add({.name = "products",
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
              .check = [](Context&, store::Tx& tx, const json& row, bool) {
                // A null path passes, which lets a picture be detached. The row is const, so
                // indexing needs the keys to exist: image_path, business_id and id must all be in
                // the row handed to this check.
                if (!row["image_path"].is_string()) return;
                // The path must be a stored object of this very business and product, so a product
                // can't point at another one's picture.
                if (!storage::ObjectStored(tx, kImagesBucket, row["image_path"].get<std::string>(),
                                           row["business_id"].get<std::string>(), row["id"].get<std::string>())) {
                  throw Error(ErrorKind::kBadRequest, "23514", "La imagen no corresponde a este producto.");
                }
              }});

  // The bucket name is the constant the image_path check looks in, so uploads and attachments meet
  // in one place. The limit is 5 MiB, 5,242,880 bytes.
  buckets.Add({.name = kImagesBucket,
               .content_types = {"image/jpeg", "image/png", "image/webp", "image/avif"},
               .max_bytes = 5 * 1024 * 1024,
               .authorize = AuthorizeImage});
}

}  // namespace tendalia::catalog
