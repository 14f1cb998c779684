/*
 * Serves a business's online shop: strangers read a storefront and place orders, staff list those
 * orders, settle them and turn them into sales. An order enters through CreatePublicOrder, priced
 * from the catalog and held as pending; UpdateOnlineOrderStatus moves it to accepted or rejected,
 * and ConvertOnlineOrderToSale accepts only accepted ones. The public handlers are bounded by hit
 * counters kept in the database, while the staff handlers call access::Require inside the
 * transaction that does their work. Recorded operations, keyed by request id or order id, let a
 * repeated call return the first answer.
 */
#include <cmath>

#include "access/rights.h"
#include "audit/audit.h"
#include "catalog/store.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/page.h"
#include "core/text.h"
#include "online/online.h"
#include "online/rules.h"
#include "online/store.h"
#include "sales/rules.h"
#include "sales/sales.h"
#include "store/counters.h"
#include "store/operations.h"
#include "store/rate_limit.h"
#include "workspace/branches.h"
#include "workspace/store.h"

namespace tendalia::online {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

Error Unavailable() { return Refusal("STORE_NOT_AVAILABLE", "Esta tienda no está disponible."); }

// The branch a storefront sells from: the chosen one while it is open, else (nothing chosen) the
// first open branch. A closed chosen branch closes the storefront rather than selling another
// branch's stock.
std::optional<std::string> SellingBranch(store::Tx& tx, const Storefront& store) {
  if (!store.chosen_branch_id) return FirstActiveBranch(tx, store.business_id);
  // The branch is looked up together with the business id, and a chosen branch that is not found
  // closes the storefront just as an inactive one does.
  const auto branch = workspace::BranchOfBusiness(tx, store.business_id, *store.chosen_branch_id);
  if (!branch || !branch->is_active) return std::nullopt;
  return branch->id;
}

// Holding one means the storefront is enabled and has a branch to sell from, both established in
// the same transaction. Use it within that transaction, since either may change afterwards.
struct OpenStore {
  Storefront store;
  std::string branch_id;
};
// An unknown slug, a disabled storefront and one without an open branch all come back as nothing.
// Callers turn that into Unavailable(), so a visitor cannot tell which of the three it was.
std::optional<OpenStore> FindOpenStore(store::Tx& tx, const std::string& slug) {
  auto store = StorefrontBySlug(tx, NormalizeSlug(slug));
  if (!store || !store->is_enabled) return std::nullopt;
  auto branch = SellingBranch(tx, *store);
  if (!branch) return std::nullopt;
  return OpenStore{std::move(*store), std::move(*branch)};
}

// ---- The storefront, for anyone ----

Error TooMany() { return Error(ErrorKind::kTooMany, "RATE_LIMIT", "RATE_LIMIT: demasiados pedidos, espera una hora."); }

// The read yields either a reply or nothing, and in the second case `refused` carries the reason
// out of the lambda. The miss is counted in a separate write after the read has ended, so a
// successful visit costs one read transaction and no write.
Reply GetPublicStore(Context& ctx, const Args& args) {
  const std::string misses_key = "public-store:misses:" + ctx.client_address;
  // Taken once so that the check and the later count are made against the same moment.
  const auto now_unix = NowUnix();
  enum class Refused { kNone, kMissing, kGuessing };
  auto refused = Refused::kNone;
  auto reply = ctx.services.db.Read([&](store::Tx& tx) -> std::optional<Reply> {
    // Checked before the slug is looked up: a client past the limit gets the same refusal for an
    // address that exists as for one that does not. With 100 misses on record the next request
    // stops here.
    if (ClientGuessingStores(store::CurrentHits(tx, misses_key, kRateWindowSeconds, now_unix))) {
      refused = Refused::kGuessing;
      return std::nullopt;
    }
    const auto open = FindOpenStore(tx, args.text("target_slug"));
    // A storefront whose business settings cannot be read has no name or VAT rate to show, so it
    // is reported as missing too.
    const auto settings = open ? workspace::ReadSettings(tx, open->store.business_id) : std::nullopt;
    if (!settings) {
      refused = Refused::kMissing;
      return std::nullopt;
    }
    json products = json::array();
    EachPublicProduct(tx, open->store.business_id, open->branch_id, [&](const PublicProduct& p) {
      // Stock is floored at zero for the page: a branch at -2000 thousandths shows 0, not -2.
      // Absent descriptions and images go out as null.
      products.push_back({{"id", p.id},
                          {"code", p.code},
                          {"name", p.name},
                          {"description", rpc::OrNull(p.description)},
                          {"stock", ThousandthsJson(std::max<int64_t>(0, p.stock_milli))},
                          {"unit", p.unit_code},
                          {"price", CentsJson(p.price_cents)},
                          {"imagePath", rpc::OrNull(p.image_path)}});
    });
    // Prices are the catalog's; with prices that exclude VAT the page adds it as the order is
    // totalled, so it shows what the customer will pay.
    return Reply::Row({{"business", {{"name", settings->trade_name}, {"address", rpc::OrNull(settings->address)}}},
                       {"products", std::move(products)},
                       {"vatRate", static_cast<double>(settings->vat_hundredths) / 100.0},
                       {"pricesIncludeVat", settings->prices_include_vat}});
  });
  if (reply) return std::move(*reply);
  // Thrown before the count below, so requests made while blocked do not add further misses.
  if (refused == Refused::kGuessing) throw TooMany();
  // Only addresses that lead nowhere are counted: a shop's own customers never pay for a write.
  ctx.services.db.Write([&](store::Tx& tx) { store::CountHit(tx, misses_key, kRateWindowSeconds, now_unix); });
  throw Unavailable();
}

// A line as the customer's page sent it. The quantity is still an unchecked double here;
// OrderableQuantity later decides whether it is a whole, available amount.
struct RequestedLine {
  std::string product_id;
  double quantity = 0;
};

// Checks shape only and needs no transaction; whether the product exists, is active and is in
// stock is settled in CreatePublicOrder. It throws on the first bad item, so a returned list is
// complete, between 1 and kMaxOrderLines long.
std::vector<RequestedLine> ReadRequestedLines(const json& items) {
  if (items.empty() || items.size() > kMaxOrderLines) {
    throw Refusal("INVALID_INPUT", "el pedido debe tener entre 1 y 50 productos.");
  }
  std::vector<RequestedLine> lines;
  for (const auto& item : items) {
    // The order of these tests matters: operator[] on a const json object requires the key to
    // exist, so is_object and contains must come before each access, and is_string before get.
    if (!item.is_object() || !item.contains("productId") || !item["productId"].is_string() ||
        !IsUuid(item["productId"].get<std::string>()) || !item.contains("quantity") || !item["quantity"].is_number()) {
      throw Refusal("INVALID_INPUT", "cada producto necesita productId y quantity.");
    }
    const auto id = item["productId"].get<std::string>();
    // Stock is later compared line by line, so a repeated product could ask for too much: two
    // lines of 3 against a stock of 4 would each pass while asking for 6. The nested loop stays
    // cheap because there are at most 50 lines.
    for (const auto& line : lines) {
      if (line.product_id == id) throw Refusal("INVALID_INPUT", "un producto aparece dos veces en el pedido.");
    }
    lines.push_back({id, item["quantity"].get<double>()});
  }
  return lines;
}

// ---- Orders, for the shop ----

Reply ListOnlineOrders(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  // An absent limit reaches PageSize as nullopt, which leaves the size of the page to that
  // function.
  const auto limit = PageSize(args.has("target_limit") ? std::optional(args.integer("target_limit")) : std::nullopt);
  const auto before =
      args.has("target_before_number") ? std::optional(args.integer("target_before_number")) : std::nullopt;
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "sales.read");
    json rows = json::array();
    for (const auto& o : ListOrders(tx, business_id, limit, before)) {
      json items = json::array();
      for (const auto& i : o.items) {
        items.push_back({{"name", i.product_name},
                         {"quantity", ThousandthsJson(i.quantity_milli)},
                         {"price", CentsJson(i.unit_price_cents)}});
      }
      // sale_id and sale_number are null while no sale is linked to the order. Quantities and
      // prices are the ones stored with the order, not today's catalog values.
      rows.push_back({{"id", o.id},
                      {"order_number", o.number},
                      {"reference", o.reference},
                      {"created_at", o.created_at},
                      {"status", o.status},
                      {"customer_name", o.customer_name},
                      {"customer_phone", o.customer_phone},
                      {"customer_email", o.customer_email},
                      {"delivery_address", rpc::OrNull(o.delivery_address)},
                      {"items", std::move(items)},
                      {"total", CentsJson(o.total_cents)},
                      {"notes", o.notes},
                      {"sale_id", rpc::OrNull(o.sale_id)},
                      {"sale_number", o.sale_number ? json(*o.sale_number) : json(nullptr)}});
    }
    return Reply::Rows(std::move(rows));
  });
}

