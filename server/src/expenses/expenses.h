#pragma once
#include <cstdint>
#include <string>

#include "api/rest.h"
#include "api/rpc.h"
#include "store/database.h"

namespace tendalia::expenses {

// Operating expenses (create_expense, list_expenses, get_expenses_summary) and the expense_categories
// table.
void Register(rpc::Registry& procedures, rest::Registry& tables);

// What a branch spent on operating expenses from `from_day` to `to_day` ("YYYY-MM-DD", both days
// included, compared with each expense's own calendar day), in cents; inside the caller's
// transaction. The dashboard and the business report take their expenses figure from here.
int64_t TotalForBranch(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                       const std::string& from_day, const std::string& to_day);

}  // namespace tendalia::expenses
