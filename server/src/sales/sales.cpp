/*
 * Records sales, cancels them, takes returns and reads them back for receipts, lists and the
 * dashboard. The procedures that write share one order: check the arguments, open a write
 * transaction, check the caller's right, claim the operation id, check the stored state, write,
 * store the answer and commit. A repeated operation id is therefore answered before a second sale
 * or refund is written. Arithmetic runs in pesos as doubles, while the database gets whole cents
 * and thousandths of a unit. Returns and cancellations undo a sale through the same per-day unit
 * counts and stock movements that the sale made, with the sign reversed.
 */
#include "sales/sales.h"

#include <date/date.h>

#include <cmath>
#include <map>

#include "access/rights.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "inventory/ledger.h"
#include "sales/arithmetic.h"
#include "sales/sql.h"
#include "store/counters.h"
#include "store/operations.h"

namespace tendalia::sales {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;
using store::Transaction;

// Limits both the entries of a new cart, counted before repeated products are merged, and the
// entries of a return request.
constexpr size_t kMaxLines = 500;
// Counted in bytes after trimming, so in UTF-8 an accented letter uses two of them. Applies to
// sale notes and to reasons.
constexpr size_t kMaxText = 500;

// Every amount reaching here was bounded on input; the check keeps the conversion defined even so.
int64_t Cents(double pesos) {
  // Written as a negated `<=` so that NaN, which compares false with everything, is refused too.
  // The limit of 1e15 pesos is 1e17 cents, well within int64_t.
  if (!(std::fabs(pesos) <= 1e15)) throw Refusal("AMOUNT_TOO_LARGE", "un monto es demasiado grande.");
  // The product can land just under the whole number: 19.99 * 100 gives 1998.999…, which a plain
  // cast would cut to 1998 and llround brings to 1999.
  return std::llround(RoundToCents(pesos) * 100);
}
double Pesos(int64_t cents) { return static_cast<double>(cents) / 100.0; }
json Money(int64_t cents) { return CentsJson(cents); }
json TextOrNull(const store::Row& r, size_t i) { return r.is_null(i) ? json(nullptr) : json(r.text(i)); }

// Trimming comes first, so a reason made of spaces alone counts as empty. Both callers run this
// before taking a connection.
std::string RequiredReason(const Args& args) {
  const auto reason = Trim(args.text("target_reason"));
  if (reason.empty() || reason.size() > kMaxText) throw Refusal("INVALID_REASON", "indica un motivo.");
  return reason;
}

// After ReadItems there is one Line per product. Its place in the vector is also its index into
// `priced` and the position stored with the sale's item.
struct Line {
  std::string product_id;
  int64_t quantity_milli = 0;
};

// Keeps products in the order they first appear and adds repeats to that first line: A 1, B 2, A
// 0.5 becomes A 1500 and B 2000 thousandths. Any entry that is malformed or not above zero refuses
// the whole cart.
std::vector<Line> ReadItems(const json& items) {
  if (items.empty() || items.size() > kMaxLines) throw Refusal("INVALID_INPUT", "la venta no tiene productos.");
  std::vector<Line> lines;
  // Maps a product to its index in `lines`. An index stays valid when push_back reallocates the
  // vector, which a pointer or reference would not.
  std::map<std::string, size_t> seen;
  for (const auto& item : items) {
    // The order of these tests matters: each one makes the next lookup legal, since operator[] on
    // a const json object has undefined behaviour for a key that is not there.
    if (!item.is_object() || !item.contains("product_id") || !item["product_id"].is_string() ||
        !IsUuid(item["product_id"].get<std::string>()) || !item.contains("quantity") || !item["quantity"].is_number()) {
      throw Refusal("INVALID_INPUT", "cada producto necesita product_id y quantity.");
    }
    CheckQuantityBound(item["quantity"].get<double>(), "la cantidad de una línea");
    const auto quantity = ToThousandths(item["quantity"].get<double>());
    // A quantity that cannot be expressed in thousandths gets the same refusal as zero or a
    // negative one, so later steps can count on a positive integer.
    if (!quantity || *quantity <= 0) throw Refusal("INVALID_INPUT", "las cantidades deben ser mayores que cero.");
    const auto id = item["product_id"].get<std::string>();
    // One line per product, as the cart keeps it; a repeated product adds up.
    if (const auto it = seen.find(id); it != seen.end()) {
      lines[it->second].quantity_milli += *quantity;
      // Every entry was checked alone, but many entries of one product could still add up past the
      // limit, so the running sum is tested after each addition.
      if (lines[it->second].quantity_milli > kMaxQuantityThousandths) {
        CheckQuantityBound(static_cast<double>(lines[it->second].quantity_milli) / 1000.0,
                           "la cantidad de un producto");
      }
    } else {
      seen[id] = lines.size();
      lines.push_back({id, *quantity});
    }
  }
  return lines;
}

// Unlike products, repeated methods stay separate payments in the order sent. That order is stored
// and also decides the main method when two amounts are equal.
std::vector<Payment> ReadPayments(const json& payments) {
  if (payments.empty() || payments.size() > 20) throw Refusal("INVALID_PAYMENT", "la venta necesita un medio de pago.");
  std::vector<Payment> out;
  for (const auto& p : payments) {
    if (!p.is_object() || !p.contains("method") || !p["method"].is_string() || !p.contains("amount") ||
        !p["amount"].is_number()) {
      throw Refusal("INVALID_PAYMENT", "cada pago necesita method y amount.");
    }
    Payment payment{p["method"].get<std::string>(), p["amount"].get<double>(), 0};
    // A missing or non-numeric `tendered` stays 0. A cash payment then fails the cover check
    // below, while other methods never use the value.
    if (p.contains("tendered") && p["tendered"].is_number()) payment.tendered = p["tendered"].get<double>();
    CheckAmountBound(payment.amount, "un pago");
    CheckAmountBound(payment.tendered, "el efectivo recibido");
    if (!IsPaymentMethod(payment.method))
      throw Refusal("INVALID_PAYMENT", "medio de pago desconocido: " + payment.method);
    // Finiteness needs its own test because NaN passes `<= 0` as false. Refusing zero and
    // negatives stops one payment from offsetting another in the sum compared with the total.
    if (!std::isfinite(payment.amount) || !std::isfinite(payment.tendered) || payment.amount <= 0) {
      throw Refusal("INVALID_PAYMENT", "los montos deben ser mayores que cero.");
    }
    // Equal amounts pass and mean no change. Later code relies on this when it subtracts the
    // amount from what was handed over.
    if (payment.method == "cash" && payment.tendered < payment.amount) {
      throw Refusal("INVALID_PAYMENT", "el efectivo recibido no cubre su monto.");
    }
    out.push_back(payment);
  }
  return out;
}

// The settings of the business that shape a sale. CreateSaleAt loads them inside its transaction,
// so one sale is computed under one set of rules.
struct BusinessRules {
  double vat_rate = 0;
  bool prices_include_vat = true;
  bool allow_negative_stock = false;
  std::string time_zone;
};

BusinessRules LoadRules(store::Connection& conn, const std::string& business_id) {
  const auto r = conn.query(sql::kBusinessRules, {business_id}).rows.at(0);
  // The rate is stored in hundredths, so 1900 becomes 19.0. `at(0)` throws if the business has no
  // row.
  return {static_cast<double>(r.integer(0)) / 100.0, r.boolean(1), r.boolean(2), r.text(3)};
}

}  // namespace