// Counted over every order of the business: the watcher's badge must not stop at the first page.
Reply GetOnlineOrdersSummary(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto open = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "sales.read");
    return CountOpenOrders(tx, business_id);
  });
  return Reply::Row({{"pending_count", open.pending}, {"accepted_count", open.accepted}});
}

Error NoSuchOrder() { return NotFound("ORDER_NOT_FOUND", "ORDER_NOT_FOUND: el pedido no existe."); }

// Changes a pending order to accepted or rejected. The first check looks only at the requested
// status, passing "pending" as the starting point; what the order's status really is gets decided
// by MovePending inside the write.
Reply UpdateOnlineOrderStatus(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto order_id = args.text("target_order_id");
  const auto status = args.text("target_status");
  if (!CanSetStatus("pending", status)) {
    throw Refusal("INVALID_STATUS", "el estado debe ser accepted o rejected.");
  }
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "sales.create");
    // The move is tried first and the status read only when it fails, to choose the error. If one
    // employee accepts an order and another then rejects it, the second call gets
    // INVALID_ORDER_STATUS naming "accepted".
    if (MovePending(tx, business_id, order_id, status)) return;
    const auto current = OrderStatus(tx, business_id, order_id);
    if (!current) throw NoSuchOrder();
    throw Refusal("INVALID_ORDER_STATUS", "el pedido ya no está pendiente (" + *current + ").");
  });
  return Reply::Nothing();
}

