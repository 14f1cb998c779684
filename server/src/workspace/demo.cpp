#include "workspace/demo.h"

#include "auth/accounts.h"
#include "auth/password.h"
#include "workspace/workspace.h"

namespace tendalia::workspace {

namespace {
constexpr const char* kDemoEmail = "admin@tendalia.demo";
}

std::optional<DemoAccount> CreateDemo(store::Connection& conn) {
  store::Transaction tx(conn, store::Transaction::Mode::kWrite);
  if (auth::FindAccountByEmail(conn, kDemoEmail)) return std::nullopt;
  DemoAccount demo{kDemoEmail, auth::GeneratePassword()};
  const auto account = auth::CreateAccount(conn, demo.email, "Administración Demo", demo.password, true);
  const auto business = CreateBusiness(conn, account.id, {"Tendalia Demo", "Tendalia Demo SpA", "76.543.210-3"});
  AddBranch(conn, business, "Sucursal Centro");
  tx.commit();
  return demo;
}

}  // namespace tendalia::workspace
