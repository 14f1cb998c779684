/*
 * Records, discards, reads, cancels and takes back sales, and answers the dashboard. Each call
 * checks the caller's right inside its transaction before it touches business data. The writes
 * then claim an operation id, do their work and store an answer under that id, so the same call
 * sent twice takes effect once. Checkout, CancelSale and ProcessSaleReturn keep the sale, its
 * stock movements, the per-day figures and the tax document in step by changing them in one
 * transaction; a later reversal must take out just what the checkout put in. Documents are signed
 * only after that transaction has committed.
 */
#include <date/date.h>

#include <map>

#include "access/rights.h"
#include "audit/audit.h"
#include "catalog/store.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/json_writer.h"
#include "core/page.h"
#include "core/text.h"
#include "customers/customers.h"
#include "expenses/expenses.h"
#include "inventory/ledger.h"
#include "inventory/store.h"
#include "sales/rules.h"
#include "sales/sales.h"
#include "sales/store.h"
#include "store/counters.h"
#include "store/operations.h"
#include "tax/tax.h"
#include "workspace/branches.h"
#include "workspace/store.h"

namespace tendalia::sales {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Bounds the lines of a checkout and of a return alike, counted before repeated ones are added up.
constexpr size_t kMaxLines = 500;
// Compared with std::string::size(), so it counts bytes, not letters: an "ó" in UTF-8 takes two of
// the 500.
constexpr size_t kMaxText = 500;

json Money(int64_t cents) { return CentsJson(cents); }
using rpc::OrNull;

// The caller's role in the business once it holds `code`.
std::string Allowed(store::Tx& tx, const Caller& caller, const std::string& business_id, const std::string& code) {
  // Only Checkout keeps the returned role, for its discount limit; the other procedures call this
  // for the check alone.
  return access::Require(tx, caller, business_id, code);
}

// The business's settings; it exists once the caller's membership in it was checked.
workspace::BusinessSettings Settings(store::Tx& tx, const std::string& business_id) {
  auto settings = workspace::ReadSettings(tx, business_id);
  if (!settings) throw NotFound("PGRST116", "El negocio no existe.");
  return std::move(*settings);
}

// The text is trimmed before it is tested, so a reason of blanks alone is refused. The trimmed
// form is what reaches the sale, the credit note and the audit event.
std::string RequiredReason(const Args& args) {
  const auto reason = Trim(args.text("target_reason"));
  if (reason.empty() || reason.size() > kMaxText) throw Refusal("INVALID_REASON", "indica un motivo.");
  return reason;
}

// ---- Checkout ----

struct Line {
  std::string product_id;
  // Thousandths of a unit, so 1.5 is held as 1500 and sums stay exact.
  int64_t quantity_milli = 0;
  std::optional<int64_t> unit_price_cents;  // what an offline till charged
};

// A checkout as asked for, before anything in it was compared with the database. ReadSaleRequest
// fills it from a client call and RecordCheckout from another server write. The latter leaves
// sold_at, customer and document type empty, so its sales follow the rules of a live checkout. The
// discount and the payments are in pesos here; they become cents later in Checkout.
struct SaleRequest {
  std::string business_id, branch_id, operation_id, notes;
  std::optional<std::string> customer_id;
  std::vector<Line> lines;
  std::vector<Payment> payments;
  double discount = 0;
  std::optional<Clock::time_point> sold_at;  // present: a sale made offline, recorded as the fact it is
  std::optional<int> document_type;          // 39 or 33, when the business issues documents
};

// A missing or null price gives nullopt, which leaves the choice to ChargedUnitPrice. A price of 0
// is accepted, a negative one is not. The bound is tested on the pesos before they are converted:
// 990.5 becomes 99050 cents.
std::optional<int64_t> ChargedPrice(const json& item) {
  if (!item.contains("unit_price") || item["unit_price"].is_null()) return std::nullopt;
  if (!item["unit_price"].is_number()) throw Refusal("INVALID_INPUT", "unit_price debe ser un número.");
  const double pesos = item["unit_price"].get<double>();
  CheckAmountBound(pesos, "el precio de una línea");
  const auto cents = ToCents(pesos);
  if (!cents || *cents < 0) throw Refusal("INVALID_INPUT", "el precio de una línea no es válido.");
  return cents;
}

// Lines keep the order in which their products first appear, with `seen` holding each product's
// index. Items A 1, B 2, A 0.5 come out as A 1500, B 2000. Checkout relies on this order, as it
// pairs lines, products and prices by index.
std::vector<Line> ReadItems(const json& items, bool made_offline) {
  if (items.empty() || items.size() > kMaxLines) throw Refusal("INVALID_INPUT", "la venta no tiene productos.");
  std::vector<Line> lines;
  std::map<std::string, size_t> seen;
  for (const auto& item : items) {
    // The order of these tests matters: `items` is const, and reading a missing key of a const
    // json object with [] is undefined, so each contains() has to come before its [].
    if (!item.is_object() || !item.contains("product_id") || !item["product_id"].is_string() ||
        !IsUuid(item["product_id"].get<std::string>()) || !item.contains("quantity") || !item["quantity"].is_number()) {
      throw Refusal("INVALID_INPUT", "cada producto necesita product_id y quantity.");
    }
    // Checked while still a double, before the conversion to an integer number of thousandths.
    CheckQuantityBound(item["quantity"].get<double>(), "la cantidad de una línea");
    const auto quantity = ToThousandths(item["quantity"].get<double>());
    if (!quantity || *quantity <= 0) throw Refusal("INVALID_INPUT", "las cantidades deben ser mayores que cero.");
    // A checkout is priced by the server alone; only a sale already made keeps the price it had.
    const auto price = made_offline ? ChargedPrice(item) : std::nullopt;
    const auto id = item["product_id"].get<std::string>();
    // One line per product, as the cart keeps it; a repeated product adds up.
    if (const auto it = seen.find(id); it != seen.end()) {
      auto& line = lines[it->second];
      line.quantity_milli += *quantity;
      // The first price given for a product stands for all its units; a later one only fills a
      // gap. One unit at 1000 and then one at 900 are both charged at 1000.
      if (!line.unit_price_cents) line.unit_price_cents = price;
      // Each item passed the bound by itself, but their sum may not. The check takes units, hence
      // the division by 1000.
      if (line.quantity_milli > kMaxQuantityThousandths) {
        CheckQuantityBound(static_cast<double>(line.quantity_milli) / 1000.0, "la cantidad de un producto");
      }
    } else {
      // The size before the push is the index the new line is about to get.
      seen[id] = lines.size();
      lines.push_back({id, *quantity, price});
    }
  }
  return lines;
}

// Judges each payment by itself. Whether the payments together cover the total is left to
// Checkout, which is the first to know the total. RecordCheckout builds its single payment as JSON
// to pass through these same checks.
std::vector<Payment> ReadPayments(const json& payments) {
  if (payments.empty() || payments.size() > 20) throw Refusal("INVALID_PAYMENT", "la venta necesita un medio de pago.");
  std::vector<Payment> out;
  for (const auto& p : payments) {
    if (!p.is_object() || !p.contains("method") || !p["method"].is_string() || !p.contains("amount") ||
        !p["amount"].is_number()) {
      throw Refusal("INVALID_PAYMENT", "cada pago necesita method y amount.");
    }
    Payment payment{p["method"].get<std::string>(), p["amount"].get<double>(), 0};
    // A payment without "tendered" keeps 0. That does for a card, but cash is then refused below,
    // since 0 does not cover its amount.
    if (p.contains("tendered") && p["tendered"].is_number()) payment.tendered = p["tendered"].get<double>();
    CheckAmountBound(payment.amount, "un pago");
    CheckAmountBound(payment.tendered, "el efectivo recibido");
    if (!IsPaymentMethod(payment.method))
      throw Refusal("INVALID_PAYMENT", "medio de pago desconocido: " + payment.method);
    // The finite tests are needed beside the comparison: every ordered comparison with NaN is
    // false, so `amount <= 0` alone would let a NaN through.
    if (!std::isfinite(payment.amount) || !std::isfinite(payment.tendered) || payment.amount <= 0) {
      throw Refusal("INVALID_PAYMENT", "los montos deben ser mayores que cero.");
    }
    if (payment.method == "cash" && payment.tendered < payment.amount) {
      throw Refusal("INVALID_PAYMENT", "el efectivo recibido no cubre su monto.");
    }
    out.push_back(payment);
  }
  return out;
}

// Runs before any transaction is opened, so a malformed request is refused without touching the
// database. The caller passes `now`, and the same instant later dates a live sale.
SaleRequest ReadSaleRequest(const Args& args, Clock::time_point now) {
  SaleRequest r;
  r.business_id = args.text("target_business_id");
  r.branch_id = args.text("target_branch_id");
  r.operation_id = args.text("target_operation_id");
  if (args.has("target_customer_id")) r.customer_id = args.text("target_customer_id");
  if (args.has("target_sold_at")) {
    r.sold_at = ParseSoldAt(args.text("target_sold_at"));
    if (!r.sold_at || !SoldAtBelievable(*r.sold_at, now)) {
      throw Refusal("INVALID_SOLD_AT", "la fecha de la venta no es creíble (desde el año 2000, hasta ahora).");
    }
  }
  if (args.has("target_document_type")) r.document_type = static_cast<int>(args.integer("target_document_type"));
  // Needs sold_at to have been read already: only when it is present are the prices in the items
  // looked at.
  r.lines = ReadItems(args.json("target_items"), r.sold_at.has_value());
  r.payments = ReadPayments(args.json("target_payments"));
  r.discount = args.number("target_discount_amount");
  CheckAmountBound(r.discount, "el descuento");
  r.notes = Trim(args.text("target_notes"));
  if (r.notes.size() > kMaxText) throw Refusal("INVALID_INPUT", "las notas son demasiado largas.");
  return r;
}

// An offline sale that charged another price than the catalogue's, or sold stock the branch did not
// have, leaves one audit event naming each such line's price and stock, catalogue → as sold.
void AuditOfflineDifferences(store::Tx& tx, const Caller& caller, const NewSale& sale,
                             const std::vector<catalog::ProductDetail>& products,
                             const std::vector<ChargedLine>& charged, const std::vector<inventory::Applied>& applied) {
  // products, charged and applied run parallel to the request's lines, so index i is the same
  // product in all three. Each difference gets one key in `before` and the same key in `after`.
  json before = json::object(), after = json::object();
  for (size_t i = 0; i < products.size(); ++i) {
    if (charged[i].unit_price_cents != products[i].sale_cents) {
      before["price:" + products[i].name] = Money(products[i].sale_cents);
      after["price:" + products[i].name] = Money(charged[i].unit_price_cents);
    }
    // The stock before the sale is worked back from the balance after it: with 5 sold and -3 left,
    // the event says 2 → -3.
    if (i < applied.size() && applied[i].balance_after_milli < 0) {
      before["stock:" + products[i].name] = ThousandthsJson(applied[i].balance_after_milli + charged[i].quantity_milli);
      after["stock:" + products[i].name] = ThousandthsJson(applied[i].balance_after_milli);
    }
  }
  // A sale that matches the catalogue and the stock leaves no event.
  if (after.empty()) return;
  audit::Record(tx, caller,
                {.business_id = sale.business_id,
                 .action = "sale.offline_differed",
                 .subject = {"sale", sale.id, audit::SaleLabel(sale.number)},
                 .before = before,
                 .after = after});
}

// The sale's lines and amounts as its tax document states them.
tax::SaleFigures TaxFigures(const workspace::BusinessSettings& settings, std::vector<tax::SaleLine> lines,
                            int64_t discount, int64_t total) {
  // A checkout and a cancellation pass the whole sale's discount and total here, a return only the
  // part that came back.
  return {.lines = std::move(lines),
          .discount_cents = discount,
          .total_cents = total,
          .vat_hundredths = static_cast<int>(settings.vat_hundredths),
          .prices_include_vat = settings.prices_include_vat};
}

// With no document the answer still has its "document" key, holding null.
json DocumentAnswer(const std::optional<tax::Issued>& issued) {
  if (!issued) return nullptr;
  return {{"document_type", issued->document_type}, {"folio", issued->folio}};
}

// `issued` gets the tax document the sale recorded, for signing once the write has committed.
json Checkout(store::Tx& tx, const Caller& caller, const SaleRequest& r, Clock::time_point now,
              std::vector<tax::Issued>& issued) {
  // The right is checked before the operation is claimed, so a caller without it never gets the
  // stored answer of someone else's sale.
  const std::string role = Allowed(tx, caller, r.business_id, "sales.create");
  // From here on a repeated call does nothing new: it gets the first call's answer, with the same
  // sale number and folio. No second number is drawn and no stock moves.
  if (auto first =
          store::ClaimOperation(tx, r.business_id, r.operation_id, "create_sale_v2", {"discard_pending_sale"})) {
    if (first->procedure == "discard_pending_sale") {
      throw Refusal("SALE_DISCARDED", "esta venta fue descartada al revisarla y no se registra.");
    }
    return first->response;
  }
  const bool made_offline = r.sold_at.has_value();
  const auto settings = Settings(tx, r.business_id);
  // A sale already made stands even if its branch, products or customer were retired since; what
  // never belonged to the business is refused all the same.
  workspace::RequireBranch(tx, r.business_id, r.branch_id,
                           made_offline ? workspace::BranchState::kAny : workspace::BranchState::kActive);
  if (r.customer_id) {
    const auto customer = customers::FindCustomer(tx, r.business_id, *r.customer_id);
    if (!customer || (!made_offline && !customer->is_active)) {
      throw Refusal("INVALID_CUSTOMER", "el cliente no pertenece a este negocio.");
    }
  }
  std::vector<catalog::ProductDetail> products;
  std::vector<ChargedLine> charged;
  // Products are looked up within the business. `products` and `charged` gain one entry per line
  // in step; every later loop depends on that, so no line may be skipped here.
  for (const auto& line : r.lines) {
    auto product = catalog::ReadProduct(tx, r.business_id, line.product_id);
    if (!product || (!made_offline && !product->is_active)) {
      throw Refusal("INVALID_PRODUCT", "un producto no existe o está inactivo.");
    }
    charged.push_back(
        {line.quantity_milli, ChargedUnitPrice(line.unit_price_cents, product->sale_cents, made_offline)});
    products.push_back(std::move(*product));
  }
  const double cart_sum = CartSum(charged);
  CheckAmountBound(cart_sum, "el total de la venta");
  // The rate is stored in hundredths of a percent: 1900 is passed on as 19.0.
  const Totals totals = ComputeSaleTotals(cart_sum, r.discount, static_cast<double>(settings.vat_hundredths) / 100.0,
                                          settings.prices_include_vat);
  double rounding = CashRounding(totals.total, r.payments, settings.cash_rounding);
  auto fault = FirstFailedCheck(cart_sum, r.discount, totals, r.payments, rounding);
  // A sale made offline was charged as the till rounded its cash then, whatever the setting is now.
  if (made_offline && fault == CheckoutFault::kUnassigned) {
    // Tries the opposite of today's setting. Say a till took 1990 in cash for a total of 1994 and
    // rounding has since been turned off: the first pass finds 4 pesos unassigned, the second
    // rounds to the nearest ten and accepts the sale. If neither way fits, the first rounding and
    // its fault stand.
    const double as_charged = CashRounding(totals.total, r.payments, !settings.cash_rounding);
    if (FirstFailedCheck(cart_sum, r.discount, totals, r.payments, as_charged) != CheckoutFault::kUnassigned) {
      rounding = as_charged;
      fault = FirstFailedCheck(cart_sum, r.discount, totals, r.payments, rounding);
    }
  }
  if (fault == CheckoutFault::kDiscount)
    throw Refusal("INVALID_DISCOUNT", "el descuento no puede superar el subtotal.");
  // The order of the refusals decides which one the caller sees: a discount above the subtotal
  // comes first, then one above the role's limit, and only then a payment problem. The role limit
  // holds for offline sales too.
  if (!DiscountAllowed(role, totals)) {
    throw Refusal("DISCOUNT_NOT_AUTHORIZED", "los descuentos mayores al 10 % requieren un administrador.");
  }
  if (fault == CheckoutFault::kUnassigned)
    throw Refusal("PAYMENT_TOTAL_MISMATCH", "los pagos no coinciden con el total.");
  if (fault == CheckoutFault::kAmounts) throw Refusal("INVALID_PAYMENT", "los montos de pago no son válidos.");

  // An offline sale is dated when it was made, so its day figures, stock movements and document
  // date fall on that day. The day is the shop's own: at UTC−3, 01:30Z on 2 March is still 1
  // March.
  const auto when = made_offline ? *r.sold_at : now;
  // The number comes from one counter for the whole business, not one per branch. It is drawn
  // after the price and payment checks and within the transaction, so it belongs to the same write
  // as the sale.
  NewSale sale{.id = NewOrderedUuid(),
               .business_id = r.business_id,
               .branch_id = r.branch_id,
               .customer_id = r.customer_id,
               .notes = r.notes.empty() ? std::nullopt : std::optional<std::string>(r.notes),
               .number = store::NextValue(tx, "sale_number:" + r.business_id),
               .figures = FiguresOf(totals, r.payments, rounding),
               .sold_by = caller.account_id,
               .sold_at = ToIso(when),
               .sold_on = LocalDate(when, settings.time_zone)};
  for (size_t i = 0; i < r.lines.size(); ++i) {
    // Added up before InsertSale because the cost is stored with the sale. 1500 thousandths bought
    // at 70000 cents a unit cost 105000.
    sale.cost += ValueCents(r.lines[i].quantity_milli, products[i].purchase_cents);
  }
  InsertSale(tx, sale);
  // The business's rule on selling short comes with the settings already read.
  const auto shortage = made_offline                    ? inventory::Shortage::kRecord
                        : settings.allow_negative_stock ? inventory::Shortage::kAllow
                                                        : inventory::Shortage::kRefuse;
  // Movements are only gathered in the loop and applied together after it. If a line is then
  // refused for lack of stock, the sale, items and day figures already written are undone with the
  // transaction.
  std::vector<inventory::Movement> movements;
  movements.reserve(r.lines.size());
  const std::string reason = "Venta N° " + std::to_string(sale.number);
  for (size_t i = 0; i < r.lines.size(); ++i) {
    const auto& line = r.lines[i];
    const auto& product = products[i];
    // Name, code, charged price and cost are copied into the item. Receipts and reversals read
    // them from there, so a later change in the catalogue does not alter a past sale.
    InsertItem(tx, {sale.id, static_cast<int64_t>(i), line.product_id, product.name, product.internal_code, charged[i],
                    product.purchase_cents});
    // The whole line counts, so its quantity is given twice: as units sold and as units counted.
    // The five figures are plain integers in a fixed order (quantity, line total, unit cost, the
    // sale's net, the sale's subtotal), and swapping two would still compile.
    CountProductDay(tx, r.branch_id, sale.sold_on, line.product_id, product.name,
                    CountOfLine({line.quantity_milli, LineTotalCents(charged[i]), product.purchase_cents,
                                 sale.figures.net, sale.figures.subtotal},
                                line.quantity_milli));
    // Units leaving are negative; a cancellation or return posts them as positive.
    movements.push_back({r.business_id, r.branch_id, line.product_id, "sale", -line.quantity_milli, reason,
                         product.purchase_cents, caller.account_id, sale.sold_at});
  }
  // One step numbers all of the sale's movements in the ledger.
  const auto applied = inventory::ApplyMovements(tx, movements, shortage);
  // Each payment adds 1 to its method's count and its amount to that method's sum, on the day of
  // the sale.
  for (size_t i = 0; i < r.payments.size(); ++i) {
    InsertPayment(tx, sale.id, static_cast<int64_t>(i), r.payments[i]);
    CountPaymentDay(tx, r.branch_id, sale.sold_on, r.payments[i].method, 1, Cents(r.payments[i].amount));
  }
  // The rounding goes into its own figure on the cash row, with no payment and no amount, so it
  // does not count as another payment.
  if (sale.figures.rounding != 0)
    CountPaymentDay(tx, r.branch_id, sale.sold_on, "cash", 0, 0, 0, sale.figures.rounding);
  std::vector<tax::SaleLine> document_lines;
  for (size_t i = 0; i < r.lines.size(); ++i) {
    document_lines.push_back({products[i].name, products[i].internal_code, charged[i].quantity_milli,
                              charged[i].unit_price_cents, LineTotalCents(charged[i])});
  }
  // Its folio is the last row the sale locks before the audit events, so the range waits least.
  const auto document = tax::IssueForSale(
      tx,
      {.business_id = r.business_id,
       .branch_id = r.branch_id,
       .sale_id = sale.id,
       .document_type = r.document_type,
       .customer_id = r.customer_id,
       .issued_on = sale.sold_on,
       .figures = TaxFigures(settings, std::move(document_lines), sale.figures.discount, sale.figures.total)},
      now);
  // Only a sale that got a document adds an entry, so the signing after the commit may have
  // nothing to do.
  if (document) issued.push_back(*document);
  // The audit events last, after every other row this sale locks, as the other audited writes do.
  if (made_offline) AuditOfflineDifferences(tx, caller, sale, products, charged, applied);
  // Asks with "cashier" whatever the caller's role is. Anyone held to that limit was refused
  // further up, so this leaves a trace of a larger discount that a higher role was allowed to
  // give, such as 3000 on a subtotal of 20000.
  if (!DiscountAllowed("cashier", totals)) {
    audit::Record(tx, caller,
                  {.business_id = r.business_id,
                   .action = "sale.discount_over_limit",
                   .subject = {"sale", sale.id, audit::SaleLabel(sale.number)},
                   .after = {{"discount", Money(sale.figures.discount)}, {"subtotal", Money(sale.figures.subtotal)}}});
  }
  // This object is both returned and stored under the operation id, so a retry after a lost reply
  // reads the same values.
  const json answer = {{"sale_id", sale.id},
                       {"sale_number", sale.number},
                       {"change_amount", Money(sale.figures.change)},
                       {"total", Money(sale.figures.total)},
                       {"rounding", Money(sale.figures.rounding)},
                       {"document", DocumentAnswer(document)}};
  store::FinishOperation(tx, r.business_id, r.operation_id, answer);
  return answer;
}

}  // namespace

