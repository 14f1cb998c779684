/*
 * Checks the balances and sequence numbers that the ledger stores, on every engine the test
 * databases offer. SetUp creates one business with three products, Of builds movements on them by
 * index, and Ledger and Seqs read back what was kept. Each Write is a separate transaction, so the
 * tests can let one fail and see in later ones what it left behind.
 */
#include "inventory/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "catalog/store.h"
#include "core/error.h"
#include "core/ids.h"
#include "store/test_databases.h"
#include "workspace/store.h"
#include "workspace/testing.h"

namespace tendalia::inventory {
namespace {

// Several movements applied at once (a sale's lines) are numbered in the ledger exactly as the
// same movements applied one by one, and a refused one takes the others back with it.
class LedgerTest : public store::testdb::MigratedDatabaseTest {
 protected:
  void SetUp() override {
    MigratedDatabaseTest::SetUp();
    // GTEST_SKIP in the base SetUp only returns from that function, so without this line the
    // seeding below would still run.
    if (IsSkipped()) return;
    db_->Write([&](store::Tx& tx) {
      business_ = workspace::testing::BusinessWithAdmin(tx, "dueña@tienda.cl", "Almacén");
      branch_ = tx.query("SELECT id FROM branches WHERE business_id = $1", {business_}).rows.at(0).text(0);
      // The order fixes the indexes that the tests use: 0 is Arroz, 1 is Azúcar and 2 is Sal.
      for (const char* name : {"Arroz", "Azúcar", "Sal"}) {
        products_.push_back(NewUuid());
        catalog::InsertProduct(tx, products_.back(), business_,
                               {.internal_code = name, .name = name, .unit_code = "unidad"});
      }
    });
  }

  // The sign of the delta picks the kind: Of(0, 5000) is a manual entry of 5 units, Of(1, -1000) a
  // sale of one. The index must be below 3, as nothing checks it.
  Movement Of(size_t product, int64_t delta) const {
    return {business_, branch_, products_[product], delta > 0 ? "manual_in" : "sale", delta, "r", std::nullopt, "", ""};
  }

  // (product index, delta, balance after) of every movement, in ledger order.
  std::vector<std::tuple<size_t, int64_t, int64_t>> Ledger() {
    std::vector<std::tuple<size_t, int64_t, int64_t>> out;
    db_->Read([&](store::Tx& tx) {
      for (const auto& r : tx.query("SELECT product_id, quantity_delta_milli, balance_after_milli, seq FROM "
                                    "inventory_movements WHERE business_id = $1 ORDER BY seq",
                                    {business_})
                               .rows) {
        // Turns the random product id back into its index, so expected rows can be written as
        // constants. An id that is not in the list would give 3, which no expected row has.
        const auto at = std::find(products_.begin(), products_.end(), r.text("product_id")) - products_.begin();
        out.emplace_back(static_cast<size_t>(at), r.integer("quantity_delta_milli"), r.integer("balance_after_milli"));
      }
    });
    return out;
  }

  // Read apart from Ledger, whose rows show the order but would not show a gap in the numbers.
  std::vector<int64_t> Seqs() {
    std::vector<int64_t> out;
    db_->Read([&](store::Tx& tx) {
      for (const auto& r :
           tx.query("SELECT seq FROM inventory_movements WHERE business_id = $1 ORDER BY seq", {business_}).rows) {
        out.push_back(r.integer("seq"));
      }
    });
    return out;
  }

  std::string business_, branch_;
  std::vector<std::string> products_;
};

TEST_P(LedgerTest, MovementsAppliedTogetherAreNumberedInOrderAfterTheOthers) {
  db_->Write([&](store::Tx& tx) { ApplyMovement(tx, Of(0, 5000), Shortage::kRefuse); });
  const auto applied = db_->Write([&](store::Tx& tx) {
    return ApplyMovements(tx, {Of(1, 2000), Of(0, -1000), Of(2, 3000)}, Shortage::kRefuse);
  });
  ASSERT_EQ(applied.size(), 3u);
  // Results keep the order of the input: index 1 is the -1000 on product 0, which starts from the
  // 5000 of the earlier write.
  EXPECT_EQ(applied[1].balance_after_milli, 4000);
  // A single movement after the group shows that the counter has moved past the whole block: the
  // group took 2 to 4, so this one gets 5.
  db_->Write([&](store::Tx& tx) { ApplyMovement(tx, Of(2, -500), Shortage::kRefuse); });
  using Row = std::tuple<size_t, int64_t, int64_t>;
  EXPECT_EQ(Ledger(),
            (std::vector<Row>{{0, 5000, 5000}, {1, 2000, 2000}, {0, -1000, 4000}, {2, 3000, 3000}, {2, -500, 2500}}));
  EXPECT_EQ(Seqs(), (std::vector<int64_t>{1, 2, 3, 4, 5})) << "consecutive, none skipped";
}

TEST_P(LedgerTest, AShortLineRefusesAndTakesBackTheWholeGroup) {
  db_->Write([&](store::Tx& tx) { ApplyMovement(tx, Of(0, 1000), Shortage::kRefuse); });
  try {
    // The first line passes by itself, 1000 - 1000 = 0; the second takes product 1 from 0 to -1000
    // and throws. The first line's change must therefore be undone as well.
    db_->Write([&](store::Tx& tx) { ApplyMovements(tx, {Of(0, -1000), Of(1, -1000)}, Shortage::kRefuse); });
    FAIL() << "expected INSUFFICIENT_STOCK";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "INSUFFICIENT_STOCK");
  }
  // The same exit is now allowed and must get number 2, the first one the refused group had drawn.
  db_->Write([&](store::Tx& tx) { ApplyMovements(tx, {Of(1, -1000)}, Shortage::kAllow); });
  using Row = std::tuple<size_t, int64_t, int64_t>;
  EXPECT_EQ(Ledger(), (std::vector<Row>{{0, 1000, 1000}, {1, -1000, -1000}}));
  EXPECT_EQ(Seqs(), (std::vector<int64_t>{1, 2})) << "the refused group's numbers were taken back too";
}

// The engine becomes the suffix of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, LedgerTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::inventory
