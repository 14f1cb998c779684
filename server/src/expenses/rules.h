#pragma once
// The rules of an expense, over plain values.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/calendar.h"

namespace tendalia::expenses {

// An expense is paid in whole pesos, at least one: its amount in cents, or nothing. The amount
// bound is checked apart (CheckAmountBound), before this.
std::optional<int64_t> ExpenseCents(double pesos);

// What was paid, already trimmed: at least two characters that show.
bool IsDescription(std::string_view trimmed);

// An expense category's name as it is stored: trimmed, with at least two characters that show.
// Answers why it cannot be stored, in Spanish, or nothing.
std::optional<const char*> CategoryNameProblem(std::string_view name);

}  // namespace tendalia::expenses