// Takes the time as an argument so that one instant serves the whole sale and a test can place
// sales on chosen days. Signing follows the Write, once the sale stands; without a tax service it
// is left out.
Reply CreateSaleAt(Context& ctx, const Args& args, Clock::time_point now) {
  const auto request = ReadSaleRequest(args, now);
  std::vector<tax::Issued> issued;
  const json answer = ctx.services.db.Write([&](store::Tx& tx) {
    // Should Write run the body again, the documents of the abandoned run must not stay in the
    // list to be signed. CancelSale and ProcessSaleReturn clear theirs for the same reason.
    issued.clear();
    return Checkout(tx, ctx.caller, request, now, issued);
  });
  if (ctx.services.tax) ctx.services.tax->Sign(issued);
  return Reply::Rows(json::array({answer}));
}

// Runs a checkout inside a transaction the caller already holds, so the sale and the caller's
// other writes stand or fall together. ReadItems is not involved: the quantities must arrive
// positive and in thousandths, and a product given twice stays two lines. No price is passed on,
// so the catalogue's applies.
json RecordCheckout(store::Tx& tx, const Caller& caller, const CheckoutInput& input, Clock::time_point now) {
  SaleRequest r;
  r.business_id = input.business_id;
  r.branch_id = input.branch_id;
  r.operation_id = input.operation_id;
  r.notes = input.notes;
  for (const auto& [product_id, quantity_milli] : input.lines) r.lines.push_back({product_id, quantity_milli, {}});
  double amount = input.amount, tendered = input.tendered;
  // Paid wholly in cash, the total is paid to the nearest ten pesos; the exact total handed over
  // (what the dialog offers) stands for the rounded amount, as no one can hand over the pesos.
  if (input.payment_method == "cash" && Settings(tx, input.business_id).cash_rounding) {
    amount = RoundCash(input.amount);
    // For 1996 rounded up to 2000, a tendered 1996 or 1998 counts as 2000, where it would
    // otherwise fall short of the amount. For 1994 rounded down to 1990, a tendered 1994 becomes
    // 1990, so no change of 4 pesos appears. A 5000 note stays 5000.
    if (tendered == input.amount || (tendered > input.amount && tendered < amount)) tendered = amount;
  }
  r.payments =
      ReadPayments(json::array({{{"method", input.payment_method}, {"amount", amount}, {"tendered", tendered}}}));
  // Its document, if any, is signed by the sweep once this write has committed.
  std::vector<tax::Issued> issued;
  return Checkout(tx, caller, r, now, issued);
}

