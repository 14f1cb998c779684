#pragma once

#include <cstdint>
#include <optional>

#include "core/error.h"

namespace tendalia {

// Lists that grow with the years answer one page at a time, newest first; the next page starts
// after the last row the client holds (its sort key), never at an offset, so a page costs the same
// in the tenth year as on the first day and rows added meanwhile neither repeat nor go missing.
inline constexpr int64_t kPageDefault = 50;
inline constexpr int64_t kPageMax = 200;

// A size outside the bounds is refused rather than cut: a client that asked for 500 and got 200
// would take the short page for the end of the list.
inline int64_t PageSize(std::optional<int64_t> asked) {
  if (!asked) return kPageDefault;
  if (*asked < 1 || *asked > kPageMax) throw BadRequest("target_limit debe estar entre 1 y 200.");
  return *asked;
}

}  // namespace tendalia