// Records an accepted order as a sale at the total the customer was given. The lookup, the
// checkout and the link back to the order share one write, so a failure at any step leaves neither
// a sale without its order nor an order pointing at nothing.
Reply ConvertOnlineOrderToSale(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto order_id = args.text("target_order_id");
  const auto method = args.text("target_payment_method");
  const double tendered = args.number("target_tendered");
  // Applies to every payment method, although the amount is passed on for cash alone.
  CheckAmountBound(tendered, "el dinero recibido");
  if (!sales::IsPaymentMethod(method)) throw Refusal("INVALID_PAYMENT", "medio de pago desconocido: " + method);
  const auto now = Clock::now();
  const json answer = ctx.services.db.Write([&](store::Tx& tx) -> json {
    access::Require(tx, ctx.caller, business_id, "sales.create");
    const auto order = LockOrder(tx, business_id, order_id);
    if (!order) throw NoSuchOrder();
    // The sale claims the order's id as its operation: a second conversion answers the first sale.
    if (order->sale_id) {
      if (auto first = store::ClaimOperation(tx, business_id, order->id, "create_sale_v2")) return first->response;
      throw Error(ErrorKind::kConflict, "ORDER_SALE_MISSING", "el pedido apunta a una venta que no se encuentra.");
    }
    if (order->status != "accepted") {
      throw Refusal("INVALID_ORDER_STATUS", "solo un pedido aceptado se convierte en venta (" + order->status + ").");
    }
    // operation_id must stay the order's id, since the repeat branch above looks the sale up under
    // it. The amount is the stored order total, and anything tendered with a method other than
    // cash is replaced by 0.
    sales::CheckoutInput input{.business_id = business_id,
                               .branch_id = order->branch_id,
                               .operation_id = order->id,
                               .notes = "Pedido online " + order->reference,
                               .lines = {},
                               .payment_method = method,
                               .amount = sales::Pesos(order->total_cents),
                               .tendered = method == "cash" ? tendered : 0};
    for (const auto& item : order->items) {
      const auto product = catalog::ReadProduct(tx, business_id, item.product_id);
      // The sale must charge what the order promised. An item ordered at 199000 cents whose
      // product now costs 209000 stops the whole conversion. A product that is not found passes
      // this comparison and goes on to RecordCheckout.
      if (product && product->sale_cents != item.unit_price_cents) {
        throw Refusal("PAYMENT_TOTAL_MISMATCH", "el precio de " + item.product_name + " cambió desde el pedido.");
      }
      input.lines.emplace_back(item.product_id, item.quantity_milli);
    }
    json sale = sales::RecordCheckout(tx, ctx.caller, input, now);
    // Sets the sale_id that the repeat check above depends on, so it has to happen in the same
    // write as the checkout. A sale answer lacking either key makes at() throw and abandons the
    // write.
    LinkSale(tx, business_id, order->id, sale.at("sale_id").get<std::string>(), sale.at("sale_number").get<int64_t>());
    return sale;
  });
  return Reply::Rows(json::array({answer}));
}

