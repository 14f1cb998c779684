#pragma once
// The rules of a sale over plain values. The arithmetic follows the point of sale step by step in
// double precision (the interface computes the same sale with the same steps, and the shared
// table in testdata/vectors/sale.json holds both to it), so a sale the screen accepts is never
// refused for a cent; what the server keeps afterwards is whole cents and thousandths.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace tendalia::sales {

// Adds the double epsilon, scales to cents, rounds half up (towards +∞), scales back.
double RoundToCents(double value);
// A rounded amount in pesos as whole cents. Amounts reaching here were bounded on input.
int64_t Cents(double pesos);
inline double Pesos(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// One line as charged: quantity in thousandths, unit price in cents.
struct ChargedLine {
  int64_t quantity_milli = 0;
  int64_t unit_price_cents = 0;
};
// Unit price × quantity summed in cart order, not rounded: the checkout compares the typed
// discount with exactly this.
double CartSum(const std::vector<ChargedLine>& lines);
// A line's total, rounded to cents as the receipt shows it.
int64_t LineTotalCents(const ChargedLine& line);

struct Totals {
  double subtotal = 0;
  double discount = 0;
  double tax = 0;
  double total = 0;
};
Totals ComputeSaleTotals(double cart_sum, double discount, double vat_rate, bool prices_include_vat);

struct Payment {
  std::string method;
  double amount = 0;
  double tendered = 0;
};
bool IsPaymentMethod(std::string_view method);
double AssignedSum(const std::vector<Payment>& payments);
// Change over cash lines: tendered beyond the amount.
double ChangeOf(const std::vector<Payment>& payments);

// Chile has no 1- and 5-peso coins (Ley 20.956): cash is paid to the nearest ten pesos. The amount
// goes to whole pesos (halves up), then an ending of 1 to 5 goes down and one of 6 to 9 up.
// Cards and transfers are charged exactly.
double RoundCash(double pesos);
int64_t RoundCashCents(int64_t cents);
// What the cash lines pay beyond the sale's total: the cash due (the total less the other
// methods) rounded, less that due, to cents. 0 with rounding off, without a cash line, or when the
// other methods leave nothing for cash. The total, its tax and the tax documents stay exact.
double CashRounding(double total, const std::vector<Payment>& payments, bool cash_rounding);

// The checkout checks of the point of sale, in its order; the first that fails is the answer:
// the typed discount above the cart sum, payments that differ from the total plus the cash
// rounding by more than 0.01, a line of 0 or less or cash handed over below its amount (or beyond
// any amount).
enum class CheckoutFault { kNone, kDiscount, kUnassigned, kAmounts };
CheckoutFault FirstFailedCheck(double cart_sum, double typed_discount, const Totals& totals,
                               const std::vector<Payment>& payments, double rounding);

// Only an administrator discounts more than 10 % of the subtotal.
inline constexpr double kSellerDiscountShare = 0.10;
bool DiscountAllowed(std::string_view role, const Totals& totals);

// The money figures a sale keeps, in cents: net is the total less VAT; cash is what cash lines
// paid (change excluded), rounding what that cash paid beyond its exact share of the total; the
// main method is the one of the largest payment (the first of equals).
struct SaleFigures {
  int64_t subtotal = 0, discount = 0, tax = 0, total = 0, net = 0, change = 0, cash = 0, rounding = 0;
  std::string main_method;
};
SaleFigures FiguresOf(const Totals& totals, const std::vector<Payment>& payments, double rounding);

// When an offline sale was made, as the interface sends it: "YYYY-MM-DDTHH:mm:ss.sssZ" (UTC).
std::optional<Clock::time_point> ParseSoldAt(std::string_view text);
// A sale cannot have been made before 2000, nor more than ten minutes ahead of this server's clock
// (a till whose clock runs a little fast is still believed).
inline constexpr std::chrono::minutes kSoldAtLeeway{10};
bool SoldAtBelievable(Clock::time_point sold_at, Clock::time_point now);

// The unit price a line is charged: the catalog's at a checkout; for a sale made offline, the
// price the till charged then (when it sent one), since the catalog may have changed since.
int64_t ChargedUnitPrice(std::optional<int64_t> charged_cents, int64_t catalog_cents, bool made_offline);

// Returns. Quantities are thousandths throughout, so 1 sold, 0.9 returned leaves exactly 0.1.
int64_t StillReturnable(int64_t sold_milli, int64_t returned_milli);
// What a sale line still counts for in the per-day figures the reports read, once `kept_milli` of
// its units were not returned: the units, the line's share of its sale's revenue (the line total
// over the sale's subtotal × the sale's net) for those units in thousandths of a cent, and their
// cost. A return changes the figures by the difference of two of these, so the day's figures are
// always the sum over its lines as they stand.
struct SoldLineFigures {
  int64_t quantity_milli = 0, line_total_cents = 0, unit_cost_cents = 0, sale_net_cents = 0, sale_subtotal_cents = 0;
};
struct LineCount {
  int64_t units_milli = 0, revenue_millicents = 0, cost_cents = 0;
  LineCount operator-(const LineCount& other) const {
    return {units_milli - other.units_milli, revenue_millicents - other.revenue_millicents,
            cost_cents - other.cost_cents};
  }
};
LineCount CountOfLine(const SoldLineFigures& line, int64_t kept_milli);
// A sale whose every unit came back is "returned"; one with some units back "partially_returned".
std::string StatusAfterReturn(bool empties_sale);

// What the sale has taken and already given back, in cents. `refunded` is the exact share of the
// total given back; `refunded_cash` the cash that left the drawer for it, `refunded_rounding` what
// that cash differed from its exact share once rounded to ten pesos.
struct SaleMoney {
  int64_t subtotal = 0, total = 0, net = 0, cash = 0, refunded = 0, refunded_cash = 0, rounding = 0,
          refunded_rounding = 0;
};
struct ReturnedLine {
  int64_t back_milli = 0;
  int64_t unit_price_cents = 0;
  int64_t unit_cost_cents = 0;
};
struct Refund {
  int64_t amount = 0;    // the exact share of the total given back
  int64_t cash = 0;      // out of the drawer, rounded to ten pesos when cash is rounded
  int64_t rounding = 0;  // what that cash differs from its exact share
  int64_t net = 0;       // of the amount, without VAT (the dashboard's revenue)
  int64_t cost = 0;      // cost of the goods that came back
  // What the customer gets back, in cash and otherwise.
  int64_t paid() const { return amount + rounding; }
};
// The returned units' share of what the customer paid (quantity × unit price × total ÷ subtotal,
// rounded half up to cents); the return that empties the sale gives back exactly what is left, so
// all refunds add up to the total. Cash goes back first, up to the cash the sale's total asked of
// it; that part is rounded to ten pesos as the sale's cash was (with `cash_rounding`), and the
// return that empties the sale gives back exactly the cash still kept, so the drawer ends even.
Refund RefundOf(const SaleMoney& sale, const std::vector<ReturnedLine>& lines, bool empties_sale, bool cash_rounding);
// The part of a refund not given in cash, spread over the sale's other payments in their order,
// each up to what it paid less what earlier refunds took from it (`before`, all methods together);
// what no payment has room for goes to the last one.
struct MethodAmount {
  std::string method;
  int64_t cents = 0;
  bool operator==(const MethodAmount&) const = default;
};
std::vector<MethodAmount> SpreadOverPayments(const std::vector<MethodAmount>& other_payments, int64_t before,
                                             int64_t now);

// The note a person writes when setting aside a queued sale the server refused: one line with at
// least three characters that show. Answers why it cannot be kept, or nothing.
std::optional<std::string> DiscardNoteProblem(std::string_view trimmed_note);
// The queued sale kept with the note is what the till stored, up to 64 KiB once serialized.
inline constexpr size_t kMaxDiscardedRecordBytes = 64 * 1024;

// The dashboard's change of revenue against the previous period, in percent with one decimal;
// nothing when the previous period sold nothing.
std::optional<double> ChangePercent(int64_t revenue_cents, int64_t previous_cents);

// What the dashboard adds up over sales that were not cancelled: net revenue and cost of goods,
// each less what returns took back, and how many sales.
struct PeriodFigures {
  int64_t revenue = 0, cost = 0, sale_count = 0;
};
// The figures of the days from `from` to `to`, both included, out of figures per day keyed by
// ISO date (text order is calendar order).
PeriodFigures SumDays(const std::map<std::string, PeriodFigures>& days, const std::string& from, const std::string& to);

}  // namespace tendalia::sales
