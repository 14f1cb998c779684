/*
 * Runs AdjustmentProblem over a table of adjustments and compares the code it returns with the
 * expected one. Each refused row breaks the rule of one code only, so the result does not hang on
 * the order of the checks: the "sale" row, for instance, has the negative sign of an exit and
 * fails by its kind alone.
 */
#include "inventory/rules.h"

#include <gtest/gtest.h>

namespace tendalia::inventory {
namespace {

TEST(InventoryRules, AdjustmentsFollowTheSignOfTheirKind) {
  struct Case {
    Adjustment adjustment;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{"manual_in", 1500, "Conteo", std::nullopt, false}, ""},
      {{"loss", -250, "Rotura", 990, true}, ""},
      {{"purchase", -1000, "Compra", std::nullopt, false}, "INVALID_QUANTITY"},  // entries add
      {{"damage", 1000, "Daño", std::nullopt, false}, "INVALID_QUANTITY"},       // exits take away
      {{"manual_in", 0, "Conteo", std::nullopt, false}, "INVALID_QUANTITY"},
      {{"manual_in", std::nullopt, "Conteo", std::nullopt, false}, "INVALID_QUANTITY"},  // 0.0001 typed
      {{"sale", -1000, "Venta", std::nullopt, false}, "INVALID_MOVEMENT_TYPE"},          // made only by sales
      {{"manual_in", 1000, " x ", std::nullopt, false}, "INVALID_REASON"},
      {{"manual_in", 1000, "\xe2\x80\x8b\xe2\x80\x8b", std::nullopt, false}, "INVALID_REASON"},
      {{"manual_in", 1000, "Conteo", std::nullopt, true}, "INVALID_INPUT"},  // a cost with 3 decimals
      {{"manual_in", 1000, "Conteo", -1, true}, "INVALID_INPUT"},
  };
  for (const auto& c : cases) {
    const auto problem = AdjustmentProblem(c.adjustment);
    // No problem becomes the empty string, so one assertion covers accepted and refused rows. Kind
    // and reason are printed to tell which row failed.
    EXPECT_EQ(problem ? problem->code : "", c.refusal) << c.adjustment.kind << " " << c.adjustment.reason;
  }
}

}  // namespace
}  // namespace tendalia::inventory