// ---- Storefront settings ----

json StorefrontJson(store::Tx& tx, const Storefront& s) {
  return {{"public_store_slug", s.slug},
          {"is_enabled", s.is_enabled},
          {"branch_id", rpc::OrNull(s.chosen_branch_id)},
          {"selling_branch_id", rpc::OrNull(SellingBranch(tx, s))}};
}

Reply GetStorefrontSettings(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "");
    const auto store = StorefrontOfBusiness(tx, business_id);
    if (!store) throw NotFound("PGRST116", "El negocio no existe.");
    return Reply::Row(StorefrontJson(tx, *store));
  });
}

// Takes the storefront's settings as a whole rather than as a patch: leaving out target_branch_id
// hands SaveStorefront no branch, and a storefront without a chosen branch sells from the first
// open one.
Reply UpdateStorefrontSettings(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  // Normalized before it is checked, because SlugProblem refuses capitals: "Mi-Tienda" is accepted
  // and kept as "mi-tienda", the form in which visitors' slugs are looked up.
  const auto slug = NormalizeSlug(args.text("target_slug"));
  if (const auto problem = SlugProblem(slug)) throw Refusal("INVALID_SLUG", *problem + ".");
  const auto branch_id = args.optional_text("target_branch_id");
  return ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    if (branch_id) workspace::RequireBranch(tx, business_id, *branch_id, workspace::BranchState::kActive);
    if (SlugTaken(tx, slug, business_id)) {
      throw Error(ErrorKind::kDuplicate, "STORE_SLUG_TAKEN", "duplicate: esa dirección de tienda ya está en uso.");
    }
    // Must be read before SaveStorefront, or the audit entry would show the new values on both
    // sides.
    const auto before = StorefrontOfBusiness(tx, business_id);
    SaveStorefront(tx, business_id, slug, branch_id, args.boolean("target_is_enabled"));
    // Read again after saving, so the audit entry and the reply show what was stored rather than
    // what was sent.
    const json after = StorefrontJson(tx, StorefrontOfBusiness(tx, business_id).value());
    audit::RecordChange(tx, ctx.caller,
                        {business_id,
                         "settings.storefront_changed",
                         {"storefront", business_id, "Tienda online"},
                         before ? StorefrontJson(tx, *before) : json::object(),
                         after});
    return Reply::Row(after);
  });
}

}  // namespace