// Prices come from the catalog and totals are computed here; the request supplies only products,
// quantities, the discount and how it was paid. Every refusal throws before the commit at the end,
// so number, items, stock movements and payments are kept together or not at all. The time is a
// parameter, which lets the caller decide the moment and day of the sale.
Reply CreateSaleAt(Context& ctx, const Args& args, Clock::time_point now) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const auto operation_id = args.text("target_operation_id");
  const auto lines = ReadItems(args.json("target_items"));
  const auto payments = ReadPayments(args.json("target_payments"));
  const double discount_typed = args.number("target_discount_amount");
  CheckAmountBound(discount_typed, "el descuento");
  const auto notes = Trim(args.text("target_notes"));
  if (notes.size() > kMaxText) throw Refusal("INVALID_INPUT", "las notas son demasiado largas.");

  // Everything that can be checked from the arguments alone is done by now, so a malformed request
  // never opens a write transaction.
  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::Tx view(*conn);
  // Comes before the claim so that the right is settled before a stored answer is handed out. The
  // role is kept for the discount limit below.
  const std::string role = access::Require(*conn, ctx.caller, business_id, "sales.create");
  // Sits in the same transaction as the inserts. When the operation already ran, its first answer
  // is returned and no second sale, number or stock movement follows.
  if (const auto first = store::ClaimOperation(view, business_id, operation_id, "create_sale_v2"))
    return Reply::Rows(json::array({*first}));
  const auto rules = LoadRules(*conn, business_id);
  if (conn->query(sql::kActiveBranch, {branch_id, business_id}).rows.empty()) {
    throw Refusal("INVALID_BRANCH", "la sucursal no existe o no está activa.");
  }
  // Stays null for a sale without a customer. A customer that is given must belong to this
  // business.
  store::Param customer = nullptr;
  if (args.has("target_customer_id")) {
    if (conn->query(sql::kActiveCustomer, {args.text("target_customer_id"), business_id}).rows.empty()) {
      throw Refusal("INVALID_CUSTOMER", "el cliente no pertenece a este negocio.");
    }
    customer = args.text("target_customer_id");
  }

  // Price every line from the catalog as it stands now, adding up in cart order.
  struct Priced {
    // Name and code are copied into the sale's items, and receipts read them from there.
    std::string name, code;
    int64_t price_cents, cost_cents;
  };
  // Runs parallel to `lines`: priced[i] belongs to lines[i], and the loops below depend on both
  // having the same length and order.
  std::vector<Priced> priced;
  double subtotal = 0;
  for (const auto& line : lines) {
    const auto found = conn->query(sql::kSaleProduct, {line.product_id, business_id});
    if (found.rows.empty() || !found.rows[0].boolean(4)) {
      throw Refusal("INVALID_PRODUCT", "un producto no existe o está inactivo.");
    }
    const auto& r = found.rows[0];
    priced.push_back({r.text(0), r.text(1), r.integer(2), r.integer(3)});
    // Left unrounded on purpose: 19900 cents × 1500 thousandths adds 298.5 pesos, and fractions of
    // a cent carry on into the sum. Changing the order or rounding here could make the total
    // differ from the one the till showed.
    subtotal += Pesos(r.integer(2)) * (static_cast<double>(line.quantity_milli) / 1000.0);
  }
  CheckAmountBound(subtotal, "el total de la venta");
  const Totals totals = ComputeSaleTotals(subtotal, discount_typed, rules.vat_rate, rules.prices_include_vat);
  // Compares with the unrounded cart sum, not with totals.subtotal, which is how the point of sale
  // does it.
  if (discount_typed > subtotal) throw Refusal("INVALID_DISCOUNT", "el descuento no puede superar el subtotal.");
  // Rounding the limit to cents lets a discount of exactly 10 % through: on a subtotal of 1990 the
  // limit is 199, so 199 passes and 199.01 needs an administrator.
  if (role != "admin" && totals.discount > RoundToCents(totals.subtotal * 0.10)) {
    throw Refusal("DISCOUNT_NOT_AUTHORIZED", "los descuentos mayores al 10 % requieren un administrador.");
  }
  // Works in both directions, so overpaying is refused as well; cash handed over beyond the amount
  // belongs in `tendered`. For a total of 1990, 1000 in cash and 990 by card pass, while 1000 and
  // 980 do not.
  if (std::fabs(AssignedSum(payments) - totals.total) > 0.01) {
    throw Refusal("PAYMENT_TOTAL_MISMATCH", "los pagos no coinciden con el total.");
  }

  // Drawn only after the cart, discount and payments have passed. The key contains the business
  // id, so each business counts its own sales.
  const int64_t number = store::NextValue(view, "sale_number:" + business_id);
  const std::string sale_id = NewUuid();
  int64_t cost = 0, cash = 0;
  size_t main = 0;
  for (size_t i = 0; i < payments.size(); ++i) {
    // The strict comparison keeps the first of equal payments: 1000 in cash followed by 1000 by
    // card leaves cash as the main method.
    if (payments[i].amount > payments[main].amount) main = i;
    // Adds the amount and not what was handed over, so change is excluded: 1000 paid with a 2000
    // note counts as 1000. Refunds later use this sum as the ceiling for cash given back.
    if (payments[i].method == "cash") cash += Cents(payments[i].amount);
  }
  // Uses the unit cost of this moment, which is also stored per item. A return values its units
  // with the same function and that stored cost.
  for (size_t i = 0; i < lines.size(); ++i) cost += ValueCents(lines[i].quantity_milli, priced[i].cost_cents);
  const int64_t change = Cents(ChangeOf(payments));
  // The day is taken in the business's own time zone. At UTC−3 a sale at 22:30 is already the next
  // day in UTC but must count for the local one.
  const std::string sold_on = LocalDate(now, rules.time_zone);
  store::Param by = ctx.caller.account_id;
  // Net is the difference of two amounts already in cents, so net plus tax equals the total
  // exactly. Empty notes are stored as null, and the receipt turns them back into empty text.
  conn->query(sql::kInsertSale, {sale_id, business_id, branch_id, customer, number, Cents(totals.subtotal),
                                 Cents(totals.discount), Cents(totals.tax), Cents(totals.total),
                                 Cents(totals.total) - Cents(totals.tax), cost, change, cash, payments[main].method,
                                 notes.empty() ? store::Param(nullptr) : store::Param(notes), by, ToIso(now), sold_on});
  for (size_t i = 0; i < lines.size(); ++i) {
    const double quantity = static_cast<double>(lines[i].quantity_milli) / 1000.0;
    // Each line total is rounded by itself, whereas the subtotal comes from the unrounded sum. Two
    // lines of 0.5 units at 0.01 each show 0.01, yet the subtotal is 0.01 and not 0.02.
    conn->query(sql::kInsertItem, {NewUuid(), sale_id, static_cast<int64_t>(i), lines[i].product_id, priced[i].name,
                                   priced[i].code, lines[i].quantity_milli, priced[i].price_cents,
                                   Cents(Pesos(priced[i].price_cents) * quantity), priced[i].cost_cents});
    // Counted under branch, local day and product. Returns and cancellations call this again with
    // a negative quantity for the same day.
    conn->query(sql::kCountUnits, {branch_id, sold_on, lines[i].product_id, priced[i].name, lines[i].quantity_milli});
    // A sale leaves stock as a negative quantity. The business's setting decides whether a product
    // may be sold beyond what the branch holds.
    inventory::ApplyMovement(
        view,
        {business_id, branch_id, lines[i].product_id, "sale", -lines[i].quantity_milli,
         "Venta N° " + std::to_string(number), priced[i].cost_cents, ctx.caller.account_id, ToIso(now)},
        rules.allow_negative_stock ? inventory::Shortage::kAllow : inventory::Shortage::kRefuse);
  }
  for (size_t i = 0; i < payments.size(); ++i) {
    const auto& p = payments[i];
    // For other methods, tendered and change are stored as 0 whatever the request sent, so only
    // cash lines carry these figures.
    const bool is_cash = p.method == "cash";
    conn->query(sql::kInsertPayment,
                {NewUuid(), sale_id, static_cast<int64_t>(i), p.method, Cents(p.amount),
                 is_cash ? Cents(p.tendered) : 0, is_cash ? Cents(std::max(0.0, p.tendered - p.amount)) : 0});
  }
  const json answer = {{"sale_id", sale_id},
                       {"sale_number", number},
                       {"change_amount", Money(change)},
                       {"total", Money(Cents(totals.total))}};
  // The stored answer is the same JSON that is returned, and it is saved before the commit, so a
  // repeat finds it exactly when the sale itself was kept.
  store::FinishOperation(view, business_id, operation_id, answer);
  tx.commit();
  return Reply::Rows(json::array({answer}));
}