// Checks no right itself, so callers must do that first. Lines, prices and payments are those
// stored with the sale, while the names of business and branch are today's. A retired branch is
// accepted, so its old receipts can still be read.
json ReceiptOf(store::Tx& tx, const std::string& business_id, const std::string& sale_id) {
  const auto sale = RequireSale(tx, business_id, sale_id);
  const auto b = Settings(tx, business_id);
  const auto branch = workspace::RequireBranch(tx, business_id, sale.branch_id, workspace::BranchState::kAny);
  // When the shop hides its RUT or address the value itself is sent as null, so hiding it does not
  // depend on the client heeding the two flags.
  json receipt = {{"id", sale.id},
                  {"sale_number", sale.number},
                  {"status", sale.status},
                  {"sold_at", sale.sold_at},
                  {"seller", sale.seller.value_or("")},
                  {"notes", sale.notes.value_or("")},
                  {"cancellation_reason", sale.cancellation_reason.value_or("")},
                  {"subtotal", Money(sale.subtotal)},
                  {"discount_amount", Money(sale.discount)},
                  {"tax_amount", Money(sale.tax)},
                  {"total", Money(sale.total)},
                  {"rounding", Money(sale.rounding)},
                  {"business",
                   {{"trade_name", b.trade_name},
                    {"legal_name", b.legal_name},
                    {"rut", b.receipt_show_rut ? OrNull(b.rut) : json(nullptr)},
                    {"address", b.receipt_show_address ? OrNull(b.address) : json(nullptr)},
                    {"vat_rate", CentsJson(b.vat_hundredths)},
                    {"receipt_footer", OrNull(b.receipt_footer)},
                    {"receipt_show_rut", b.receipt_show_rut},
                    {"receipt_show_address", b.receipt_show_address}}},
                  {"branch", {{"name", branch.name}}},
                  {"customer", nullptr},
                  {"items", json::array()},
                  {"payments", json::array()},
                  {"document", tax::ReceiptDocument(tx, business_id, sale.id)}};
  // Checkout only links a customer of the business; asking within it keeps even a damaged row
  // from printing another shop's customer on this receipt.
  if (const auto c = sale.customer_id ? customers::FindCustomer(tx, business_id, *sale.customer_id) : std::nullopt) {
    receipt["customer"] = {{"name", c->name}, {"rut", OrNull(c->rut)}};
  }
  for (const auto& i : Items(tx, sale.id)) {
    receipt["items"].push_back({{"product_name", i.product_name},
                                {"internal_code", i.internal_code},
                                {"quantity", ThousandthsJson(i.quantity_milli)},
                                {"unit_price", Money(i.unit_price_cents)},
                                {"line_total", Money(i.line_total_cents)}});
  }
  for (const auto& p : Payments(tx, sale.id)) {
    receipt["payments"].push_back({{"method", p.method},
                                   {"amount", Money(p.amount)},
                                   {"tendered", Money(p.tendered)},
                                   {"change_amount", Money(p.change)}});
  }
  return receipt;
}

