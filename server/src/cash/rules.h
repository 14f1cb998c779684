#pragma once
// The rules of a cash drawer over plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia::cash {

// What moved through the drawer while it was open, in cents.
struct DrawerFlows {
  int64_t opening = 0;
  int64_t income = 0;         // cash put in by hand
  int64_t expense = 0;        // cash taken out by hand
  int64_t sales_cash = 0;     // cash kept for the branch's sales made while open (change excluded)
  int64_t refunded_cash = 0;  // cash given back while open, for any sale of the branch, old ones too
};
// The cash that should be in the drawer.
int64_t ExpectedCash(const DrawerFlows& flows);

// Why a typed amount cannot be used (an amount with more than two decimals, negative, or zero
// where something must move), or nothing. `cents` is empty when the amount had too many decimals.
std::optional<std::string> AmountProblem(std::optional<int64_t> cents, bool must_move);

// A hand movement is money put in ("income") or taken out ("expense"), with a reason.
bool IsMovementType(std::string_view type);
inline constexpr size_t kMaxReasonBytes = 500;

}  // namespace tendalia::cash
