/*
 * Runs the rules about who may do what in a business against a migrated test database, once per
 * engine. The first test sets up two businesses and four accounts, checks rights and membership
 * queries in one read, then activates the invitation and checks again, so its steps depend on the
 * order they stand in. The second checks what CreateBusiness leaves behind when it succeeds and
 * when it refuses its input.
 */
#include <gtest/gtest.h>

#include "access/memberships.h"
#include "access/rights.h"
#include "auth/accounts.h"
#include "core/error.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::workspace {
namespace {

// A business's people as the rights see them, on both engines: who belongs where, with which
// role, and what an invitation allows before and after it is followed.
class PeopleTest : public store::testdb::MigratedDatabaseTest {
 protected:
  // Stores a real account and answers it as a caller. The second field stays empty because no
  // session is opened here.
  Caller Account(const std::string& email) {
    const auto account = db_->Write(
        [&](store::Tx& tx) { return auth::CreateAccount(tx, email, "Persona", std::string("clave-segura-1"), true); });
    return {account.id, "", account.email};
  }
};

TEST_P(PeopleTest, RightsFollowMembershipRoleAndState) {
  const Caller owner = Account("duena@tienda.cl");
  const Caller cashier = Account("caja@tienda.cl");
  const Caller invited = Account("nueva@tienda.cl");
  const Caller stranger = Account("otra@tienda.cl");
  std::string kiosk, bakery;
  // Both businesses are made through CreateBusiness, so owner and stranger become administrators
  // without an explicit AddMembership. Only the cashier and the invited person are added by hand.
  db_->Write([&](store::Tx& tx) {
    kiosk = CreateBusiness(tx, owner.account_id, {"Kiosko", "Kiosko SpA", "12.345.678-5"});
    bakery = CreateBusiness(tx, stranger.account_id, {"Panadería", "Panadería SpA", ""});
    access::AddMembership(tx, cashier.account_id, kiosk, "cashier", "active");
    access::AddMembership(tx, invited.account_id, kiosk, "viewer", "invited");
  });

  struct Case {
    const Caller* caller;
    const std::string* business;
    const char* code;
    bool allowed;
  };
  // An empty code asks only for an active membership: the cashier passes with it, while the
  // invited person does not.
  const Case cases[] = {
      {&owner, &kiosk, "settings.manage", true},
      {&owner, &bakery, "", false},  // another business
      {&cashier, &kiosk, "sales.create", true},
      {&cashier, &kiosk, "users.manage", false},
      {&cashier, &kiosk, "", true},
      {&invited, &kiosk, "", false},  // not followed yet
      {&stranger, &kiosk, "sales.read", false},
      {&stranger, &bakery, "users.manage", true},
  };
  db_->Read([&](store::Tx& tx) {
    for (const auto& c : cases) {
      // Stays true unless Require throws, and the refusal must be of the forbidden kind: another
      // error kind fails the test even where a refusal was expected.
      bool allowed = true;
      try {
        access::Require(tx, *c.caller, *c.business, c.code);
      } catch (const Error& e) {
        EXPECT_EQ(e.kind, ErrorKind::kForbidden);
        allowed = false;
      }
      EXPECT_EQ(allowed, c.allowed) << c.caller->email << " " << c.code;
    }
    EXPECT_EQ(access::BusinessesWith(tx, cashier, "sales.create"), std::vector<std::string>{kiosk});
    EXPECT_TRUE(access::BusinessesWith(tx, cashier, "settings.manage").empty());
    EXPECT_TRUE(access::BusinessesWith(tx, invited, "").empty());
    EXPECT_TRUE(access::ActiveMemberships(tx, Caller{}).empty());  // nobody
    // Members counts the pending invitation too: the administrator, the cashier and the invited
    // viewer make three.
    EXPECT_EQ(access::Members(tx, kiosk).size(), 3u);
    EXPECT_EQ(access::MembershipOf(tx, invited.account_id, kiosk).value().status, "invited");
    EXPECT_FALSE(access::MembershipOf(tx, stranger.account_id, kiosk));
  });

  db_->Write([&](store::Tx& tx) { access::ActivateInvitedMemberships(tx, invited.account_id); });
  EXPECT_EQ(db_->Read([&](store::Tx& tx) { return access::Require(tx, invited, kiosk, "reports.read"); }), "viewer");

  // One membership per person and business.
  EXPECT_THROW(
      db_->Write([&](store::Tx& tx) { access::AddMembership(tx, cashier.account_id, kiosk, "admin", "active"); }),
      store::UniqueViolation);
}

TEST_P(PeopleTest, ABusinessStartsWithItsMainBranchAndItsAdministrator) {
  const Caller owner = Account("duena@tienda.cl");
  const auto kiosk = db_->Write([&](store::Tx& tx) {
    return CreateBusiness(tx, owner.account_id, {"Kiosko", "Kiosko SpA", ""});
  });
  const auto members = db_->Read([&](store::Tx& tx) { return access::ActiveMemberships(tx, owner); });
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].business_id, kiosk);
  EXPECT_EQ(members[0].role, "admin");
  // Names the rules refuse never reach the table, whoever calls.
  EXPECT_THROW(db_->Write([&](store::Tx& tx) {
    return CreateBusiness(tx, owner.account_id, {"", "Sin nombre", ""});
  }),
               Error);
  EXPECT_THROW(db_->Write([&](store::Tx& tx) {
    // The check digit is wrong: for 12345678 the weighted sum is 138, 138 mod 11 is 6, and 11 - 6
    // gives 5, not 9.
    return CreateBusiness(tx, owner.account_id, {"K", "K SpA", "12.345.678-9"});
  }),
               Error);
  // Still the one membership from the start, so neither refused creation left a second one behind.
  EXPECT_EQ(db_->Read([&](store::Tx& tx) { return access::ActiveMemberships(tx, owner); }).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, PeopleTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::workspace
