/*
 * Moves sales data between typed structs and the database, with one function per statement or
 * small group of statements. The public functions work inside the transaction the caller passes
 * in, so the caller decides what is committed together, such as a sale with its lines, payments
 * and daily counts. They keep nothing between calls. Values are bound by position, so a parameter
 * list here and its statement in sales/sql.h have to change together. An outcome the caller must
 * act on comes back as an exception from RequireSale, as false from MarkCancelled and AddReturned,
 * or as an empty optional from BestSeller.
 */
#include "sales/store.h"

#include "core/error.h"
#include "core/ids.h"
#include "sales/sql.h"

namespace tendalia::sales {
namespace {

using store::OrNull;

// Keeps SQL NULL apart from an empty text. The view points at the cursor's text, so it must be
// copied if it is needed after the row callback returns.
std::optional<std::string_view> ViewOrNull(const store::Cursor& r, int i) {
  return r.is_null(i) ? std::nullopt : std::optional<std::string_view>(r.text(i));
}

}  // namespace

// The id comes from the caller, because the lines and payments written with the sale carry the
// same one. Missing customer and notes are stored as NULL.
void InsertSale(store::Tx& tx, const NewSale& s) {
  const auto& f = s.figures;
  tx.query(sql::kInsertSale, {s.id, s.business_id, s.branch_id, OrNull(s.customer_id), s.number, f.subtotal, f.discount,
                              f.tax, f.total, f.net, s.cost, f.change, f.cash, f.main_method, OrNull(s.notes),
                              s.sold_by, s.sold_at, s.sold_on, f.rounding});
}

void InsertItem(store::Tx& tx, const NewItem& i) {
  // The line total is computed here from the same charged line whose quantity and price are stored
  // beside it, so the three cannot come from different sources.
  tx.query(sql::kInsertItem,
           {NewOrderedUuid(), i.sale_id, i.position, i.product_id, i.product_name, i.internal_code,
            i.charged.quantity_milli, i.charged.unit_price_cents, LineTotalCents(i.charged), i.unit_cost_cents});
}

void InsertPayment(store::Tx& tx, const std::string& sale_id, int64_t position, const Payment& p) {
  const bool cash = p.method == "cash";
  // Only cash has tendered money and change; other methods store 0 for both. Paying 15.5 with 20.0
  // in cash stores Cents(4.5) as change, and the max keeps a tender below the amount from giving
  // negative change.
  tx.query(sql::kInsertPayment, {NewOrderedUuid(), sale_id, position, p.method, Cents(p.amount),
                                 cash ? Cents(p.tendered) : 0, cash ? Cents(std::max(0.0, p.tendered - p.amount)) : 0});
}

void CountProductDay(store::Tx& tx, const std::string& branch_id, const std::string& sold_on,
                     const std::string& product_id, const std::string& product_name, const LineCount& change) {
  tx.query(sql::kCountProductDay, {branch_id, sold_on, product_id, product_name, change.units_milli,
                                   change.revenue_millicents, change.cost_cents});
  // The month key is the first seven characters of the day, YYYY-MM out of YYYY-MM-DD. Both counts
  // take the same change in one transaction, so the months stay the sum of their days.
  tx.query(sql::kCountProductMonth, {branch_id, sold_on.substr(0, 7), product_id, product_name, change.units_milli,
                                     change.revenue_millicents, change.cost_cents});
}

void CountPaymentDay(store::Tx& tx, const std::string& branch_id, const std::string& sold_on, const std::string& method,
                     int64_t payments, int64_t amount_cents, int64_t refunded_cents, int64_t rounding_cents) {
  tx.query(sql::kCountPaymentDay, {branch_id, sold_on, method, payments, amount_cents, refunded_cents, rounding_cents});
}

SaleRow RequireSale(store::Tx& tx, const std::string& business_id, const std::string& sale_id, bool lock) {
  // The lock has to come before the read. Read first, the refunded figures could be out of date by
  // the time the lock is granted, and a second return would be worked out from them.
  if (lock) tx.query(sql::kLockSale, {sale_id, business_id});
  const auto found = tx.query(sql::kSale, {sale_id, business_id});
  // Both ids go into the lookup, so a sale of another business gets the same answer as one that
  // does not exist.
  if (found.rows.empty()) throw NotFound("PGRST116", "La venta no existe.");
  const auto& r = found.rows[0];
  return {.id = r.text("id"),
          .status = r.text("status"),
          .sold_at = r.text("sold_at"),
          .sold_on = r.text("sold_on"),
          .branch_id = r.text("branch_id"),
          .seller = r.optional_text("seller"),
          .notes = r.optional_text("notes"),
          .cancellation_reason = r.optional_text("cancellation_reason"),
          .customer_id = r.optional_text("customer_id"),
          .number = r.integer("sale_number"),
          .subtotal = r.integer("subtotal_cents"),
          .discount = r.integer("discount_cents"),
          .tax = r.integer("tax_cents"),
          .total = r.integer("total_cents"),
          .net = r.integer("net_cents"),
          .cash = r.integer("cash_cents"),
          .refunded = r.integer("refunded_cents"),
          .refunded_cash = r.integer("refunded_cash_cents"),
          .rounding = r.integer("rounding_cents"),
          .refunded_rounding = r.integer("refunded_rounding_cents")};
}

std::vector<ItemRow> Items(store::Tx& tx, const std::string& sale_id) {
  std::vector<ItemRow> items;
  for (const auto& r : tx.query(sql::kItems, {sale_id}).rows) {
    // Filled by position: the last five values are all integers, so two of them swapped would
    // still compile. Keep them in the order ItemRow declares its fields.
    items.push_back({r.text("id"), r.text("product_id"), r.text("product_name"), r.text("internal_code"),
                     r.integer("quantity_milli"), r.integer("unit_price_cents"), r.integer("line_total_cents"),
                     r.integer("unit_cost_cents"), r.integer("returned_milli")});
  }
  return items;
}

std::vector<PaymentRow> Payments(store::Tx& tx, const std::string& sale_id) {
  std::vector<PaymentRow> payments;
  for (const auto& r : tx.query(sql::kPayments, {sale_id}).rows) {
    payments.push_back(
        {r.text("method"), r.integer("amount_cents"), r.integer("tendered_cents"), r.integer("change_cents")});
  }
  return payments;
}

void EachSale(store::Tx& tx, const std::string& business_id, const std::string& branch_id, const SalePage& page,
              const std::function<void(const SaleListRow&)>& row) {
  // These three lead the parameters of whichever statement is chosen; the filters follow from the
  // fourth place on.
  std::vector<store::Param> params{business_id, branch_id, page.limit};
  const char* statement = sql::kListSales;
  if (page.number) {
    // A number search overrides the day and the page position, which are not bound at all.
    statement = sql::kListSaleNumbered;
    params.emplace_back(*page.number);
  } else {
    // The day goes in before the page position, so the position's place depends on it: its sold_at
    // is the fourth parameter without a day and the fifth with one. That is why each combination
    // has its own statement.
    if (page.sold_on) params.emplace_back(*page.sold_on);
    if (page.before) {
      params.emplace_back(page.before->first);
      params.emplace_back(page.before->second);
    }
    statement = page.sold_on ? (page.before ? sql::kListSalesOfDayBefore : sql::kListSalesOfDay)
                             : (page.before ? sql::kListSalesBefore : sql::kListSales);
  }
  // Positions follow the shared SELECT list of kListSales; this is the one place that reads it.
  tx.each(statement, params, [&](const store::Cursor& r) {
    // The fields must be named in the order SaleListRow declares them, which is not the column
    // order, so the indexes jump about. The row is a temporary that ends with the callback.
    row({.id = r.text(0),
         .sold_at = r.text(2),
         .main_method = r.text(4),
         .status = r.text(6),
         .seller = ViewOrNull(r, 5),
         .cancellation_reason = ViewOrNull(r, 7),
         .number = r.integer(1),
         .total = r.integer(3),
         .rounding = r.integer(8),
         .document_type = r.is_null(9) ? std::nullopt : std::optional<int64_t>(r.integer(9)),
         .folio = r.is_null(10) ? std::nullopt : std::optional<int64_t>(r.integer(10)),
         .document_status = ViewOrNull(r, 11),
         .document_status_detail = ViewOrNull(r, 12)});
  });
}

bool MarkCancelled(store::Tx& tx, const std::string& business_id, const std::string& sale_id, const std::string& reason,
                   const std::string& at, const std::string& by) {
  // The count of changed rows is the answer, so the test and the change are one statement and two
  // cancellations of a sale cannot both be told true.
  return tx.query(sql::kCancel, {sale_id, business_id, reason, at, by}).changes == 1;
}

void MarkAllReturned(store::Tx& tx, const std::string& sale_id) { tx.query(sql::kReturnAll, {sale_id}); }

bool AddReturned(store::Tx& tx, const std::string& item_id, int64_t back_milli) {
  // On false the line is unchanged, and the caller has to give up the rest of the return with it.
  return tx.query(sql::kReturnItem, {item_id, back_milli}).changes == 1;
}

void RecordReturn(store::Tx& tx, const std::string& sale_id, const std::string& status, const Refund& refund) {
  tx.query(sql::kRecordReturn, {sale_id, status, refund.amount, refund.net, refund.cash, refund.cost, refund.rounding});
}

std::string InsertRefund(store::Tx& tx, const NewRefund& r) {
  // Made here rather than by the database, so the id is known without reading the row back.
  auto id = NewOrderedUuid();
  tx.query(sql::kInsertRefund,
           {id, r.sale_id, r.branch_id, r.kind, r.amount, r.cash, r.reason, r.created_by, r.created_at, r.rounding});
  return id;
}

std::map<std::string, PeriodFigures> FiguresByDay(store::Tx& tx, const std::string& branch_id, const std::string& from,
                                                  const std::string& to) {
  std::map<std::string, PeriodFigures> days;
  for (const auto& r : tx.query(sql::kDailyFigures, {branch_id, from, to}).rows) {
    // A day without a row gets no entry rather than zeros, so look days up with find or fill the
    // gaps. ISO dates sort as text, which makes the map run in calendar order.
    days[r.text("sold_on")] = {r.integer("revenue"), r.integer("cost"), r.integer("sale_count")};
  }
  return days;
}

std::optional<BestProduct> BestSeller(store::Tx& tx, const std::string& branch_id, const std::string& from,
                                      const std::string& to) {
  const auto found = tx.query(sql::kBestProduct, {branch_id, from, to});
  if (found.rows.empty()) return std::nullopt;
  return BestProduct{found.rows[0].text("name"), found.rows[0].integer("units")};
}

std::vector<LatestSale> LatestSales(store::Tx& tx, const std::string& branch_id) {
  std::vector<LatestSale> sales;
  for (const auto& r : tx.query(sql::kLatestSales, {branch_id}).rows) {
    sales.push_back({r.text("id"), r.text("sold_at"), r.text("status"), r.integer("sale_number"),
                     r.integer("total_cents"), r.integer("rounding_cents")});
  }
  return sales;
}

int64_t CashTaken(store::Tx& tx, const std::string& branch_id, const std::string& from, const std::string& until) {
  // Reads the first row without testing for an empty result, so the statement has to answer one
  // row even for a period with no cash sales. CashRefunded relies on the same.
  return tx.query(sql::kCashTaken, {branch_id, from, until}).rows.at(0).integer("cash");
}

int64_t CashRefunded(store::Tx& tx, const std::string& branch_id, const std::string& from, const std::string& until) {
  return tx.query(sql::kCashRefunded, {branch_id, from, until}).rows.at(0).integer("cash");
}

void InsertDiscarded(store::Tx& tx, const DiscardedSale& d) {
  // The row id is new on every call, so it cannot reveal a repeat; that has to be recognised by
  // the operation id.
  tx.query(sql::kInsertDiscarded,
           {NewUuid(), d.business_id, d.operation_id, d.note, d.reason, d.record, d.discarded_by, d.discarded_at});
}

}  // namespace tendalia::sales
