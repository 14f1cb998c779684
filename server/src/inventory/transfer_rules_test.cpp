/*
 * Checks which transfer requests are refused and with what code, then the exact reason texts, once
 * without a note and once with one. No database is needed, since the functions under test work on
 * plain values.
 */
#include "inventory/transfer_rules.h"

#include <gtest/gtest.h>

namespace tendalia::inventory {
namespace {

TEST(TransferRules, RefusesTheSameBranchAndQuantitiesThatMoveNothing) {
  struct Case {
    TransferRequest request;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{"a", "b", 5000}, ""},
      {{"a", "b", 1}, ""},  // one thousandth
      {{"a", "a", 5000}, "SAME_BRANCH"},
      {{"a", "b", 0}, "INVALID_QUANTITY"},
      {{"a", "b", -5000}, "INVALID_QUANTITY"},         // a transfer back is the other way round
      {{"a", "b", std::nullopt}, "INVALID_QUANTITY"},  // 0.0005 typed
  };
  for (const auto& c : cases) {
    const auto problem = TransferProblem(c.request);
    // An accepted request compares as the empty string. In the failure message a missing quantity
    // is printed as -1, since an optional cannot be streamed directly.
    EXPECT_EQ(problem ? problem->code : "", c.refusal)
        << c.request.from_branch_id << "->" << c.request.to_branch_id << " " << c.request.quantity_milli.value_or(-1);
  }
}

TEST(TransferRules, EachSideNamesTheOtherBranchAndKeepsTheNote) {
  EXPECT_EQ(TransferOutReason("Bodega", ""), "Traspaso a Bodega");
  EXPECT_EQ(TransferInReason("Casa matriz", "Reposición lunes"), "Traspaso desde Casa matriz · Reposición lunes");
}

}  // namespace
}  // namespace tendalia::inventory