namespace {

Reply CreateSale(Context& ctx, const Args& args) { return CreateSaleAt(ctx, args, Clock::now()); }

// ---- Queued sales set aside ----

Reply DiscardPendingSale(Context& ctx, const Args& args) {
  // Everything that needs no database is read and checked before the transaction. The refused sale
  // is kept as JSON text and is not interpreted here.
  DiscardedSale discarded{.business_id = args.text("target_business_id"),
                          .operation_id = args.text("target_operation_id"),
                          .note = Trim(args.text("target_note")),
                          .reason = Trim(args.text("target_reason")),
                          .record = args.json("target_record").dump(),
                          .discarded_by = ctx.caller.account_id,
                          .discarded_at = NowIso()};
  if (const auto problem = DiscardNoteProblem(discarded.note)) throw Refusal("INVALID_NOTE", *problem);
  if (discarded.reason.empty()) throw Refusal("INVALID_REASON", "indica por qué se rechazó la venta.");
  // Measures the text as dumped by the server, in bytes, not the request as the client sent it.
  if (discarded.record.size() > kMaxDiscardedRecordBytes) {
    throw Refusal("INVALID_RECORD", "la venta guardada supera los 64 KiB.");
  }
  ctx.services.db.Write([&](store::Tx& tx) {
    // Setting a queued sale aside asks for the right to cancel sales, not the one to make them.
    Allowed(tx, ctx.caller, discarded.business_id, "sales.cancel");
    // The sale and its discard claim the same operation id, so whichever comes second (even at the
    // same moment, on another server) sees the first: a queued sale is recorded or discarded, never both.
    if (auto first = store::ClaimOperation(tx, discarded.business_id, discarded.operation_id, "discard_pending_sale",
                                           {"create_sale_v2"})) {
      if (first->procedure == "create_sale_v2") {
        throw Refusal("SALE_ALREADY_RECORDED", "esa venta ya quedó registrada; no se puede descartar.");
      }
      return;  // discarded before: the same discard again changes nothing
    }
    InsertDiscarded(tx, discarded);
    audit::Record(tx, ctx.caller,
                  {.business_id = discarded.business_id,
                   .action = "sale.offline_discarded",
                   .subject = {"pending_sale", discarded.operation_id, "Venta sin conexión"},
                   .after = {{"refusal", discarded.reason}},
                   .reason = discarded.note});
    // Checkout looks only at the procedure name of a discard, so this stored answer is never
    // handed out as a sale's.
    store::FinishOperation(tx, discarded.business_id, discarded.operation_id, json{{"discarded", true}});
  });
  return Reply::Nothing();
}

// ---- Reading sales ----

Reply ReadSaleReceipt(Context& ctx, const Args& args) {
  // Kept apart from GetSaleReceipt so that it can run twice there, each time in a read of its own.
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id, "sales.read");
    return Reply::Row(ReceiptOf(tx, business_id, args.text("target_sale_id")));
  });
}

