/*
 * Checks the catalogue rules with tables of inputs and expected results, without a database. Most
 * loops attach the input to the failure message, so a broken row can be told from its neighbours.
 */
#include "catalog/rules.h"

#include <gtest/gtest.h>

namespace tendalia::catalog {
namespace {

// Margins as the products list shows them, one decimal, half away from zero.
TEST(CatalogRules, Margins) {
  struct Case {
    int64_t purchase, sale, tenths;
  };
  const Case cases[] = {
      {70000, 100000, 300},    // 30.0 %
      {100000, 100000, 0},     // sold at cost
      {150000, 100000, -500},  // sold at a loss
      {0, 0, 0},               // given away
      {0, 99000, 1000},        // free to buy
      {200000, 300000, 333},   // 33.33… -> 33.3
      {100000, 300000, 667},   // 66.66… -> 66.7
      {99950, 100000, 1},      // 0.05 rounds away from zero
      {100050, 100000, -1},    // -0.05 too
  };
  for (const auto& c : cases) EXPECT_EQ(MarginTenths(c.purchase, c.sale), c.tenths) << c.purchase << "/" << c.sale;
}

TEST(CatalogRules, PricesAreWholePesosAndQuantitiesHaveThreeDecimals) {
  // An empty optional marks a refused value. The pairs sit on both sides of each limit: 0 is
  // accepted and -1 refused, 990 accepted and 990.5 refused.
  const std::pair<double, std::optional<int64_t>> prices[] = {{0, 0},      {990, 99000}, {1000000, 100000000},
                                                              {990.5, {}}, {0.01, {}},   {-1, {}}};
  for (const auto& [pesos, cents] : prices) EXPECT_EQ(WholePesosCents(pesos), cents) << pesos;
  const std::pair<double, std::optional<int64_t>> quantities[] = {
      {0, 0}, {2.5, 2500}, {0.001, 1}, {0.0001, {}}, {-0.001, {}}};
  for (const auto& [units, milli] : quantities) EXPECT_EQ(NonNegativeThousandths(units), milli) << units;
}

// Fills only the fields ProductProblem reads; the rest keep their defaults.
ProductInput Product(std::string code, std::string name, std::string unit) {
  ProductInput p;
  p.internal_code = std::move(code);
  p.name = std::move(name);
  p.unit_code = std::move(unit);
  return p;
}

TEST(CatalogRules, Products) {
  EXPECT_FALSE(ProductProblem(Product("P-1", "Pan", "kg")));
  // Each row spoils one thing in the accepted product above, so a refusal can only come from the
  // rule named. The invisible name has two characters but a single visible one.
  const std::pair<const char*, ProductInput> refused[] = {
      {"one-letter name", Product("P-1", "P", "kg")},
      {"invisible name", Product("P-1", "\xe2\x80\x8bP", "kg")},
      {"no code", Product("", "Pan", "kg")},
      {"unknown unit", Product("P-1", "Pan", "docena")},
      {"unit in capitals", Product("P-1", "Pan", "KG")},
  };
  for (const auto& [why, product] : refused) {
    const auto problem = ProductProblem(product);
    // An accepted product yields an empty code here, so the row fails with its label instead of
    // dereferencing an empty optional.
    EXPECT_EQ(problem ? problem->code : "", "INVALID_INPUT") << why;
  }
  for (const char* unit : {"unidad", "kg", "l", "caja", "paquete"}) EXPECT_TRUE(IsUnit(unit)) << unit;
  EXPECT_TRUE(IsCategoryName("Lácteos"));
  EXPECT_TRUE(IsCategoryName("Té"));
  EXPECT_FALSE(IsCategoryName("T"));
  EXPECT_FALSE(IsCategoryName(""));
}

}  // namespace
}  // namespace tendalia::catalog
