/*
 * Runs workspace procedures in-process against a migrated SQLite file that each test gets fresh.
 * The fixture builds its services bottom-up, then registers the procedures that Call looks up by
 * name. Arguments still pass through Validate, but the caller's identity is simply the account id
 * handed in.
 */
#include "workspace/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "auth/accounts.h"
#include "auth/jwt.h"
#include "core/error.h"
#include "mail/outbox.h"
#include "store/migrate.h"

namespace tendalia::workspace {
namespace {

// Procedures called directly, for refusals that no signed-in client can reach through the wire.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart; clearing the directory first drops leftovers
    // from a run that never reached TearDown.
    dir_ = std::filesystem::temp_directory_path() / ("tendalia-workspace-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    db_ = store::Database::Open("sqlite:" + (dir_ / "t.db").string());
    store::Migrate(*db_);
    mailer_ = mail::OpenMailer("outbox:" + (dir_ / "mail").string(), "");
    outbox_ = std::make_unique<mail::Outbox>(*db_, *mailer_, std::string(48, 'k'));
    services_ = std::make_unique<Services>(Services{config_, *db_, signer_, *outbox_, auth::Authenticate});
    Register(procedures_, tables_, functions_);
  }
  void TearDown() override {
    // The outbox goes before the directory, since it was built on the database and mailer whose
    // files live there.
    outbox_.reset();
    std::filesystem::remove_all(dir_);
  }

  rpc::Reply Call(const std::string& account_id, const std::string& name, const nlohmann::json& args) {
    Context ctx{*services_, Caller{account_id, "session", ""}, "", ""};
    // The name must be registered: the result is dereferenced unchecked.
    const auto* procedure = procedures_.Find(name);
    return procedure->run(ctx, rpc::Registry::Validate(*procedure, args));
  }

  std::string NewAccount(const std::string& email, bool confirmed) {
    return db_->Write([&](store::Tx& tx) {
      return auth::CreateAccount(tx, email, "Persona", std::string("contraseña-1"), confirmed).id;
    });
  }

  std::filesystem::path dir_;
  Config config_;
  std::unique_ptr<store::Database> db_;
  auth::TokenSigner signer_{std::string(48, 'k')};
  std::unique_ptr<mail::Mailer> mailer_;
  std::unique_ptr<mail::Outbox> outbox_;
  std::unique_ptr<Services> services_;
  rpc::Registry procedures_;
  rest::Registry tables_;
  functions::Registry functions_;
};

TEST_F(WorkspaceTest, AnUnconfirmedAccountCannotCreateABusiness) {
  const auto id = NewAccount("sin-confirmar@tienda.cl", false);
  const nlohmann::json args = {
      {"business_trade_name", "Kiosko"}, {"business_legal_name", "Kiosko SpA"}, {"business_rut", "12.345.678-5"}};
  try {
    Call(id, "create_business_with_admin", args);
    // Returns from the test at once, so the confirmed case below runs only after a refusal.
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind, ErrorKind::kRefusal);
    // A result of 0 means the message starts with the code; text may follow it.
    EXPECT_EQ(std::string(e.what()).rfind("EMAIL_NOT_CONFIRMED", 0), 0u) << e.what();
  }
  // Same arguments, confirmed account: success here pins the refusal on confirmation, not on the
  // business data.
  const auto created = Call(NewAccount("ok@tienda.cl", true), "create_business_with_admin", args);
  EXPECT_EQ(created.body["trade_name"], "Kiosko");
}

}  // namespace
}  // namespace tendalia::workspace