// Places an order in two writes: the first counts the attempt, the second checks, prices and
// stores it. Customer details and the shape of the items are checked before either, so a malformed
// request fails without touching the database or the counters. The answer holds just the reference
// and total, and is recorded under the request id for retries.
Reply CreatePublicOrder(Context& ctx, const Args& args) {
  const std::string slug = args.text("target_slug");
  const std::string request_id = args.text("target_request_id");
  const CustomerInput customer{Trim(args.text("target_customer_name")), Trim(args.text("target_customer_phone")),
                               Trim(args.text("target_customer_email")), Trim(args.text("target_delivery_address")),
                               Trim(args.text("target_notes"))};
  if (const auto problem = CustomerProblem(customer)) throw Refusal("INVALID_INPUT", *problem + ".");
  const auto lines = ReadRequestedLines(args.json("target_items"));

  // Counted in a write of its own, so that an order refused afterwards still counts: a sender
  // probing with bad orders meets the limit like one sending good ones. A request the sender's
  // own limit refuses adds nothing to the storefront's count, and a request id this storefront
  // already answered is a retry after a lost answer, which counts for nobody.
  const auto now_unix = NowUnix();
  // The verdict is returned and thrown outside, because an exception inside the lambda would undo
  // the very count that led to it.
  const bool limited = ctx.services.db.Write([&](store::Tx& tx) {
    const auto store = StorefrontBySlug(tx, NormalizeSlug(slug));
    if (store && store::RecordedBy(tx, store->business_id, request_id) == "create_public_order") return false;
    // The count includes this request, so the 30th in an hour passes and the 31st is refused. It
    // is made even when the slug matches no storefront.
    if (SenderOverLimit(store::CountHit(tx, "public-order:from:" + ctx.client_address, kRateWindowSeconds, now_unix))) {
      return true;
    }
    return store && StorefrontOverLimit(
                        store::CountHit(tx, "public-order:store:" + store->business_id, kRateWindowSeconds, now_unix));
  });
  if (limited) throw TooMany();

  const json answer = ctx.services.db.Write([&](store::Tx& tx) -> json {
    // Looked up afresh: the counting write has ended, and the storefront may have been closed
    // since. This comes before the claim, so a retry against a closed storefront is refused too.
    const auto open = FindOpenStore(tx, slug);
    if (!open) throw Unavailable();
    const auto& business_id = open->store.business_id;
    // An answer already recorded for this request id is returned as it was, without a second
    // order. When a later check throws, the claim goes with the rest of the write, so the customer
    // can correct the order and send it under the same id.
    if (auto first = store::ClaimOperation(tx, business_id, request_id, "create_public_order")) {
      return first->response;
    }
    const auto settings = workspace::ReadSettings(tx, business_id);
    if (!settings) throw Unavailable();
    // The reference, number and total are placeholders until every line has been checked; they
    // must be filled in before InsertOrder.
    NewOrder order{.id = NewUuid(),
                   .business_id = business_id,
                   .branch_id = open->branch_id,
                   .reference = "",
                   .request_id = request_id,
                   .number = 0,
                   .total_cents = 0,
                   .customer_name = customer.name,
                   .customer_phone = customer.phone,
                   .customer_email = customer.email,
                   .notes = customer.notes,
                   .delivery_address = customer.address.empty() ? std::nullopt : std::optional(customer.address),
                   .created_at = NowIso(),
                   .items = {}};
    std::vector<sales::ChargedLine> charged;
    for (const auto& line : lines) {
      // Whatever the page showed, the order is priced from the catalog as it is now.
      const auto product = catalog::ReadProduct(tx, business_id, line.product_id);
      // One unavailable line refuses the whole order; no part of it is stored.
      if (!product || !product->is_active) throw Refusal("INVALID_PRODUCT", "un producto ya no está disponible.");
      const auto quantity = OrderableQuantity(line.quantity, BranchStock(tx, line.product_id, open->branch_id));
      if (!quantity) throw Refusal("INSUFFICIENT_STOCK", "no hay stock suficiente de " + product->name + ".");
      // Name and price are copied into the order, so later catalog edits do not alter it.
      // ConvertOnlineOrderToSale compares this copied price with the catalog.
      order.items.push_back({line.product_id, product->name, *quantity, product->sale_cents});
      charged.push_back({*quantity, product->sale_cents});
    }
    const double cart_sum = sales::CartSum(charged);
    // Bounds the sum while it is still a double, before the total is turned into integer cents.
    CheckAmountBound(cart_sum, "el total del pedido");
    // Totalled as the sale it will become, so converting it later charges exactly this.
    const auto totals = sales::ComputeSaleTotals(cart_sum, 0, static_cast<double>(settings->vat_hundredths) / 100.0,
                                                 settings->prices_include_vat);
    order.total_cents = sales::Cents(totals.total);
    // The sequence is keyed by business, so two businesses can each have an order with the same
    // reference.
    order.number = store::NextValue(tx, "online_order_number:" + business_id);
    order.reference = Reference(order.number);
    InsertOrder(tx, order);
    const json row = {{"reference", order.reference}, {"total", CentsJson(order.total_cents)}};
    // Stores the row that the claim above hands to a retry. It belongs in the same write as
    // InsertOrder, so that an order and its recorded answer exist together or not at all.
    store::FinishOperation(tx, business_id, request_id, row);
    return row;
  });
  return Reply::Rows(json::array({answer}));
}