namespace {

// Fits CreateSaleAt to the signature the registry calls, with this server's clock as the time of
// sale.
Reply CreateSale(Context& ctx, const Args& args) { return CreateSaleAt(ctx, args, Clock::now()); }

// Amounts are in cents. `refunded` and `refunded_cash` are what earlier returns already gave back,
// so the limits of a new refund come from subtracting them.
struct SaleRow {
  std::string id, status, branch_id;
  int64_t number = 0, subtotal = 0, total = 0, refunded = 0, refunded_cash = 0, cash = 0, net = 0;
};

// Searches by sale and business together, so the id of another business's sale is answered as not
// found. `full` receives the whole row for callers that need more columns.
SaleRow LoadSale(store::Connection& conn, const std::string& business_id, const std::string& sale_id,
                 store::Result* full = nullptr) {
  auto found = conn.query(sql::kSale, {sale_id, business_id});
  if (found.rows.empty()) throw NotFound("PGRST116", "La venta no existe.");
  const auto& r = found.rows[0];
  // Filled by position, from the column order of sql::kSale into the field order of SaleRow.
  // Swapping two integer columns or fields would still compile and silently exchange amounts.
  SaleRow sale{r.text(0),     r.text(2),     r.text(11),    r.integer(1),  r.integer(7),
               r.integer(10), r.integer(13), r.integer(14), r.integer(15), r.integer(16)};
  // The fields were copied into `sale` above, so handing the result over afterwards takes nothing
  // from it.
  if (full) *full = std::move(found);
  return sale;
}

// Items, prices and totals come from what was stored with the sale, while the business's name,
// address and footer are read as they are now.
Reply GetSaleReceipt(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "sales.read");
  store::Result found;
  LoadSale(*conn, business_id, args.text("target_sale_id"), &found);
  const auto& s = found.rows[0];
  const auto b = conn->query(sql::kReceiptBusiness, {business_id}).rows.at(0);
  // A setting that is off withholds the value itself: the receipt carries null along with the
  // flag, so a client cannot show it by mistake.
  const bool show_rut = b.boolean(6);
  const bool show_address = b.boolean(7);
  json receipt = {{"id", s.text(0)},
                  {"sale_number", s.integer(1)},
                  {"status", s.text(2)},
                  {"sold_at", s.text(3)},
                  {"seller", s.is_null(4) ? json("") : json(s.text(4))},
                  {"notes", s.is_null(5) ? "" : s.text(5)},
                  {"cancellation_reason", s.is_null(6) ? "" : s.text(6)},
                  {"subtotal", Money(s.integer(7))},
                  {"discount_amount", Money(s.integer(8))},
                  {"tax_amount", Money(s.integer(9))},
                  {"total", Money(s.integer(10))},
                  {"business",
                   {{"trade_name", b.text(0)},
                    {"legal_name", b.text(1)},
                    {"rut", show_rut ? TextOrNull(b, 2) : json(nullptr)},
                    {"address", show_address ? TextOrNull(b, 3) : json(nullptr)},
                    {"vat_rate", CentsJson(b.integer(4))},
                    {"receipt_footer", TextOrNull(b, 5)},
                    {"receipt_show_rut", show_rut},
                    {"receipt_show_address", show_address}}},
                  {"branch", {{"name", conn->query(sql::kBranchName, {s.text(11)}).rows.at(0).text(0)}}},
                  {"customer", nullptr},
                  {"items", json::array()},
                  {"payments", json::array()}};
  if (!s.is_null(12)) {
    const auto c = conn->query(sql::kCustomer, {s.text(12)}).rows.at(0);
    receipt["customer"] = {{"name", c.text(0)}, {"rut", TextOrNull(c, 1)}};
  }
  for (const auto& i : conn->query(sql::kItems, {s.text(0)}).rows) {
    receipt["items"].push_back({{"product_name", i.text(2)},
                                {"internal_code", i.text(3)},
                                {"quantity", ThousandthsJson(i.integer(4))},
                                {"unit_price", Money(i.integer(5))},
                                {"line_total", Money(i.integer(6))}});
  }
  for (const auto& p : conn->query(sql::kPayments, {s.text(0)}).rows) {
    receipt["payments"].push_back({{"method", p.text(0)},
                                   {"amount", Money(p.integer(1))},
                                   {"tendered", Money(p.integer(2))},
                                   {"change_amount", Money(p.integer(3))}});
  }
  return Reply::Row(std::move(receipt));
}

