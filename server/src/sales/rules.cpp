/*
 * Works out the money side of a sale: cart totals, cash rounding, payment checks, refunds and the
 * figures reports add up. Checkout runs in pesos held as doubles: the result of CartSum feeds
 * ComputeSaleTotals, whose total feeds CashRounding, and those results go to FirstFailedCheck and
 * then FiguresOf, which turns them into integer cents. Refunds start from those integers, so
 * RefundOf can subtract earlier refunds without drift. Nothing here keeps state between calls, so
 * a caller must pass in what was already refunded or returned.
 */
#include "sales/rules.h"

#include <date/date.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/amounts.h"
#include "core/error.h"
#include "core/text.h"

namespace tendalia::sales {

double RoundToCents(double value) {
  // The epsilon lifts values whose binary form falls just short of a half: 1.005 becomes 1.01
  // instead of 1.
  const double scaled = (value + std::numeric_limits<double>::epsilon()) * 100;
  // Nearest integer with halves going up, as the interface's Math.round does; floor(x + 0.5) would
  // differ for values just under a half.
  double rounded = std::floor(scaled);
  if (scaled - rounded >= 0.5) rounded += 1;
  return rounded / 100;
}

int64_t Cents(double pesos) {
  // Every amount reaching here was bounded on input; the check keeps the conversion defined even so.
  if (!(std::fabs(pesos) <= 1e15)) throw Refusal("AMOUNT_TOO_LARGE", "un monto es demasiado grande.");
  // RoundToCents returns a fraction that binary may store slightly low, so llround, not a
  // truncating cast, recovers the whole cent.
  return std::llround(RoundToCents(pesos) * 100);
}

// Stays unrounded so that ComputeSaleTotals rounds once for the whole cart. LineTotalCents rounds
// each line, so its results can add up to a few cents more or less than the subtotal.
double CartSum(const std::vector<ChargedLine>& lines) {
  double sum = 0;
  for (const auto& line : lines) {
    sum += Pesos(line.unit_price_cents) * (static_cast<double>(line.quantity_milli) / 1000.0);
  }
  return sum;
}

int64_t LineTotalCents(const ChargedLine& line) {
  return Cents(Pesos(line.unit_price_cents) * (static_cast<double>(line.quantity_milli) / 1000.0));
}

Totals ComputeSaleTotals(double cart_sum, double discount, double vat_rate, bool prices_include_vat) {
  Totals t;
  t.subtotal = std::max(0.0, RoundToCents(cart_sum));
  t.discount = RoundToCents(discount);
  if (t.discount < 0) t.discount = 0;
  // With the discount held between 0 and the subtotal, the base for tax cannot go below zero.
  if (t.discount > t.subtotal) t.discount = t.subtotal;
  const double base = RoundToCents(t.subtotal - t.discount);
  if (prices_include_vat) {
    // Here the tax is already inside the price and is extracted from it: at a rate of 21, a base
    // of 121 holds 21 of tax and the total stays 121. In the other branch a base of 100 gains 21.
    t.tax = vat_rate > 0 ? RoundToCents(base - base / (1 + vat_rate / 100)) : 0;
    t.total = base;
  } else {
    t.tax = RoundToCents(base * (vat_rate / 100));
    t.total = RoundToCents(base + t.tax);
  }
  return t;
}

bool IsPaymentMethod(std::string_view method) {
  return method == "cash" || method == "debit_card" || method == "credit_card" || method == "transfer" ||
         method == "other";
}

double AssignedSum(const std::vector<Payment>& payments) {
  double sum = 0;
  for (const auto& p : payments) sum += p.amount;
  return sum;
}

double ChangeOf(const std::vector<Payment>& payments) {
  double change = 0;
  for (const auto& p : payments) {
    // Clamped per payment, so one short cash payment cannot reduce the change owed on another.
    if (p.method == "cash") change += std::max(0.0, p.tendered - p.amount);
  }
  return change;
}

double RoundCash(double pesos) {
  const double cents = RoundToCents(pesos);
  // Whole pesos with halves going up, the same steps as RoundToCents.
  double whole = std::floor(cents);
  if (cents - whole >= 0.5) whole += 1;
  const double ending = whole - std::floor(whole / 10) * 10;
  // Goes to a multiple of ten pesos, with a final 5 going down: 1235 gives 1230 and 1236 gives
  // 1240.
  return ending <= 5 ? whole - ending : whole - ending + 10;
}

int64_t RoundCashCents(int64_t cents) {
  // Integer division drops the fraction towards zero, so negatives need their own offset to send
  // halves up as RoundCash does: -50 gives 0 and -51 gives -1.
  const int64_t whole = (cents >= 0 ? cents + 50 : cents - 49) / 100;
  // The remainder takes the sign of the dividend in C++, so it is shifted into 0 to 9 before use.
  const int64_t ending = ((whole % 10) + 10) % 10;
  return (ending <= 5 ? whole - ending : whole - ending + 10) * 100;
}

double CashRounding(double total, const std::vector<Payment>& payments, bool cash_rounding) {
  if (!cash_rounding) return 0;
  double others = 0;
  bool cash = false;
  for (const auto& p : payments) {
    if (p.method == "cash") {
      cash = true;
    } else {
      others += p.amount;
    }
  }
  if (!cash) return 0;
  // Only the part left for cash is rounded. With a total of 1236.40 and 1000 on a card, 236.40 is
  // due, cash pays 240 and the result is 3.60; it is negative when rounding goes down.
  const double due = RoundToCents(total - others);
  if (!(due > 0)) return 0;
  return RoundToCents(RoundCash(due) - due);
}

CheckoutFault FirstFailedCheck(double cart_sum, double typed_discount, const Totals& totals,
                               const std::vector<Payment>& payments, double rounding) {
  // Compares the discount as typed, because the one in totals has already been capped and would
  // always pass.
  if (typed_discount > cart_sum) return CheckoutFault::kDiscount;
  // The cent of tolerance absorbs the error of adding doubles. Payments must cover the total after
  // cash rounding.
  if (std::fabs(AssignedSum(payments) - (totals.total + rounding)) > 0.01) return CheckoutFault::kUnassigned;
  for (const auto& p : payments) {
    if (!(p.amount > 0) || (p.method == "cash" && p.tendered < p.amount)) return CheckoutFault::kAmounts;
  }
  return CheckoutFault::kNone;
}

bool DiscountAllowed(std::string_view role, const Totals& totals) {
  return role == "admin" || totals.discount <= RoundToCents(totals.subtotal * kSellerDiscountShare);
}

SaleFigures FiguresOf(const Totals& totals, const std::vector<Payment>& payments, double rounding) {
  SaleFigures f;
  f.rounding = Cents(rounding);
  f.subtotal = Cents(totals.subtotal);
  f.discount = Cents(totals.discount);
  f.tax = Cents(totals.tax);
  f.total = Cents(totals.total);
  // Taken by subtraction, so net plus tax equals the total to the cent.
  f.net = f.total - f.tax;
  f.change = Cents(ChangeOf(payments));
  size_t main = 0;
  for (size_t i = 0; i < payments.size(); ++i) {
    // The strict comparison lets the earliest payment win a tie.
    if (payments[i].amount > payments[main].amount) main = i;
    if (payments[i].method == "cash") f.cash += Cents(payments[i].amount);
  }
  if (!payments.empty()) f.main_method = payments[main].method;
  return f;
}

std::optional<Clock::time_point> ParseSoldAt(std::string_view text) {
  // Fixed shape: a date, a time with optional fraction, and the UTC designator; nothing after it.
  if (text.size() < 20 || text.size() > 30 || text.back() != 'Z' || text[10] != 'T') return std::nullopt;
  std::istringstream in(std::string(text.substr(0, text.size() - 1)));
  date::sys_time<std::chrono::milliseconds> when;
  in >> date::parse("%FT%T", when);
  // Text left over after the time also fails the parse.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return std::chrono::time_point_cast<Clock::duration>(when);
}

bool SoldAtBelievable(Clock::time_point sold_at, Clock::time_point now) {
  constexpr auto kEarliest = date::sys_days{date::year{2000} / 1 / 1};
  return sold_at >= kEarliest && sold_at <= now + kSoldAtLeeway;
}

int64_t ChargedUnitPrice(std::optional<int64_t> charged_cents, int64_t catalog_cents, bool made_offline) {
  // A charged price counts only for a sale made offline; otherwise the catalog price wins.
  return made_offline && charged_cents ? *charged_cents : catalog_cents;
}

int64_t StillReturnable(int64_t sold_milli, int64_t returned_milli) {
  return std::max<int64_t>(0, sold_milli - returned_milli);
}

LineCount CountOfLine(const SoldLineFigures& line, int64_t kept_milli) {
  LineCount count{.units_milli = kept_milli};
  count.cost_cents = CheckedValueCents(kept_milli, line.unit_cost_cents).value_or(0);
  if (line.quantity_milli > 0 && line.sale_subtotal_cents > 0) {
    // Scales the line total by the share kept, then by net over subtotal, which spreads discount
    // and tax across lines. A 1000 cent line with half kept, net 900 and subtotal 1000, gives
    // 450000 millicents.
    count.revenue_millicents =
        std::llround(static_cast<double>(line.line_total_cents) * static_cast<double>(kept_milli) /
                     static_cast<double>(line.quantity_milli) * static_cast<double>(line.sale_net_cents) /
                     static_cast<double>(line.sale_subtotal_cents) * 1000.0);
  }
  return count;
}

std::string StatusAfterReturn(bool empties_sale) { return empties_sale ? "returned" : "partially_returned"; }

Refund RefundOf(const SaleMoney& sale, const std::vector<ReturnedLine>& lines, bool empties_sale, bool cash_rounding) {
  double share = 0;
  Refund refund;
  for (const auto& line : lines) {
    if (line.back_milli > 0 && sale.subtotal > 0) {
      share += static_cast<double>(line.back_milli) / 1000.0 * Pesos(line.unit_price_cents) * Pesos(sale.total) /
               Pesos(sale.subtotal);
    }
    refund.cost += ValueCents(line.back_milli, line.unit_cost_cents);
  }
  const int64_t remaining = sale.total - sale.refunded;
  // The return that empties the sale takes all that remains, so cents lost to rounding in earlier
  // partial refunds are not left behind.
  refund.amount = empties_sale ? remaining : std::min(Cents(share), remaining);
  // The cash still in the drawer for this sale, and the exact share of the total it stood for.
  const int64_t cash_kept = sale.cash - sale.refunded_cash;
  const int64_t cash_share =
      std::max<int64_t>(0, (sale.cash - sale.rounding) - (sale.refunded_cash - sale.refunded_rounding));
  const int64_t cash_due = std::min(refund.amount, cash_share);
  const int64_t cash = empties_sale ? cash_kept : cash_rounding ? RoundCashCents(cash_due) : cash_due;
  refund.cash = std::max<int64_t>(0, std::min(cash, cash_kept));
  // For a 1236 peso sale paid with 1240 in cash, a full return hands back 1240: 1236 is due and 4
  // is recorded as rounding.
  refund.rounding = refund.cash - cash_due;
  refund.net = sale.total > 0 ? std::llround(static_cast<double>(refund.amount) * static_cast<double>(sale.net) /
                                             static_cast<double>(sale.total))
                              : 0;
  return refund;
}

// Walks the payments in order, skipping what earlier refunds used up. With payments of 500 and
// 300, 400 refunded before and 200 now, the first gives 100 and the second 100.
std::vector<MethodAmount> SpreadOverPayments(const std::vector<MethodAmount>& other_payments, int64_t before,
                                             int64_t now) {
  std::vector<MethodAmount> spread;
  if (now <= 0) return spread;
  if (other_payments.empty()) return {{"cash", now}};
  const auto add = [&](const std::string& method, int64_t cents) {
    for (auto& s : spread) {
      if (s.method == method) {
        s.cents += cents;
        return;
      }
    }
    spread.push_back({method, cents});
  };
  int64_t taken_before = std::max<int64_t>(0, before), left = now;
  for (size_t i = 0; i < other_payments.size() && left > 0; ++i) {
    int64_t room = other_payments[i].cents;
    const int64_t used = std::min(room, taken_before);
    taken_before -= used;
    room -= used;
    // The last payment takes whatever is left, even beyond its own room, so the parts add up to
    // the amount asked for.
    const int64_t take = i + 1 == other_payments.size() ? left : std::min(std::max<int64_t>(0, room), left);
    if (take > 0) add(other_payments[i].method, take);
    left -= take;
  }
  return spread;
}

std::optional<std::string> DiscardNoteProblem(std::string_view trimmed_note) {
  if (trimmed_note.find_first_of("\r\n") != std::string_view::npos) return "la nota debe ser de una sola línea.";
  if (VisibleLength(trimmed_note) < 3) return "la nota necesita al menos 3 caracteres.";
  return std::nullopt;
}

std::optional<double> ChangePercent(int64_t revenue_cents, int64_t previous_cents) {
  // Growth from zero has no percentage, so the result is empty.
  if (previous_cents == 0) return std::nullopt;
  // Multiplying by 1000 and dividing by 10 after rounding keeps one decimal: 400 against 300 gives
  // 33.3.
  return std::round(static_cast<double>(revenue_cents - previous_cents) * 1000.0 /
                    static_cast<double>(previous_cents)) /
         10.0;
}

PeriodFigures SumDays(const std::map<std::string, PeriodFigures>& days, const std::string& from,
                      const std::string& to) {
  PeriodFigures sum;
  // Both ends are included and keys compare as text, so their text order must match date order.
  // Days without an entry add nothing.
  for (auto it = days.lower_bound(from); it != days.end() && it->first <= to; ++it) {
    sum.revenue += it->second.revenue;
    sum.cost += it->second.cost;
    sum.sale_count += it->second.sale_count;
  }
  return sum;
}

}  // namespace tendalia::sales
