#pragma once
#include <optional>
#include <string>

#include "app.h"

namespace tendalia {

struct DemoAccount {
  std::string email;
  std::string password;  // generated; the caller shows it once
};

// Creates the demo shop "Tendalia Demo": two branches, an administrator with a generated password,
// categories and about thirty products with stock in both branches (some low, some out) and
// pictures drawn here. Nothing when the demo already exists.
std::optional<DemoAccount> CreateDemo(App& app);

}  // namespace tendalia
