// Sending a pending member's invitation again, through the procedure as the users screen calls it,
// on both engines.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "access/memberships.h"
#include "app_testing.h"
#include "auth/accounts.h"
#include "core/error.h"

namespace tendalia::workspace {
namespace {

using nlohmann::json;

class Invitations : public testing::AppTest {
 protected:
  // The token of the newest invitation link mailed to `to`, waiting for the sender thread a while.
  std::string MailedToken(const std::string& to, size_t skip_earlier) {
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> tokens;
      std::vector<std::filesystem::path> files;
      if (std::filesystem::exists(dir_ / "mail")) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mail")) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::smatch found;
        const std::string body = text.str();
        if (body.find("To: " + to) == std::string::npos) continue;
        if (std::regex_search(body, found, std::regex("/auth/v1/verify\\?\\S*\\btoken=([A-Za-z0-9_-]+)")))
          tokens.push_back(found[1]);
      }
      if (tokens.size() > skip_earlier) return tokens.back();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no invitation reached " << to;
    return {};
  }
  json Resend(const Caller& as, const std::string& membership) {
    return app_
        ->Invoke(as, "resend_invitation", {{"target_business_id", business_}, {"target_membership_id", membership}})
        .body;
  }
};

// The first link expired unused: the one sent again lets the person in and activates the membership.
TEST_P(Invitations, SentAgainAfterTheFirstExpired) {
  if (!Ready()) return;
  std::string membership, account_id;
  app_->db().Write([&](store::Tx& tx) {
    const auto account = auth::CreateAccount(tx, "nueva@tienda.cl", "Nueva Caja", std::nullopt, false);
    account_id = account.id;
    access::AddMembership(tx, account.id, business_, "cashier", "invited");
    membership = access::MembershipOf(tx, account.id, business_)->membership_id;
    auth::IssueLink(app_->services(), tx, account.id, auth::LinkKind::kInvite, "http://127.0.0.1:54321/");
    tx.query("UPDATE one_time_tokens SET expires_at = $1 WHERE account_id = $2", {int64_t{1}, account.id});
  });

  // Nobody else may send it, and the answer names who gets it.
  Caller stranger;
  OtherBusiness("otra@tienda.cl", "Otra", &stranger);
  EXPECT_THROW(Resend(stranger, membership), Error);
  EXPECT_EQ(Resend(admin_, membership)["email"], "nueva@tienda.cl");

  const std::string token = MailedToken("nueva@tienda.cl", 0);
  const auto followed = auth::FollowLink(app_->services(), token, "invite", "");
  EXPECT_NE(followed.find("#access_token="), std::string::npos) << followed;
  const auto status =
      app_->db().Read([&](store::Tx& tx) { return access::MembershipOf(tx, account_id, business_)->status; });
  EXPECT_EQ(status, "active");

  // An accepted invitation is not sent again.
  try {
    Resend(admin_, membership);
    ADD_FAILURE() << "sent again to an active member";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "INVITATION_NOT_PENDING");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Invitations, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::workspace