// Writes each row straight into JSON text as the cursor delivers it, without building a json tree
// first. The rows are counted alongside because the reply receives only finished text.
Reply ListSales(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "sales.read");
  JsonWriter out;
  size_t count = 0;
  out.BeginArray();
  conn->each(sql::kListSales, {business_id, args.text("target_branch_id")}, [&](const store::Cursor& r) {
    out.BeginObject().Key("id").String(r.text(0)).Key("sale_number").Integer(r.integer(1));
    out.Key("sold_at").String(r.text(2)).Key("total").Scaled(r.integer(3), 2);
    out.Key("payment_method").String(r.text(4)).Key("sold_by_name");
    r.is_null(5) ? out.Null() : out.String(r.text(5));
    out.Key("status").String(r.text(6)).Key("cancellation_reason");
    r.is_null(7) ? out.Null() : out.String(r.text(7));
    out.EndObject();
    ++count;
  });
  out.EndArray();
  return Reply::RawRows(out.take(), count);
}

Reply ListSaleItems(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "sales.read");
  // Needed even though only the id is used afterwards: the item query filters by sale alone, so
  // this lookup is what ties the sale to the business.
  const auto sale = LoadSale(*conn, business_id, args.text("target_sale_id"));
  json rows = json::array();
  for (const auto& i : conn->query(sql::kItems, {sale.id}).rows) {
    rows.push_back({{"product_name", i.text(2)},
                    {"internal_code", i.text(3)},
                    {"quantity", ThousandthsJson(i.integer(4))},
                    {"unit_price", Money(i.integer(5))},
                    {"line_total", Money(i.integer(6))}});
  }
  return Reply::Rows(std::move(rows));
}