// Fills a business with sample orders by calling the real procedures, so they obey the same checks
// as a customer's. The storefront must be open, product_ids needs at least three active products,
// and each must have stock for the quantities below.
void AddDemoOrders(Services& services, const Caller& admin, const std::string& business_id,
                   const std::vector<std::string>& product_ids) {
  const auto slug = services.db.Read([&](store::Tx& tx) { return StorefrontOfBusiness(tx, business_id).value().slug; });
  struct DemoOrder {
    const char *name, *phone, *email, *address, *notes;
    // Pairs of an index into product_ids and a quantity: {2, 1} is one unit of the third product.
    std::vector<std::pair<size_t, int>> lines;
    const char* status;  // where the shop left it
  };
  const DemoOrder orders[] = {
      {"Camila Rojas",
       "+56 9 6123 4455",
       "camila.rojas@correo.cl",
       "Los Aromos 245, Ñuñoa",
       "Tocar el timbre 2 veces",
       {{0, 2}, {2, 1}},
       "accepted"},
      {"Jorge Muñoz", "+56 9 7788 1020", "", "", "", {{1, 1}}, "rejected"},
      {"Valentina Soto", "+56 9 5544 3322", "", "Av. Grecia 1870, depto 304", "", {{0, 1}, {1, 2}}, "pending"},
  };
  int sender = 0;
  for (const auto& o : orders) {
    json items = json::array();
    for (const auto& [product, quantity] : o.lines) {
      items.push_back({{"productId", product_ids.at(product)}, {"quantity", quantity}});
    }
    // Each order gets its own client address, demo-1, demo-2 and so on, and therefore its own
    // sender counter.
    Context phone{services, {}, "", "", "demo-" + std::to_string(++sender)};
    const auto placed = CreatePublicOrder(phone, Args({{"target_slug", slug},
                                                       {"target_request_id", NewUuid()},
                                                       {"target_customer_name", o.name},
                                                       {"target_customer_phone", o.phone},
                                                       {"target_customer_email", o.email},
                                                       {"target_delivery_address", o.address},
                                                       {"target_notes", o.notes},
                                                       {"target_items", items}}));
    // New orders are already pending, and UpdateOnlineOrderStatus would refuse "pending" as a
    // target.
    if (std::string_view(o.status) == "pending") continue;
    const auto reference = placed.body.at(0).at("reference").get<std::string>();
    Context shop{services, admin, "", "", ""};
    // The public answer carries no order id, so the shop's list is searched for the reference.
    // With no limit given, the order has to be on the first page.
    const auto listed = ListOnlineOrders(shop, Args(json{{"target_business_id", business_id}})).body;
    for (const auto& row : listed) {
      if (row["reference"] != reference) continue;
      UpdateOnlineOrderStatus(
          shop,
          Args(json{{"target_business_id", business_id}, {"target_order_id", row["id"]}, {"target_status", o.status}}));
    }
  }
}

// Binds each procedure name to its arguments and handler. The argument names must match the
// strings the handlers read, which the compiler cannot check. Arguments marked false may be left
// out. The two entries marked open_to_nobody have handlers that do not call access::Require; all
// the others do.
void Register(rpc::Registry& procedures) {
  procedures.Add({.name = "get_public_store",
                  .args = {{"target_slug", Type::kText}},
                  .run = GetPublicStore,
                  .open_to_nobody = true});
  procedures.Add({.name = "create_public_order",
                  .args = {{"target_slug", Type::kText},
                           {"target_request_id", Type::kUuid},
                           {"target_customer_name", Type::kText},
                           {"target_customer_phone", Type::kText, false},
                           {"target_customer_email", Type::kText, false},
                           {"target_delivery_address", Type::kText, false},
                           {"target_notes", Type::kLongText, false},
                           {"target_items", Type::kArray}},
                  .run = CreatePublicOrder,
                  .open_to_nobody = true});
  procedures.Add({"list_online_orders",
                  {{"target_business_id", Type::kUuid},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_number", Type::kInteger, false}},
                  ListOnlineOrders});
  procedures.Add({"get_online_orders_summary", {{"target_business_id", Type::kUuid}}, GetOnlineOrdersSummary});
  procedures.Add(
      {"update_online_order_status",
       {{"target_business_id", Type::kUuid}, {"target_order_id", Type::kUuid}, {"target_status", Type::kText}},
       UpdateOnlineOrderStatus});
  // target_tendered is not marked false, so callers send it for card payments as well.
  procedures.Add({"convert_online_order_to_sale",
                  {{"target_business_id", Type::kUuid},
                   {"target_order_id", Type::kUuid},
                   {"target_payment_method", Type::kText},
                   {"target_tendered", Type::kNumber}},
                  ConvertOnlineOrderToSale});
  procedures.Add({"get_storefront_settings", {{"target_business_id", Type::kUuid}}, GetStorefrontSettings});
  procedures.Add({"update_storefront_settings",
                  {{"target_business_id", Type::kUuid},
                   {"target_slug", Type::kText},
                   {"target_is_enabled", Type::kBoolean},
                   {"target_branch_id", Type::kUuid, false}},
                  UpdateStorefrontSettings});
}

}  // namespace tendalia::online
