#pragma once
#include <optional>
#include <string>

#include "store/database.h"

namespace tendalia::workspace {

struct DemoAccount {
  std::string email;
  std::string password;  // generated; the caller shows it once
};

// Creates the demo business "Tendalia Demo" with two active branches and an administrator with a
// generated password. Nothing when the demo already exists.
std::optional<DemoAccount> CreateDemo(store::Connection& conn);

}  // namespace tendalia::workspace