// Reads once, and a second time only if it had to ask for the signature. It does not wait or loop:
// if the document is still unsigned after that, the receipt goes out with a null "ted".
Reply GetSaleReceipt(Context& ctx, const Args& args) {
  auto reply = ReadSaleReceipt(ctx, args);
  // A document is signed just after its sale; a receipt asked for before that signs it now.
  const auto& document = reply.body["document"];
  if (ctx.services.tax && document.is_object() && document["ted"].is_null()) {
    ctx.services.tax->SignDueOf(args.text("target_business_id"), reply.body["id"].get<std::string>());
    // `document` refers into the old reply, so it must not be used once this assignment has
    // replaced it.
    reply = ReadSaleReceipt(ctx, args);
  }
  return reply;
}

// The page of the history a call asks for: the newest sales, or those after the last one shown
// (both halves of its sort key, or neither), of one day or with one number.
SalePage SalePageOf(const Args& args) {
  SalePage page;
  // PageSize sets the limits: without a size a page holds 50, up to 200 may be asked for, and 0,
  // -5 or 201 are refused.
  page.limit = PageSize(args.has("target_limit") ? std::optional(args.integer("target_limit")) : std::nullopt);
  // The number settles the order among sales of the same second, so a time without it could not
  // say where in such a run the page ended.
  if (args.has("target_before_sold_at") != args.has("target_before_number")) {
    throw BadRequest("target_before_sold_at y target_before_number van juntos.");
  }
  if (args.has("target_before_sold_at")) {
    page.before = {args.text("target_before_sold_at"), args.integer("target_before_number")};
  }
  page.sold_on = args.optional_text("target_sold_on");
  if (args.has("target_sale_number")) page.number = args.integer("target_sale_number");
  return page;
}

// Writes the rows straight to JSON text as they are read instead of building a json tree first.
// The reply therefore needs the row count passed beside the text.
Reply ListSales(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto page = SalePageOf(args);
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id, "sales.read");
    JsonWriter out;
    size_t count = 0;
    out.BeginArray();
    EachSale(tx, business_id, args.text("target_branch_id"), page, [&](const SaleListRow& r) {
      out.BeginObject().Key("id").String(r.id).Key("sale_number").Integer(r.number);
      out.Key("sold_at").String(r.sold_at).Key("total").Scaled(r.total, 2);
      // Each Key must be followed by exactly one value. For fields that may be empty, the key ends
      // one statement and the next writes the value or a null, so the two must stay together.
      out.Key("payment_method").String(r.main_method).Key("sold_by_name");
      r.seller ? out.String(*r.seller) : out.Null();
      out.Key("status").String(r.status).Key("cancellation_reason");
      r.cancellation_reason ? out.String(*r.cancellation_reason) : out.Null();
      out.Key("rounding").Scaled(r.rounding, 2);
      out.Key("document_type");
      r.document_type ? out.Integer(*r.document_type) : out.Null();
      out.Key("document_folio");
      r.folio ? out.Integer(*r.folio) : out.Null();
      out.Key("document_status");
      r.document_status ? out.String(*r.document_status) : out.Null();
      out.Key("document_status_detail");
      r.document_status_detail ? out.String(*r.document_status_detail) : out.Null();
      out.EndObject();
      ++count;
    });
    out.EndArray();
    return Reply::RawRows(out.take(), count);
  });
}

Reply ListSaleItems(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id, "sales.read");
    // Items takes only a sale id, so it is RequireSale that ties the sale to the business whose
    // right was checked.
    const auto sale = RequireSale(tx, business_id, args.text("target_sale_id"));
    json rows = json::array();
    for (const auto& i : Items(tx, sale.id)) {
      rows.push_back({{"product_name", i.product_name},
                      {"internal_code", i.internal_code},
                      {"quantity", ThousandthsJson(i.quantity_milli)},
                      {"unit_price", Money(i.unit_price_cents)},
                      {"line_total", Money(i.line_total_cents)}});
    }
    return Reply::Rows(std::move(rows));
  });
}

