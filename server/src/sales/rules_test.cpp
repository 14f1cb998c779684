#include "sales/rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tendalia::sales {
namespace {

nlohmann::json Vectors(const std::string& name = "sale.json") {
  std::ifstream in(std::string(TENDALIA_SOURCE_DIR) + "/testdata/vectors/" + name);
  return nlohmann::json::parse(in);
}

std::string Word(CheckoutFault fault) {
  switch (fault) {
    case CheckoutFault::kNone:
      return "";
    case CheckoutFault::kDiscount:
      return "discount";
    case CheckoutFault::kUnassigned:
      return "unassigned";
    case CheckoutFault::kAmounts:
      return "amounts";
  }
  return "?";
}

Clock::time_point At(const std::string& iso) {
  const auto parsed = ParseSoldAt(iso);
  if (!parsed) throw std::invalid_argument(iso);
  return *parsed;
}

double Subtotal(const nlohmann::json& lines) {
  double sum = 0;
  for (const auto& l : lines) sum += l["unit_price"].get<double>() * l["quantity"].get<double>();
  return sum;
}

// The interface runs the same file: both sides must agree to the last bit.
TEST(SaleArithmetic, AgreesWithSharedVectors) {
  const auto v = Vectors();
  ASSERT_FALSE(v["totals"].empty());
  for (const auto& c : v["round_to_cents"]) {
    EXPECT_EQ(RoundToCents(c["value"].get<double>()), c["expected"].get<double>()) << c["value"];
  }
  for (const auto& c : v["totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto t = ComputeSaleTotals(Subtotal(c["lines"]), c["discount"].get<double>(), c["vat_rate"].get<double>(),
                                     c["prices_include_vat"].get<bool>());
    EXPECT_EQ(t.subtotal, c["expected"]["subtotal"].get<double>());
    EXPECT_EQ(t.discount, c["expected"]["discount"].get<double>());
    EXPECT_EQ(t.tax, c["expected"]["tax"].get<double>());
    EXPECT_EQ(t.total, c["expected"]["total"].get<double>());
  }
  for (const auto& c : v["payments"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const double subtotal = Subtotal(c["lines"]);
    const auto t = ComputeSaleTotals(subtotal, c["discount"].get<double>(), c["vat_rate"].get<double>(),
                                     c["prices_include_vat"].get<bool>());
    std::vector<Payment> payments;
    for (const auto& p : c["payments"]) payments.push_back({p["method"], p["amount"], p["tendered"]});
    EXPECT_EQ(AssignedSum(payments), c["expected"]["assigned"].get<double>());
    EXPECT_EQ(ChangeOf(payments), c["expected"]["change"].get<double>());
    const auto& refusal = c["expected"]["refusal"];
    EXPECT_EQ(Word(FirstFailedCheck(subtotal, c["discount"].get<double>(), t, payments, 0)),
              refusal.is_null() ? "" : refusal.get<std::string>());
  }
}

// Cash to the nearest ten pesos: the interface runs the same file.
TEST(SaleArithmetic, CashRoundingAgreesWithSharedVectors) {
  const auto v = Vectors("cash_rounding.json");
  ASSERT_FALSE(v["sales"].empty());
  for (const auto& c : v["round_cash"]) {
    EXPECT_EQ(RoundCash(c["value"].get<double>()), c["expected"].get<double>()) << c["value"];
    const auto cents = std::llround(c["value"].get<double>() * 100);
    EXPECT_EQ(RoundCashCents(cents), std::llround(c["expected"].get<double>() * 100)) << c["value"];
  }
  for (const auto& c : v["sales"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const double subtotal = Subtotal(c["lines"]);
    const auto t = ComputeSaleTotals(subtotal, c["discount"].get<double>(), c["vat_rate"].get<double>(),
                                     c["prices_include_vat"].get<bool>());
    std::vector<Payment> payments;
    for (const auto& p : c["payments"]) payments.push_back({p["method"], p["amount"], p["tendered"]});
    const double rounding = CashRounding(t.total, payments, c["cash_rounding"].get<bool>());
    const auto& e = c["expected"];
    EXPECT_EQ(t.total, e["total"].get<double>());
    EXPECT_EQ(rounding, e["rounding"].get<double>());
    EXPECT_EQ(AssignedSum(payments), e["assigned"].get<double>());
    EXPECT_EQ(ChangeOf(payments), e["change"].get<double>());
    EXPECT_EQ(Word(FirstFailedCheck(subtotal, c["discount"].get<double>(), t, payments, rounding)),
              e["refusal"].is_null() ? "" : e["refusal"].get<std::string>());
    EXPECT_EQ(FiguresOf(t, payments, rounding).rounding, std::llround(e["rounding"].get<double>() * 100));
  }
}

// When an offline till says a sale was made: the text shape, then whether it is believable.
TEST(SaleRules, SoldAtIsReadStrictlyAndBelievedWithinBounds) {
  const auto now = At("2026-12-15T20:00:00.000Z");
  struct Case {
    std::string text;
    bool parses, believable;
  };
  const std::vector<Case> cases = {
      {"2026-12-15T19:59:59.123Z", true, true},
      {"2026-12-15T20:10:00.000Z", true, true},   // a till ten minutes fast is still believed
      {"2026-12-15T20:10:00.001Z", true, false},  // past the leeway
      {"2000-01-01T00:00:00.000Z", true, true},
      {"1999-12-31T23:59:59.999Z", true, false},
      {"2026-12-15T19:00:00Z", true, true},  // without a fraction
      {"2026-12-15T19:00:00.000+03:00", false, false},
      {"2026-12-15 19:00:00.000Z", false, false},
      {"2026-02-30T19:00:00.000Z", false, false},  // no such day
      {"2026-12-15T19:00:00.000Zjunk", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseSoldAt(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.text;
    if (parsed) {
      EXPECT_EQ(SoldAtBelievable(*parsed, now), c.believable) << c.text;
    }
  }
  EXPECT_EQ(ToIso(At("2026-12-15T19:59:59.123Z")), "2026-12-15T19:59:59.123Z");
}

// Returns in thousandths: what is left to give back, and the money each return refunds.
TEST(SaleRules, RefundsAddUpToWhatTheCustomerPaid) {
  EXPECT_EQ(StillReturnable(1000, 900), 100);  // 1 sold, 0.9 back: exactly 0.1 left
  EXPECT_EQ(StillReturnable(1000, 1000), 0);
  EXPECT_EQ(StatusAfterReturn(true), "returned");
  EXPECT_EQ(StatusAfterReturn(false), "partially_returned");

  // One unit at $1.990, paid $1.000 in cash and the rest by card, with a $190 discount.
  SaleMoney sale{.subtotal = 199000, .total = 180000, .net = 151261, .cash = 100000};
  const auto first = RefundOf(sale, {{900, 199000, 100000}}, false, true);
  EXPECT_EQ(first.amount, 162000);  // 0.9 × 1990 × 1800 / 1990
  EXPECT_EQ(first.cash, 100000);    // cash back no more than the cash taken
  EXPECT_EQ(first.cost, 90000);
  sale.refunded += first.amount;
  sale.refunded_cash += first.cash;
  const auto last = RefundOf(sale, {{100, 199000, 100000}}, true, true);
  EXPECT_EQ(last.amount, 18000);  // what is left, not a rounded share
  EXPECT_EQ(last.cash, 0);
  EXPECT_EQ(first.amount + last.amount, sale.total);
}

// Cash given back is rounded as the sale's cash was, and a sale's refunds give back exactly the
// cash it kept, in whichever order its units come back.
TEST(SaleRules, CashRefundsAreRoundedAndEndEven) {
  // $1.000 and $995 paid $1.990 in cash (rounding −$5).
  const SaleMoney sale{.subtotal = 199500, .total = 199500, .net = 167647, .cash = 199000, .rounding = -500};
  const ReturnedLine big{1000, 100000, 0}, small{1000, 99500, 0};
  for (const auto& [first_line, second_line] : {std::pair{big, small}, std::pair{small, big}}) {
    SaleMoney s = sale;
    const auto first = RefundOf(s, {first_line}, false, true);
    EXPECT_EQ(first.cash % 1000, 0);
    EXPECT_EQ(first.paid(), first.cash);  // all of it in cash
    s.refunded += first.amount;
    s.refunded_cash += first.cash;
    s.refunded_rounding += first.rounding;
    const auto last = RefundOf(s, {second_line}, true, true);
    EXPECT_EQ(first.cash + last.cash, 199000);
    EXPECT_EQ(first.amount + last.amount, 199500);
    EXPECT_EQ(first.rounding + last.rounding, -500);
  }
  // $995 back on its own: $990 in cash, rounding −$5; rounding off, the exact $995.
  EXPECT_EQ(RefundOf(sale, {small}, false, true).cash, 99000);
  EXPECT_EQ(RefundOf(sale, {small}, false, true).rounding, -500);
  EXPECT_EQ(RefundOf(sale, {small}, false, false).cash, 99500);
  // A cancellation (nothing left but the whole sale) gives back the cash the drawer took.
  const auto whole = RefundOf(sale, {}, true, true);
  EXPECT_EQ(whole.cash, 199000);
  EXPECT_EQ(whole.paid(), 199000);
  // Card $1.000 and cash $990 for $1.995: cash goes back first, the card the rest.
  const SaleMoney split{.subtotal = 199500, .total = 199500, .net = 167647, .cash = 99000, .rounding = -500};
  const auto back = RefundOf(split, {big, small}, true, true);
  EXPECT_EQ(back.cash, 99000);
  EXPECT_EQ(back.paid() - back.cash, 100000);
}

// The part of a refund not given in cash goes to the sale's other payments in order, each up to
// what is still left of it.
TEST(SaleRules, NonCashRefundsSpreadOverThePaymentsInOrder) {
  const std::vector<MethodAmount> paid = {{"debit_card", 3000}, {"transfer", 2000}, {"debit_card", 1000}};
  using V = std::vector<MethodAmount>;
  EXPECT_EQ(SpreadOverPayments(paid, 0, 2500), (V{{"debit_card", 2500}}));
  EXPECT_EQ(SpreadOverPayments(paid, 2500, 1000), (V{{"debit_card", 500}, {"transfer", 500}}));
  EXPECT_EQ(SpreadOverPayments(paid, 4000, 2000), (V{{"transfer", 1000}, {"debit_card", 1000}}));
  EXPECT_EQ(SpreadOverPayments(paid, 6000, 5), (V{{"debit_card", 5}}));  // past them all: the last
  EXPECT_EQ(SpreadOverPayments(paid, 0, 0), V{});
  EXPECT_EQ(SpreadOverPayments({}, 0, 3), (V{{"cash", 3}}));
}

// The dashboard's periods out of one read per day: both ends belong to the period, days outside
// it (before, after, or between the keys) add nothing.
TEST(SaleRules, PeriodsAddUpTheirOwnDays) {
  const std::map<std::string, PeriodFigures> days = {
      {"2025-12-31", {100, 60, 1}},
      {"2026-01-01", {1000, 600, 2}},
      {"2026-01-15", {20000, 12000, 5}},
      {"2026-02-01", {300000, 180000, 7}},
  };
  struct Case {
    const char* from;
    const char* to;
    PeriodFigures sum;
  };
  const Case cases[] = {
      {"2026-01-01", "2026-01-31", {21000, 12600, 7}},     // first day in, later month out
      {"2025-12-31", "2025-12-31", {100, 60, 1}},          // one day
      {"2026-01-02", "2026-01-14", {0, 0, 0}},             // between days that sold
      {"2026-01-15", "2026-02-01", {320000, 192000, 12}},  // last day in
      {"2020-01-01", "2030-12-31", {321100, 192660, 15}},  // everything
      {"2026-03-01", "2026-03-31", {0, 0, 0}},             // after the last day
      {"2026-01-31", "2026-01-01", {0, 0, 0}},             // an empty range
  };
  for (const auto& c : cases) {
    const auto sum = SumDays(days, c.from, c.to);
    EXPECT_EQ(sum.revenue, c.sum.revenue) << c.from << " " << c.to;
    EXPECT_EQ(sum.cost, c.sum.cost) << c.from << " " << c.to;
    EXPECT_EQ(sum.sale_count, c.sum.sale_count) << c.from << " " << c.to;
  }
  EXPECT_EQ(SumDays({}, "2026-01-01", "2026-12-31").sale_count, 0);
}

TEST(SaleRules, PricesAndDiscountsByWhoAndWhen) {
  EXPECT_EQ(ChargedUnitPrice(150000, 199000, true), 150000);  // the till's price of the day
  EXPECT_EQ(ChargedUnitPrice(std::nullopt, 199000, true), 199000);
  EXPECT_EQ(ChargedUnitPrice(150000, 199000, false), 199000);  // a checkout never trusts a sent price
  const Totals ten_percent{.subtotal = 1990, .discount = 199, .tax = 0, .total = 1791};
  const Totals more{.subtotal = 1990, .discount = 199.01, .tax = 0, .total = 1790.99};
  EXPECT_TRUE(DiscountAllowed("cashier", ten_percent));
  EXPECT_FALSE(DiscountAllowed("cashier", more));
  EXPECT_TRUE(DiscountAllowed("admin", more));
}

TEST(SaleRules, DiscardNotesAreOneLineThatShows) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Producto ya no existe", true},
      {"abc", true},
      {"ab", false},
      {"a b", false},
      {"uno\ndos", false},
      {"\xe2\x80\x8b\xe2\x80\x8b"
       "ab",
       false},
      {"ñño", true},
  };
  for (const auto& [note, accepted] : cases) EXPECT_EQ(!DiscardNoteProblem(note).has_value(), accepted) << note;
}

// A line's revenue is its share of the sale's net for the units that stayed sold; a return takes
// away the difference, so what is left is what the kept units count for.
TEST(SaleRules, LinesCountTheirShareOfTheSaleForTheUnitsKept) {
  // 3 at $1,190 in a sale of $3,570 whose net is $3,000; then one comes back.
  const SoldLineFigures plain{3000, 357000, 70000, 300000, 357000};
  const auto sold = CountOfLine(plain, 3000);
  EXPECT_EQ(sold.revenue_millicents, 300000'000);
  EXPECT_EQ(sold.cost_cents, 210000);
  const auto after_return = sold - (CountOfLine(plain, 3000) - CountOfLine(plain, 2000));
  EXPECT_EQ(after_return.units_milli, 2000);
  EXPECT_EQ(after_return.revenue_millicents, 200000'000);
  EXPECT_EQ(after_return.cost_cents, 140000);
  // 2 of a $2,975 sale discounted to a net of $2,415.97: a share in fractions of a cent.
  const auto discounted = CountOfLine({2000, 238000, 70000, 241597, 297500}, 2000);
  EXPECT_EQ(discounted.revenue_millicents, 193277'600);
  // Everything returned, or a sale of nothing: no revenue, no cost.
  EXPECT_EQ(CountOfLine(plain, 0).revenue_millicents, 0);
  EXPECT_EQ(CountOfLine(plain, 0).cost_cents, 0);
  EXPECT_EQ(CountOfLine({1000, 0, 500, 0, 0}, 1000).revenue_millicents, 0);
  // Fractions of units cost to the nearest cent: 0.333 of $1.00.
  EXPECT_EQ(CountOfLine({1000, 100, 100, 100, 100}, 333).cost_cents, 33);
}

}  // namespace
}  // namespace tendalia::sales
