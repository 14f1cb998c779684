#pragma once
// The sales area's rows as typed values, read by column name in store.cpp and nowhere else.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sales/rules.h"
#include "store/database.h"

namespace tendalia::sales {

struct NewSale {
  std::string id, business_id, branch_id;
  std::optional<std::string> customer_id, notes;
  int64_t number = 0, cost = 0;
  SaleFigures figures;
  std::string sold_by, sold_at, sold_on;
};
void InsertSale(store::Tx& tx, const NewSale& sale);
struct NewItem {
  std::string sale_id;
  int64_t position = 0;
  std::string product_id, product_name, internal_code;
  ChargedLine charged;
  int64_t unit_cost_cents = 0;
};
void InsertItem(store::Tx& tx, const NewItem& item);
void InsertPayment(store::Tx& tx, const std::string& sale_id, int64_t position, const Payment& payment);
// Keeps the figures per product (by day and by month) and per payment method (by day) of a branch
// that the dashboard's best seller and the business report are read from: a sale adds, a return or
// a cancellation takes away.
void CountProductDay(store::Tx& tx, const std::string& branch_id, const std::string& sold_on,
                     const std::string& product_id, const std::string& product_name, const LineCount& change);
// Refunds count apart from payments, by the method they were given back with; the cash rounding
// (of sales, less that of cash refunds) counts on the cash row.
void CountPaymentDay(store::Tx& tx, const std::string& branch_id, const std::string& sold_on, const std::string& method,
                     int64_t payments, int64_t amount_cents, int64_t refunded_cents = 0, int64_t rounding_cents = 0);

struct SaleRow {
  std::string id, status, sold_at, sold_on, branch_id;
  std::optional<std::string> seller, notes, cancellation_reason, customer_id;
  int64_t number = 0;
  int64_t subtotal = 0, discount = 0, tax = 0, total = 0, net = 0, cash = 0, refunded = 0, refunded_cash = 0;
  int64_t rounding = 0, refunded_rounding = 0;
  SaleMoney money() const { return {subtotal, total, net, cash, refunded, refunded_cash, rounding, refunded_rounding}; }
};
// The sale of the business, or NotFound. `lock` first takes its row lock (for a write that
// changes what the sale has given back).
SaleRow RequireSale(store::Tx& tx, const std::string& business_id, const std::string& sale_id, bool lock = false);

struct ItemRow {
  std::string id, product_id, product_name, internal_code;
  int64_t quantity_milli = 0, unit_price_cents = 0, line_total_cents = 0, unit_cost_cents = 0, returned_milli = 0;
};
std::vector<ItemRow> Items(store::Tx& tx, const std::string& sale_id);
struct PaymentRow {
  std::string method;
  int64_t amount = 0, tendered = 0, change = 0;
};
std::vector<PaymentRow> Payments(store::Tx& tx, const std::string& sale_id);

struct SaleListRow {
  std::string_view id, sold_at, main_method, status;
  std::optional<std::string_view> seller, cancellation_reason;
  int64_t number = 0, total = 0, rounding = 0;
  // The sale's tax document (boleta or factura) where it has one, and how the authority took it.
  std::optional<int64_t> document_type, folio;
  std::optional<std::string_view> document_status, document_status_detail;
};
// Which sales of a branch one list page holds: at most `limit`, newest first, only those before
// `before` (the sold_at and number of the last row already shown), of one calendar day or one number.
struct SalePage {
  int64_t limit = 50;
  std::optional<std::pair<std::string, int64_t>> before;
  std::optional<std::string> sold_on;
  std::optional<int64_t> number;
};
// One page of the branch's sales, streamed (the views are valid during the call only).
void EachSale(store::Tx& tx, const std::string& business_id, const std::string& branch_id, const SalePage& page,
              const std::function<void(const SaleListRow&)>& row);

// Cancels a completed sale; false when it is no longer completed.
bool MarkCancelled(store::Tx& tx, const std::string& business_id, const std::string& sale_id, const std::string& reason,
                   const std::string& at, const std::string& by);
void MarkAllReturned(store::Tx& tx, const std::string& sale_id);
// Adds returned units to a line; false when that would pass what the line sold.
bool AddReturned(store::Tx& tx, const std::string& item_id, int64_t back_milli);
void RecordReturn(store::Tx& tx, const std::string& sale_id, const std::string& status, const Refund& refund);
struct NewRefund {
  std::string sale_id, branch_id, kind, reason, created_by, created_at;
  int64_t amount = 0, cash = 0, rounding = 0;  // given back in all, of it in cash, and the cash's rounding
};
// Answers the refund's id.
std::string InsertRefund(store::Tx& tx, const NewRefund& refund);

// The dashboard's figures: those of each day from `from` to `to` that had a sale not cancelled, keyed by ISO date.
std::map<std::string, PeriodFigures> FiguresByDay(store::Tx& tx, const std::string& branch_id, const std::string& from,
                                                  const std::string& to);
struct BestProduct {
  std::string name;
  int64_t units_milli = 0;
};
std::optional<BestProduct> BestSeller(store::Tx& tx, const std::string& branch_id, const std::string& from,
                                      const std::string& to);
struct LatestSale {
  std::string id, sold_at, status;
  int64_t number = 0, total = 0, rounding = 0;
};
std::vector<LatestSale> LatestSales(store::Tx& tx, const std::string& branch_id);

// The drawer's share of the branch's sales between two instants: cash the sales made then kept,
// and cash given back then (returns and cancellations), whenever the sale itself was made.
int64_t CashTaken(store::Tx& tx, const std::string& branch_id, const std::string& from, const std::string& until);
int64_t CashRefunded(store::Tx& tx, const std::string& branch_id, const std::string& from, const std::string& until);

struct DiscardedSale {
  std::string business_id, operation_id, note, reason, record, discarded_by, discarded_at;
};
// Keeps a queued sale set aside; the same operation set aside again changes nothing.
void InsertDiscarded(store::Tx& tx, const DiscardedSale& discarded);

}  // namespace tendalia::sales