// ---- Cancellation and returns ----

SoldLineFigures FiguresOfLine(const ItemRow& item, const SaleRow& sale) {
  // Rebuilds from the stored rows the same five figures Checkout counted the line with. The cost
  // is the one at the time of sale; today's catalogue cost would take out something other than
  // what was put in.
  return {item.quantity_milli, item.line_total_cents, item.unit_cost_cents, sale.net, sale.subtotal};
}

// Undoes a completed sale whole: stock, day figures, payments and document. A sale with units
// already returned has another status and is refused here; the rest of it goes back through
// ProcessSaleReturn.
Reply CancelSale(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto sale_id = args.text("target_sale_id");
  const auto reason = RequiredReason(args);
  const auto operation_id = args.text("target_operation_id");
  std::vector<tax::Issued> issued;
  ctx.services.db.Write([&](store::Tx& tx) {
    issued.clear();
    Allowed(tx, ctx.caller, business_id, "sales.cancel");
    // A repeat leaves the body at once with `issued` empty, so nothing is signed again and the
    // caller gets the same empty reply.
    if (store::ClaimOperation(tx, business_id, operation_id, "cancel_sale")) return;
    const auto sale = RequireSale(tx, business_id, sale_id, true);
    const std::string now = NowIso();
    // The status is tested on the row just read, and MarkCancelled must confirm the change as
    // well. If either fails, the refusal abandons the transaction.
    if (sale.status != "completed" || !MarkCancelled(tx, business_id, sale.id, reason, now, ctx.caller.account_id)) {
      throw Refusal("SALE_NOT_CANCELLABLE", "solo se anulan ventas completadas.");
    }
    for (const auto& i : Items(tx, sale.id)) {
      const int64_t back = StillReturnable(i.quantity_milli, i.returned_milli);
      if (back <= 0) continue;
      // Subtracting from an empty count gives the negative: 2000 thousandths sold are counted as
      // -2000, with their revenue and cost. It lands on the day of the sale, not today, so that
      // day then reads as if the line had not been sold.
      CountProductDay(tx, sale.branch_id, sale.sold_on, i.product_id, i.product_name,
                      LineCount{} - CountOfLine(FiguresOfLine(i, sale), back));
      // Units coming in must not be refused for a shortage: a balance of -3 that gets 2 back is
      // still -1.
      inventory::ApplyMovement(
          tx,
          {business_id, sale.branch_id, i.product_id, "sale_cancellation", back,
           "Anulación venta N° " + std::to_string(sale.number), i.unit_cost_cents, ctx.caller.account_id},
          inventory::Shortage::kAllow);
    }
    // Mirrors the checkout: one payment less and its amount less. The money thus leaves the day's
    // takings and is not counted as refunded, unlike in a return.
    for (const auto& p : Payments(tx, sale.id))
      CountPaymentDay(tx, sale.branch_id, sale.sold_on, p.method, -1, -p.amount);
    if (sale.rounding != 0) CountPaymentDay(tx, sale.branch_id, sale.sold_on, "cash", 0, 0, 0, -sale.rounding);
    // The drawer gives back the cash it took, rounding and all.
    const Refund refund = RefundOf(sale.money(), {}, true, true);
    const auto refund_id = InsertRefund(tx, {sale.id, sale.branch_id, "cancellation", reason, ctx.caller.account_id,
                                             now, refund.paid(), refund.cash, refund.rounding});
    // Has to come after the loop above, which works out from the returned units what still goes
    // back; marked earlier, no stock would return.
    MarkAllReturned(tx, sale.id);
    // The sale's document is annulled whole by a credit note of the same write.
    std::vector<tax::SaleLine> lines;
    for (const auto& i : Items(tx, sale.id)) {
      lines.push_back({i.product_name, i.internal_code, i.quantity_milli, i.unit_price_cents, i.line_total_cents});
    }
    if (auto note = tax::IssueCreditNote(
            tx,
            {.business_id = business_id,
             .sale_id = sale.id,
             .refund_id = refund_id,
             .reason = reason,
             .code = 1,
             .figures = TaxFigures(Settings(tx, business_id), std::move(lines), sale.discount, sale.total)},
            Clock::now())) {
      issued.push_back(*note);
    }
    audit::Record(tx, ctx.caller,
                  {business_id,
                   "sale.cancelled",
                   {"sale", sale.id, audit::SaleLabel(sale.number)},
                   {{"status", sale.status}},
                   {{"status", "cancelled"}, {"refund_amount", Money(sale.total - sale.refunded)}},
                   reason});
    store::FinishOperation(tx, business_id, operation_id, json::object());
  });
  if (ctx.services.tax) ctx.services.tax->Sign(issued);
  return Reply::Nothing();
}

// Lists every line, also those with nothing left to return, and answers for a sale of any status.
// The client subtracts returned from sold. sale_item_id is the key process_sale_return expects
// back.
Reply GetReturnableSale(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id, "sales.read");
    const auto sale = RequireSale(tx, business_id, args.text("target_sale_id"));
    json items = json::array();
    for (const auto& i : Items(tx, sale.id)) {
      items.push_back({{"sale_item_id", i.id},
                       {"product_name", i.product_name},
                       {"quantity_sold", ThousandthsJson(i.quantity_milli)},
                       {"quantity_returned", ThousandthsJson(i.returned_milli)},
                       {"unit_price", Money(i.unit_price_cents)}});
    }
    return Reply::Row({{"sale_id", sale.id}, {"sale_number", sale.number}, {"status", sale.status}, {"items", items}});
  });
}

// The units asked back per sale line, in thousandths.
std::map<std::string, int64_t> ReadReturnedItems(const json& requested) {
  if (requested.empty() || requested.size() > kMaxLines) throw Refusal("INVALID_INPUT", "indica qué devolver.");
  std::map<std::string, int64_t> back;
  for (const auto& r : requested) {
    if (!r.is_object() || !r.contains("sale_item_id") || !r["sale_item_id"].is_string() || !r.contains("quantity") ||
        !r["quantity"].is_number()) {
      throw Refusal("INVALID_INPUT", "cada línea necesita sale_item_id y quantity.");
    }
    CheckQuantityBound(r["quantity"].get<double>(), "la cantidad a devolver");
    const auto quantity = ToThousandths(r["quantity"].get<double>());
    if (!quantity || *quantity <= 0) throw Refusal("INVALID_INPUT", "las cantidades deben ser mayores que cero.");
    // A new key starts at 0, so a line named twice adds up: 1 and 0.5 make 1500. The caller then
    // compares that sum with what can still be returned, so splitting a request does not get past
    // the limit.
    back[r["sale_item_id"].get<std::string>()] += *quantity;
  }
  return back;
}

