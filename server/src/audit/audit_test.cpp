// The audit log on both engines: the chain under concurrent writers, the engines refusing to change
// it, the walk that finds a hand edit, and who may read it.

#include "audit/audit.h"

#include <gtest/gtest.h>

#include <thread>

#include "access/memberships.h"
#include "app_testing.h"
#include "auth/accounts.h"
#include "core/clock.h"
#include "core/error.h"

namespace tendalia::audit {
namespace {

using nlohmann::json;

// Fixture on a fresh database whose only events are the ones a test records, so tests can name
// exact numbers such as seq 2. Events go in through Record and come back either through Verify,
// which walks the chains, or through List, which takes the same way as a caller's request.
class AuditLog : public testing::AppTest {
 protected:
  // The varying values follow from n: Something(b, 2) is about product p2, labelled "Producto 2",
  // with stock going from 2 to 3. Tests recognise an event by them.
  Event Something(const std::string& business, int n) {
    return {.business_id = business,
            .action = "stock.adjusted",
            .subject = {"product", "p" + std::to_string(n), "Producto " + std::to_string(n)},
            .before = {{"stock", n}},
            .after = {{"stock", n + 1}},
            .reason = "Conteo"};
  }
  // Saves each event in a write of its own, counting n from 0, so on an empty log event n takes
  // seq n + 1: after three, seq 3 holds stock 2 to 3.
  void RecordSome(const std::string& business, int count) {
    for (int i = 0; i < count; ++i) {
      app_->db().Write([&](store::Tx& tx) { Record(tx, admin_, Something(business, i)); });
    }
  }
  // An empty answer means no break was found in the chains walked.
  std::vector<Break> VerifyAll(const std::optional<std::string>& business = std::nullopt) {
    return app_->db().Read([&](store::Tx& tx) { return Verify(tx, business); });
  }
  // Runs a statement with the engine's guard against changing events taken away, as someone
  // editing the database by hand would.
  void EditByHand(const std::string& statement, const store::Param& business) {
    // The guard falls in the same write as the edit and stays down for the rest of the test, so a
    // second call on SQLite needs the IF EXISTS. On PostgreSQL, TRIGGER USER leaves the engine's
    // internal constraint triggers working.
    app_->db().Write([&](store::Tx& tx) {
      if (GetParam() == "sqlite") {
        tx.query("DROP TRIGGER IF EXISTS audit_events_no_update");
        tx.query("DROP TRIGGER IF EXISTS audit_events_no_delete");
      } else {
        tx.query("ALTER TABLE audit_events DISABLE TRIGGER USER");
      }
      tx.query(statement, {business});
    });
  }
  // Gives a new account an active membership in business_, so a refusal met by this caller comes
  // from the role and not from being outside the business.
  Caller Member(const std::string& email, const std::string& role) {
    Caller caller;
    app_->db().Write([&](store::Tx& tx) {
      const auto account = auth::CreateAccount(tx, email, "Persona", std::string("clave-segura-1"), true);
      access::AddMembership(tx, account.id, business_, role, "active");
      caller = {account.id, "", account.email};
    });
    return caller;
  }
  // The default period is wide enough for events recorded now. `extra` is merged last, so a test
  // can add filters or replace the period.
  json List(const json& extra = json::object(), const Caller* as = nullptr) {
    json args = {{"target_business_id", business_}, {"target_from", "2000-01-01"}, {"target_to", "2100-12-31"}};
    args.update(extra);
    return app_->Invoke(as ? *as : admin_, "list_audit_events", args).body;
  }
};

// Eight writers at once on two businesses (and, on PostgreSQL, through two connection pools, as two
// servers): every chain numbered 1…n without a gap or a repeat, every hash continuing the last.
TEST_P(AuditLog, ChainHoldsUnderConcurrentWriters) {
  if (!Ready()) return;
  const auto other = OtherBusiness("otra@tienda.cl", "Otra tienda");
  std::unique_ptr<store::Database> second_server;
  if (GetParam() == "postgresql") second_server = store::Database::Open(scratch_->url());
  constexpr int kWriters = 8, kEach = 20;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while threads run; the rest is shared by
    // reference and outlives them thanks to the join below.
    writers.emplace_back([&, w] {
      store::Database& db = second_server && w % 2 ? *second_server : app_->db();
      for (int i = 0; i < kEach; ++i) {
        // Of a writer's 20 events, the 7 whose i is divisible by 3 go to `other` and 13 to
        // business_, so the chains should end at 56 and 104. Every thread writes to both, which
        // makes them compete for the same chain ends.
        db.Write([&](store::Tx& tx) { Record(tx, admin_, Something(i % 3 ? business_ : other, w * 100 + i)); });
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_TRUE(VerifyAll().empty());
  app_->db().Read([&](store::Tx& tx) {
    const auto counts = tx.query(
        "SELECT business_id, COUNT(*) AS n, MIN(seq) AS low, MAX(seq) AS high, COUNT(DISTINCT prev_hash) AS links "
        "FROM audit_events GROUP BY business_id");
    int64_t total = 0;
    for (const auto& row : counts.rows) {
      EXPECT_EQ(row.integer("low"), 1);
      // A skipped number shows as a highest above the count: 1, 2, 4 has three events but ends at
      // 4.
      EXPECT_EQ(row.integer("high"), row.integer("n"));
      EXPECT_EQ(row.integer("links"), row.integer("n"));  // no two events continue the same one
      total += row.integer("n");
    }
    // An event that was never saved would leave its chain well formed, so only the total of 160
    // can show it.
    EXPECT_EQ(total, kWriters * kEach);
  });
}

// A write that fails after recording leaves no event and no number used.
TEST_P(AuditLog, AnEventFallsWithTheActionThatFailed) {
  if (!Ready()) return;
  RecordSome(business_, 1);
  // Record succeeds here and takes number 2; the throw after it must undo both the event and the
  // number.
  EXPECT_THROW(app_->db().Write([&](store::Tx& tx) {
    Record(tx, admin_, Something(business_, 7));
    throw Refusal("INSUFFICIENT_STOCK", "no alcanza");
  }),
               Error);
  RecordSome(business_, 1);
  const auto rows = List();
  ASSERT_EQ(rows.size(), 2u);
  // Rows come newest first, so this is the second saved event, which got the number the failed
  // write gave back.
  EXPECT_EQ(rows[0]["seq"], 2);
  EXPECT_TRUE(VerifyAll().empty());
  // The known code is spelled "sale.cancelled", with two l's, so this one is refused as unknown.
  EXPECT_THROW(app_->db().Write(
                   [&](store::Tx& tx) { Record(tx, admin_, {.business_id = business_, .action = "sale.canceled"}); }),
               std::logic_error);
}

TEST_P(AuditLog, TheEnginesRefuseToChangeOrDeleteEvents) {
  if (!Ready()) return;
  RecordSome(business_, 2);
  std::vector<std::string> statements = {"UPDATE audit_events SET reason = 'nada' WHERE business_id = $1",
                                         "UPDATE audit_events SET hash = prev_hash WHERE business_id = $1 AND seq = 2",
                                         "DELETE FROM audit_events WHERE business_id = $1 AND seq = 2",
                                         "DELETE FROM audit_events WHERE business_id = $1"};
  // Each statement gets its own write: in PostgreSQL a failed statement aborts its transaction,
  // and the next would then fail for that reason alone.
  for (const auto& statement : statements) {
    EXPECT_THROW(app_->db().Write([&](store::Tx& tx) { tx.query(statement, {business_}); }), store::StoreError)
        << statement;
  }
  // TRUNCATE does not fire PostgreSQL's row triggers, so the refused DELETEs prove nothing about
  // it. SQLite has no such statement.
  if (GetParam() == "postgresql") {
    EXPECT_THROW(app_->db().Write([&](store::Tx& tx) { tx.query("TRUNCATE audit_events"); }), store::StoreError);
  }
  EXPECT_EQ(List().size(), 2u);
  EXPECT_TRUE(VerifyAll().empty());
}

TEST_P(AuditLog, VerifyNamesTheFirstEventThatNoLongerHolds) {
  if (!Ready()) return;
  const auto other = OtherBusiness("otra@tienda.cl", "Otra tienda");
  RecordSome(business_, 4);
  RecordSome(other, 3);
  ASSERT_TRUE(VerifyAll().empty());

  // The stored hash stays as it was, so seq 2 keeps its number and its link and fails only when
  // its hash is computed again.
  EditByHand("UPDATE audit_events SET after_values = '{\"stock\":99}' WHERE business_id = $1 AND seq = 2", business_);
  EditByHand("DELETE FROM audit_events WHERE business_id = $1 AND seq = 3", other);
  const auto breaks = VerifyAll();
  ASSERT_EQ(breaks.size(), 2u);
  // The order in which the businesses are walked is not assumed, so the two breaks are told apart
  // by business.
  const auto& edited = breaks[0].business_id == business_ ? breaks[0] : breaks[1];
  const auto& cut = breaks[0].business_id == business_ ? breaks[1] : breaks[0];
  EXPECT_EQ(edited.seq, 2);
  EXPECT_EQ(edited.problem, "hash does not match its fields");
  EXPECT_EQ(cut.business_id, other);
  EXPECT_EQ(cut.seq, 3);  // the last event gone: the numbers run on, the recorded end does not match
  EXPECT_EQ(cut.problem, "event missing");

  // Both chains are broken by now, so a single answer shows that the walk kept to the business
  // asked for.
  const auto only_other = VerifyAll(other);
  ASSERT_EQ(only_other.size(), 1u);
  EXPECT_EQ(only_other[0].business_id, other);
}

// Administrators read the log; cashiers, inventory and consultation users do not.
TEST_P(AuditLog, OnlyAdministratorsReadTheLog) {
  if (!Ready()) return;
  RecordSome(business_, 1);
  EXPECT_EQ(List().size(), 1u);
  for (const auto& role : {"cashier", "inventory", "viewer"}) {
    const auto caller = Member(std::string(role) + "@tienda.cl", role);
    try {
      List(json::object(), &caller);
      // ADD_FAILURE notes the failure and goes on, so one role that gets through does not keep the
      // others from being tried.
      ADD_FAILURE() << role << " read the audit log";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, "42501") << role;
    }
  }
  Caller stranger;
  // The stranger administers a business too, but List still names business_: the right must hold
  // in the business that is read.
  OtherBusiness("extrana@tienda.cl", "Ajena", &stranger);
  EXPECT_THROW(List(json::object(), &stranger), Error);
}

TEST_P(AuditLog, ListsNewestFirstInPagesWithFilters) {
  if (!Ready()) return;
  const auto cashier = Member("cajera@tienda.cl", "cashier");
  RecordSome(business_, 3);
  app_->db().Write([&](store::Tx& tx) {
    Record(tx, cashier,
           {.business_id = business_,
            .action = "cash.session_opened",
            .subject = {"cash", branch_, "Caja de Casa matriz"}});
  });
  auto page = List({{"target_limit", 2}});
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["seq"], 4);
  EXPECT_EQ(page[0]["actor_role"], "cashier");
  // Page two's worth of events is seq 4 and 3; seq 3 was recorded with n = 2, hence stock 2 to 3.
  EXPECT_EQ(page[1]["before"], json({{"stock", 2}}));
  EXPECT_EQ(page[1]["after"], json({{"stock", 3}}));
  // The bound itself is left out: below 2 there is only seq 1.
  page = List({{"target_limit", 2}, {"target_before_seq", 2}});
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["seq"], 1);

  EXPECT_EQ(List({{"target_action", "cash.session_opened"}}).size(), 1u);
  EXPECT_EQ(List({{"target_account_id", cashier.account_id}}).size(), 1u);
  EXPECT_EQ(List({{"target_search", "producto 1"}}).size(), 1u);
  EXPECT_EQ(List({{"target_search", "CONTEO"}}).size(), 3u);
  EXPECT_EQ(List({{"target_search", "%"}}).size(), 4u);  // LIKE's signs are text, not wildcards
  EXPECT_TRUE(List({{"target_from", "2001-01-01"}, {"target_to", "2001-01-31"}}).empty());
  // An unknown action and a period that runs backwards are errors, not empty lists, unlike the
  // valid but empty period above.
  EXPECT_THROW(List({{"target_action", "sale.whatever"}}), Error);
  EXPECT_THROW(List({{"target_from", "2026-02-01"}, {"target_to", "2026-01-01"}}), Error);
}

// Runs every test above once per engine; GetParam() is the engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, AuditLog, ::testing::ValuesIn(store::testdb::Engines()));

}  // namespace
}  // namespace tendalia::audit