// Puts back whatever is still out, records a refund of what is left and marks the sale cancelled.
// A repeated operation id gets the same empty reply without writing anything.
Reply CancelSale(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto reason = RequiredReason(args);
  const auto operation_id = args.text("target_operation_id");
  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::Tx view(*conn);
  access::Require(*conn, ctx.caller, business_id, "sales.cancel");
  if (store::ClaimOperation(view, business_id, operation_id, "cancel_sale")) return Reply::Nothing();
  const auto sale = LoadSale(*conn, business_id, args.text("target_sale_id"));
  // A sale with some units already returned is "partially_returned" and is refused here; its
  // remaining units go back through ProcessSaleReturn.
  if (sale.status != "completed") throw Refusal("SALE_NOT_CANCELLABLE", "solo se anulan ventas completadas.");
  const std::string now = NowIso();
  // Units are taken off the day they were sold on and not off today, so that day's count falls
  // back by what it had gained.
  const std::string sold_on = conn->query(sql::kSaleDay, {sale.id}).rows.at(0).text(0);
  for (const auto& i : conn->query(sql::kItems, {sale.id}).rows) {
    // Sold less already returned, in thousandths.
    const int64_t back = i.integer(4) - i.integer(8);
    if (back <= 0) continue;
    conn->query(sql::kCountUnits, {sale.branch_id, sold_on, i.text(1), i.text(2), -back});
    // Goods come back at the unit cost stored with the sale, whatever the catalog says now. Since
    // stock only rises here, a shortage is no reason to refuse, even if the balance is still
    // negative afterwards.
    inventory::ApplyMovement(view,
                             {business_id, sale.branch_id, i.text(1), "sale_cancellation", back,
                              "Anulación venta N° " + std::to_string(sale.number), i.integer(7), ctx.caller.account_id},
                             inventory::Shortage::kAllow);
  }
  // Both figures subtract earlier refunds, so the total and its cash part can never be given back
  // twice.
  conn->query(sql::kInsertRefund, {NewUuid(), sale.id, sale.branch_id, "cancellation", sale.total - sale.refunded,
                                   sale.cash - sale.refunded_cash, reason, ctx.caller.account_id, now});
  conn->query(sql::kCancel, {sale.id, business_id, reason, now, ctx.caller.account_id});
  conn->query(sql::kReturnAll, {sale.id});
  store::FinishOperation(view, business_id, operation_id, json::object());
  tx.commit();
  return Reply::Nothing();
}