// What a return gave back by method, on the sale's day beside what the sale took: the cash with
// its rounding, the rest over the sale's other payments.
void CountRefundDay(store::Tx& tx, const SaleRow& sale, const Refund& refund) {
  if (refund.cash != 0 || refund.rounding != 0) {
    // The refund's rounding is entered with its sign turned, as it works against the rounding the
    // sale put on the same row.
    CountPaymentDay(tx, sale.branch_id, sale.sold_on, "cash", 0, 0, refund.cash, -refund.rounding);
  }
  std::vector<MethodAmount> others;
  for (const auto& p : Payments(tx, sale.id)) {
    if (p.method != "cash") others.push_back({p.method, p.amount});
  }
  // What earlier returns gave back by other means than cash. The cash they paid includes its
  // rounding, so that is taken off first: 500000 refunded, 199000 of it in cash with a rounding of
  // -400, leaves 500000 - 199400 = 300600.
  const int64_t before = sale.refunded - (sale.refunded_cash - sale.refunded_rounding);
  for (const auto& [method, cents] : SpreadOverPayments(others, before, refund.paid() - refund.cash)) {
    CountPaymentDay(tx, sale.branch_id, sale.sold_on, method, 0, 0, cents, 0);
  }
}

// Takes back some or all units of a sale. Every requested line is checked before the first row is
// written, and the refund is worked out from the sale as it stood before this return. Stock and
// day figures change line by line, then the refund, the sale's status and the credit note follow.
Reply ProcessSaleReturn(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto sale_id = args.text("target_sale_id");
  const auto reason = RequiredReason(args);
  const auto operation_id = args.text("target_operation_id");
  const auto requested = ReadReturnedItems(args.json("target_items"));

  std::vector<tax::Issued> issued;
  const json answer = ctx.services.db.Write([&](store::Tx& tx) -> json {
    issued.clear();
    Allowed(tx, ctx.caller, business_id, "sales.cancel");
    if (auto first = store::ClaimOperation(tx, business_id, operation_id, "process_sale_return"))
      return first->response;
    const auto sale = RequireSale(tx, business_id, sale_id, true);
    // A partly returned sale can be returned from again; a cancelled one cannot.
    if (sale.status != "completed" && sale.status != "partially_returned") {
      throw Refusal("SALE_NOT_RETURNABLE", "la venta no admite devoluciones.");
    }
    const auto items = Items(tx, sale.id);
    std::vector<ReturnedLine> lines;
    bool empties_sale = true;
    for (const auto& [item_id, back] : requested) {
      const auto it = std::find_if(items.begin(), items.end(), [&](const ItemRow& i) { return i.id == item_id; });
      if (it == items.end()) throw Refusal("INVALID_INPUT", "la línea no pertenece a esta venta.");
      if (back > StillReturnable(it->quantity_milli, it->returned_milli)) {
        throw Refusal("RETURN_QUANTITY_EXCEEDED", "no quedan tantas unidades por devolver.");
      }
    }
    // Goes over all lines of the sale, not only the requested ones, since a line nobody asked
    // about can still hold units. With A at 3 sold, 1 returned and 2 asked back, nothing of A is
    // left, but an untouched B keeps the sale from being empty.
    for (const auto& i : items) {
      const auto asked = requested.find(i.id);
      const int64_t back = asked == requested.end() ? 0 : asked->second;
      if (StillReturnable(i.quantity_milli, i.returned_milli + back) > 0) empties_sale = false;
      if (back > 0) lines.push_back({back, i.unit_price_cents, i.unit_cost_cents});
    }
    const auto settings = Settings(tx, business_id);
    const Refund refund = RefundOf(sale.money(), lines, empties_sale, settings.cash_rounding);
    std::vector<tax::SaleLine> document_lines;
    int64_t returned_sum = 0;
    const std::string status = StatusAfterReturn(empties_sale);
    for (const auto& i : items) {
      const auto asked = requested.find(i.id);
      if (asked == requested.end()) continue;
      // The quantity was checked above, yet the update must accept it too. A refusal here also
      // undoes the lines already handled in this loop.
      if (!AddReturned(tx, i.id, asked->second)) {
        throw Refusal("RETURN_QUANTITY_EXCEEDED", "no quedan tantas unidades por devolver.");
      }
      const int64_t returned_total = LineTotalCents({asked->second, i.unit_price_cents});
      document_lines.push_back({i.product_name, i.internal_code, asked->second, i.unit_price_cents, returned_total});
      returned_sum += returned_total;
      const auto line = FiguresOfLine(i, sale);
      // `items` was read before AddReturned, so this is what was left before the present return.
      const int64_t kept = StillReturnable(i.quantity_milli, i.returned_milli);
      // Counts the line as it will stand less the line as it stood, not the returned units by
      // themselves. Returning 1 of 3 adds count(2) - count(3), and returning the rest adds
      // count(0) - count(2). The steps in between cancel out, so rounding in a count cannot build
      // up over several returns.
      CountProductDay(tx, sale.branch_id, sale.sold_on, i.product_id, i.product_name,
                      CountOfLine(line, kept - asked->second) - CountOfLine(line, kept));
      inventory::ApplyMovement(tx,
                               {business_id, sale.branch_id, i.product_id, "return_in", asked->second,
                                "Devolución venta N° " + std::to_string(sale.number) + ": " + reason, i.unit_cost_cents,
                                ctx.caller.account_id},
                               inventory::Shortage::kAllow);
    }
    const auto refund_id = InsertRefund(tx, {sale.id, sale.branch_id, "return", reason, ctx.caller.account_id, NowIso(),
                                             refund.paid(), refund.cash, refund.rounding});
    RecordReturn(tx, sale.id, status, refund);
    // `sale` is the row as read at the start, so its refunded figures do not include this return.
    // Both this call and the credit note's code depend on that.
    CountRefundDay(tx, sale, refund);
    // A credit note for what went back: it annuls the document when the whole sale comes back at
    // once, and corrects its amounts otherwise; the returned lines carry their share of the discount.
    const int64_t discount_share = sale.subtotal == 0 ? 0 : returned_sum * sale.discount / sale.subtotal;
    // Code 1 needs both an emptied sale and no earlier refund. A last return that empties a sale
    // after a partial one therefore gets 3.
    if (auto note = tax::IssueCreditNote(
            tx,
            {.business_id = business_id,
             .sale_id = sale.id,
             .refund_id = refund_id,
             .reason = reason,
             .code = empties_sale && sale.refunded == 0 ? 1 : 3,
             .figures = TaxFigures(settings, std::move(document_lines), discount_share, refund.amount)},
            Clock::now())) {
      issued.push_back(*note);
    }
    audit::Record(tx, ctx.caller,
                  {business_id,
                   "sale.returned",
                   {"sale", sale.id, audit::SaleLabel(sale.number)},
                   {{"status", sale.status}},
                   {{"status", status}, {"refund_amount", Money(refund.paid())}},
                   reason});
    const json done = {
        {"refund_amount", Money(refund.paid())}, {"rounding", Money(refund.rounding)}, {"status", status}};
    store::FinishOperation(tx, business_id, operation_id, done);
    return done;
  });
  if (ctx.services.tax) ctx.services.tax->Sign(issued);
  return Reply::Rows(json::array({answer}));
}

