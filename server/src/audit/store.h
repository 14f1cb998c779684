#pragma once
// The audit log's rows read back, for the listing procedure.

#include <cstdint>
#include <string>
#include <vector>

#include "audit/rules.h"
#include "store/database.h"

namespace tendalia::audit {

struct ListFilter {
  std::string business_id{};
  std::string from{}, to{};                       // instants [from, to)
  std::string account_id{}, action{}, pattern{};  // '' for any
  int64_t before_seq = 0;                         // 0: from the newest
  int64_t limit = 50;
};
// Newest first.
std::vector<StoredEvent> ListEvents(store::Tx& tx, const ListFilter& filter);

}  // namespace tendalia::audit