// Reports sold and returned quantities and leaves the subtraction to the client. The status is
// sent but not judged; ProcessSaleReturn checks both again.
Reply GetReturnableSale(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "sales.read");
  const auto sale = LoadSale(*conn, business_id, args.text("target_sale_id"));
  json items = json::array();
  for (const auto& i : conn->query(sql::kItems, {sale.id}).rows) {
    items.push_back({{"sale_item_id", i.text(0)},
                     {"product_name", i.text(2)},
                     {"quantity_sold", ThousandthsJson(i.integer(4))},
                     {"quantity_returned", ThousandthsJson(i.integer(8))},
                     {"unit_price", Money(i.integer(5))}});
  }
  return Reply::Row({{"sale_id", sale.id}, {"sale_number", sale.number}, {"status", sale.status}, {"items", items}});
}

// Gives back part or all of a sale. For a sale of 1990 reduced to 1800, returning 0.9 of its
// single unit refunds 0.9 × 1990 × 1800 ÷ 1990 = 1620, and returning the last 0.1 refunds the 180
// still left.
Reply ProcessSaleReturn(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto reason = RequiredReason(args);
  const auto operation_id = args.text("target_operation_id");
  const auto& requested = args.json("target_items");
  if (requested.empty() || requested.size() > kMaxLines) throw Refusal("INVALID_INPUT", "indica qué devolver.");

  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::Tx view(*conn);
  access::Require(*conn, ctx.caller, business_id, "sales.cancel");
  if (const auto first = store::ClaimOperation(view, business_id, operation_id, "process_sale_return"))
    return Reply::Rows(json::array({*first}));
  const auto sale = LoadSale(*conn, business_id, args.text("target_sale_id"));
  if (sale.status != "completed" && sale.status != "partially_returned") {
    throw Refusal("SALE_NOT_RETURNABLE", "la venta no admite devoluciones.");
  }
  // `returned` is what earlier returns took; `back` is what this request asks for, starting at 0.
  struct Item {
    std::string product_id, name;
    int64_t sold, returned, price, cost, back = 0;
  };
  // Holds every item of the sale, not just those requested, because deciding whether the sale is
  // now empty needs them all.
  std::map<std::string, Item> items;
  for (const auto& i : conn->query(sql::kItems, {sale.id}).rows) {
    items[i.text(0)] = {i.text(1), i.text(2), i.integer(4), i.integer(8), i.integer(5), i.integer(7)};
  }
  for (const auto& r : requested) {
    if (!r.is_object() || !r.contains("sale_item_id") || !r["sale_item_id"].is_string() || !r.contains("quantity") ||
        !r["quantity"].is_number()) {
      throw Refusal("INVALID_INPUT", "cada línea necesita sale_item_id y quantity.");
    }
    const auto it = items.find(r["sale_item_id"].get<std::string>());
    if (it == items.end()) throw Refusal("INVALID_INPUT", "la línea no pertenece a esta venta.");
    CheckQuantityBound(r["quantity"].get<double>(), "la cantidad a devolver");
    const auto quantity = ToThousandths(r["quantity"].get<double>());
    if (!quantity || *quantity <= 0) throw Refusal("INVALID_INPUT", "las cantidades deben ser mayores que cero.");
    // Added up before comparing, so naming an item twice cannot slip past the limit: with 1000
    // sold, two entries of 600 fail on the second, at 1200.
    it->second.back += *quantity;
    if (it->second.back > it->second.sold - it->second.returned) {
      throw Refusal("RETURN_QUANTITY_EXCEEDED", "no quedan tantas unidades por devolver.");
    }
  }

  // The returned units' share of what the customer paid: quantity × unit price × total ÷ subtotal.
  double share = 0;
  int64_t cost_back = 0;
  bool everything_back = true;
  for (const auto& [id, item] : items) {
    // A sale whose products all cost 0 has a subtotal of 0. The test avoids the division and
    // leaves its refund at 0.
    if (item.back > 0 && sale.subtotal > 0) {
      share += static_cast<double>(item.back) / 1000.0 * Pesos(item.price) * Pesos(sale.total) / Pesos(sale.subtotal);
    }
    cost_back += ValueCents(item.back, item.cost);
    // One item with units still out is enough to keep the sale partly returned. Items emptied by
    // earlier returns count as complete with a `back` of 0.
    if (item.returned + item.back < item.sold) everything_back = false;
  }
  const int64_t remaining = sale.total - sale.refunded;
  // The last return gives back exactly what is left, so all refunds add up to the total.
  const int64_t refund = everything_back ? remaining : std::min(Cents(share), remaining);
  // Cash goes back first, up to the cash the sale still holds. With 1000 of 1800 paid in cash, a
  // refund of 1620 gives 1000 in cash, and a later one of 180 gives none.
  const int64_t cash_refund = std::min(refund, sale.cash - sale.refunded_cash);
  // Takes the refund's share of the sale without VAT: 162000 of 180000 cents on a net of 151261
  // gives 136134.9, rounded to 136135. A total of 0 would divide by zero, hence the test.
  const int64_t net_refund =
      sale.total > 0
          ? std::llround(static_cast<double>(refund) * static_cast<double>(sale.net) / static_cast<double>(sale.total))
          : 0;
  const std::string status = everything_back ? "returned" : "partially_returned";
  const std::string sold_on = conn->query(sql::kSaleDay, {sale.id}).rows.at(0).text(0);
  for (const auto& [id, item] : items) {
    // The map also holds items nobody asked to return; they get no movement.
    if (item.back == 0) continue;
    conn->query(sql::kReturnItem, {id, item.back});
    conn->query(sql::kCountUnits, {sale.branch_id, sold_on, item.product_id, item.name, -item.back});
    inventory::ApplyMovement(
        view,
        {business_id, sale.branch_id, item.product_id, "return_in", item.back,
         "Devolución venta N° " + std::to_string(sale.number) + ": " + reason, item.cost, ctx.caller.account_id},
        inventory::Shortage::kAllow);
  }
  conn->query(sql::kInsertRefund, {NewUuid(), sale.id, sale.branch_id, "return", refund, cash_refund, reason,
                                   ctx.caller.account_id, NowIso()});
  // These are the amounts of this return alone, not running totals.
  conn->query(sql::kRecordReturn, {sale.id, status, refund, net_refund, cash_refund, cost_back});
  const json answer = {{"refund_amount", Money(refund)}, {"status", status}};
  store::FinishOperation(view, business_id, operation_id, answer);
  tx.commit();
  return Reply::Rows(json::array({answer}));
}