// ---- Dashboard ----

date::year_month_day Day(const std::string& text) {
  // Reads fixed positions of YYYY-MM-DD and does not judge the date: 2026-02-30 gives a value
  // whose ok() is false, which the caller must test.
  return date::year_month_day{date::year{std::stoi(text.substr(0, 4))},
                              date::month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                              date::day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
}

// Gives YYYY-MM-DD, the form of sold_on and of the keys in the per-day figures; in this form text
// order is also date order.
std::string DayText(date::sys_days day) { return date::format("%F", day); }

Reply GetDashboardSummary(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const auto from_ymd = Day(args.text("target_date_from"));
  const auto to_ymd = Day(args.text("target_date_to"));
  // Must come before the conversion to sys_days, which would quietly turn 30 February into a day
  // in March.
  if (!from_ymd.ok() || !to_ymd.ok()) throw Refusal("INVALID_INPUT", "fecha no válida.");
  const date::sys_days from{from_ymd}, to{to_ymd};
  // Both ends count: 1 to 7 March is 7 days, and the period before it is then 22 to 28 February. A
  // range given backwards comes out below 1 and is refused. The upper limit also bounds the daily
  // list below.
  const auto days = (to - from).count() + 1;
  if (days < 1 || days > 3660) throw Refusal("INVALID_INPUT", "el rango de fechas no es válido.");
  const std::string from_text = DayText(from), to_text = DayText(to);
  const std::string previous_from = DayText(from - date::days{days}), previous_to = DayText(from - date::days{1});

  // One consistent picture of every figure.
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id, "");
    workspace::RequireBranch(tx, business_id, branch_id, workspace::BranchState::kActive);
    // The previous period ends the day before this one starts: one read covers both. The period's
    // own figures come out as SummarizePeriod gives them to the business report.
    const auto per_day = FiguresByDay(tx, branch_id, previous_from, to_text);
    const auto period = SumDays(per_day, from_text, to_text);
    const auto before = SumDays(per_day, previous_from, previous_to);
    const auto figures = SummaryOf(period.revenue, period.cost, period.sale_count,
                                   expenses::TotalForBranch(tx, business_id, branch_id, from_text, to_text));
    json daily = json::array();
    // Days without sales have no entry in the map, so the loop runs over the calendar and fills in
    // 0. The chart gets one point for each day asked for.
    for (auto day = from; day <= to; day += date::days{1}) {
      const auto it = per_day.find(DayText(day));
      daily.push_back({{"date", DayText(day)}, {"sales", Money(it == per_day.end() ? 0 : it->second.revenue)}});
    }
    json best = nullptr;
    if (const auto b = BestSeller(tx, branch_id, from_text, to_text)) {
      best = {{"name", b->name}, {"units", ThousandthsJson(b->units_milli)}};
    }
    int64_t low_stock = 0, out_of_stock = 0;
    inventory::EachStockRow(tx, business_id, branch_id, [&](const inventory::StockRow& row) {
      // The two counts overlap: a product at 0 with a minimum of 5 is both low and out of stock.
      low_stock += row.quantity_milli <= row.minimum_milli ? 1 : 0;
      out_of_stock += row.quantity_milli <= 0 ? 1 : 0;
    });
    json latest = json::array();
    // Takes no dates: these are the branch's latest sales whatever period is shown.
    for (const auto& s : LatestSales(tx, branch_id)) {
      latest.push_back({{"id", s.id},
                        {"number", s.number},
                        {"sold_at", s.sold_at},
                        {"status", s.status},
                        {"total", Money(s.total)},
                        {"rounding", Money(s.rounding)}});
    }
    // When ChangePercent gives no value the answer carries null and not 0, so it cannot be read as
    // "no change".
    const auto change = ChangePercent(period.revenue, before.revenue);
    return Reply::Row({{"revenue", Money(figures.revenue)},
                       {"change_percent", change ? json(*change) : json(nullptr)},
                       {"gross_profit", Money(figures.gross_profit)},
                       {"expenses", Money(figures.expenses)},
                       {"estimated_result", Money(figures.estimated_result)},
                       {"daily_sales", daily},
                       {"sale_count", figures.sale_count},
                       {"best_product", best},
                       {"low_stock", low_stock},
                       {"out_of_stock", out_of_stock},
                       {"latest_sales", latest}});
  });
}

}  // namespace

void Register(rpc::Registry& procedures, rest::Registry& tables) {
  // A trailing false marks an argument the caller may leave out. The name is more than an address:
  // Checkout and DiscardPendingSale compare it with the procedure stored for an operation id, so
  // renaming it here alone would break the rule that a sale is either recorded or discarded.
  procedures.Add({"create_sale_v2",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_customer_id", Type::kUuid, false},
                   {"target_items", Type::kArray},
                   {"target_discount_amount", Type::kNumber, false},
                   {"target_payments", Type::kArray},
                   {"target_notes", Type::kLongText, false},
                   {"target_operation_id", Type::kUuid},
                   {"target_sold_at", Type::kText, false},
                   {"target_document_type", Type::kInteger, false}},
                  CreateSale});
  procedures.Add({"discard_pending_sale",
                  {{"target_business_id", Type::kUuid},
                   {"target_operation_id", Type::kUuid},
                   {"target_note", Type::kText},
                   {"target_reason", Type::kLongText},
                   {"target_record", Type::kObject}},
                  DiscardPendingSale});
  procedures.Add(
      {"get_sale_receipt", {{"target_business_id", Type::kUuid}, {"target_sale_id", Type::kUuid}}, GetSaleReceipt});
  // The registry cannot express that the two target_before arguments belong together; SalePageOf
  // enforces it.
  procedures.Add({"list_sales",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_sold_at", Type::kText, false},
                   {"target_before_number", Type::kInteger, false},
                   {"target_sold_on", Type::kDate, false},
                   {"target_sale_number", Type::kInteger, false}},
                  ListSales});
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
  // target_operation_id is required for this and the other writes, since without it a repeated
  // call could not be told from a second return.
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

  // The point of sale reads the tax settings of its business directly, the online orders screen its
  // storefront address.
  tables.Add({.name = "businesses",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"trade_name", rest::ColumnType::kText},
                          {"vat_rate", rest::ColumnType::kCents, false, false, "vat_rate_hundredths"},
                          {"prices_include_vat", rest::ColumnType::kBoolean},
                          {"cash_rounding", rest::ColumnType::kBoolean},
                          {"currency_code", rest::ColumnType::kText},
                          {"time_zone", rest::ColumnType::kText},
                          {"public_store_slug", rest::ColumnType::kText}},
              .scope = "id"});
}

}  // namespace tendalia::sales
