#pragma once
#include "api/rpc.h"

namespace tendalia::payroll {

// Employees and their monthly settlements, through procedures only: salaries are read with
// payroll.read and written with payroll.manage, never through a table.
void Register(rpc::Registry& procedures);

}  // namespace tendalia::payroll