// Cuts by the fixed positions of YYYY-MM-DD and does not check the calendar: "2026-02-30" yields a
// value whose ok() is false, which the caller must test.
date::year_month_day Day(const std::string& text) {
  return date::year_month_day{date::year{std::stoi(text.substr(0, 4))},
                              date::month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                              date::day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
}

// %F pads with zeros, giving text whose alphabetical order is date order and which matches the day
// keys used below.
std::string DayText(date::sys_days day) { return date::format("%F", day); }

// Compares the chosen days with the same number of days just before them and adds the branch's
// present state. The permission and branch checks come before the read transaction.
Reply GetDashboardSummary(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const auto from_ymd = Day(args.text("target_date_from"));
  const auto to_ymd = Day(args.text("target_date_to"));
  // Must come before the conversion to sys_days, which would otherwise carry an impossible day
  // over into the next month.
  if (!from_ymd.ok() || !to_ymd.ok()) throw Refusal("INVALID_INPUT", "fecha no válida.");
  const date::sys_days from{from_ymd}, to{to_ymd};
  // Both ends belong to the period, so one day gives 1. Reversed dates give 0 or less and are
  // refused; the upper limit bounds the daily list built below.
  const auto days = (to - from).count() + 1;
  if (days < 1 || days > 3660) throw Refusal("INVALID_INPUT", "el rango de fechas no es válido.");
  const std::string from_text = DayText(from), to_text = DayText(to);
  // Ends the day before the period and has its length: for 2026-03-01 to 2026-03-10, 10 days, it
  // runs from 2026-02-19 to 2026-02-28.
  const std::string previous_from = DayText(from - date::days{days}), previous_to = DayText(from - date::days{1});

  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "");
  if (conn->query(sql::kActiveBranch, {branch_id, business_id}).rows.empty()) {
    throw Refusal("INVALID_BRANCH", "la sucursal no pertenece a este negocio.");
  }
  Transaction tx(*conn, Transaction::Mode::kRead);  // one consistent picture of every figure
  const auto period = conn->query(sql::kPeriodFigures, {branch_id, from_text, to_text}).rows.at(0);
  const auto before = conn->query(sql::kPeriodFigures, {branch_id, previous_from, previous_to}).rows.at(0);
  const int64_t revenue = period.integer(0);
  const int64_t cost = period.integer(1);
  const int64_t previous = before.integer(0);
  const int64_t expenses = 0;  // operating expenses arrive with the expenses module

  std::map<std::string, int64_t> per_day;
  for (const auto& r : conn->query(sql::kDailyFigures, {branch_id, from_text, to_text}).rows) {
    per_day[r.text(0)] = r.integer(1);
  }
  json daily = json::array();
  // Walks the calendar instead of the query's rows, so a day without figures still appears, with
  // 0, and the list has exactly `days` entries.
  for (auto day = from; day <= to; day += date::days{1}) {
    const auto text = DayText(day);
    const auto it = per_day.find(text);
    daily.push_back({{"date", text}, {"sales", Money(it == per_day.end() ? 0 : it->second)}});
  }
  json best = nullptr;
  if (const auto b = conn->query(sql::kBestProduct, {branch_id, from_text, to_text}); !b.rows.empty()) {
    best = {{"name", b.rows[0].text(0)}, {"units", ThousandthsJson(b.rows[0].integer(1))}};
  }
  // Stock alerts and the latest sales take no dates: they show the branch as it is now, whichever
  // period was asked for.
  const auto alerts = conn->query(sql::kStockAlerts, {business_id, branch_id}).rows.at(0);
  json latest = json::array();
  for (const auto& r : conn->query(sql::kLatestSales, {branch_id}).rows) {
    latest.push_back({{"id", r.text(0)},
                      {"number", r.integer(1)},
                      {"sold_at", r.text(2)},
                      {"status", r.text(3)},
                      {"total", Money(r.integer(4))}});
  }
  tx.commit();
  json change = nullptr;
  // Without earlier revenue there is nothing to divide by, so the change stays null instead of 0.
  if (previous != 0) {
    // Rounds to tenths of a percent by scaling to 1000 first: from 30000 to 40000 gives 333.33,
    // rounded to 333 and shown as 33.3.
    change = std::round(static_cast<double>(revenue - previous) * 1000.0 / static_cast<double>(previous)) / 10.0;
  }
  return Reply::Row({{"revenue", Money(revenue)},
                     {"change_percent", change},
                     {"gross_profit", Money(revenue - cost)},
                     {"expenses", Money(expenses)},
                     {"estimated_result", Money(revenue - cost - expenses)},
                     {"daily_sales", daily},
                     {"sale_count", period.integer(2)},
                     {"best_product", best},
                     {"low_stock", alerts.integer(0)},
                     {"out_of_stock", alerts.integer(1)},
                     {"latest_sales", latest}});
}

}  // namespace

// Ties each public name to its handler. Handlers fetch arguments by the same names listed here, so
// a renamed argument must change in both places. A `false` after the type marks one that may be
// left out, such as the customer.
void Register(rpc::Registry& procedures, rest::Registry& tables) {
  procedures.Add({"create_sale_v2",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_customer_id", Type::kUuid, false},
                   {"target_items", Type::kArray},
                   {"target_discount_amount", Type::kNumber, false},
                   {"target_payments", Type::kArray},
                   {"target_notes", Type::kLongText, false},
                   {"target_operation_id", Type::kUuid}},
                  CreateSale});
  procedures.Add(
      {"get_sale_receipt", {{"target_business_id", Type::kUuid}, {"target_sale_id", Type::kUuid}}, GetSaleReceipt});
  procedures.Add({"list_sales", {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}}, ListSales});
  procedures.Add(
      {"list_sale_items", {{"target_business_id", Type::kUuid}, {"target_sale_id", Type::kUuid}}, ListSaleItems});
  procedures.Add({"cancel_sale",
                  {{"target_business_id", Type::kUuid},
                   {"target_sale_id", Type::kUuid},
                   {"target_reason", Type::kLongText},
                   {"target_operation_id", Type::kUuid}},
                  CancelSale});
  procedures.Add({"get_returnable_sale",
                  {{"target_business_id", Type::kUuid}, {"target_sale_id", Type::kUuid}},
                  GetReturnableSale});
  procedures.Add({"process_sale_return",
                  {{"target_business_id", Type::kUuid},
                   {"target_sale_id", Type::kUuid},
                   {"target_items", Type::kArray},
                   {"target_reason", Type::kLongText},
                   {"target_operation_id", Type::kUuid}},
                  ProcessSaleReturn});
  procedures.Add({"get_dashboard_summary",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_date_from", Type::kDate},
                   {"target_date_to", Type::kDate}},
                  GetDashboardSummary});

  // The point of sale reads the tax settings of its business directly.
  tables.Add({.name = "businesses",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"trade_name", rest::ColumnType::kText},
                          {"vat_rate", rest::ColumnType::kCents, false, false, "vat_rate_hundredths"},
                          {"prices_include_vat", rest::ColumnType::kBoolean},
                          {"currency_code", rest::ColumnType::kText},
                          {"time_zone", rest::ColumnType::kText}},
              .scope = "id"});
}

}  // namespace tendalia::sales
