/*
 * Runs transfers against a migrated database, once per engine, and checks them through per-branch
 * stock, business totals and the raw ledger rows. The fixture fills one branch and leaves the
 * other empty; tests then move goods with a helper that opens its own write transaction. Refusal
 * tests depend on that boundary, since the error must leave the write callback before the state is
 * read again.
 */
#include "inventory/transfers.h"

#include <gtest/gtest.h>

#include "catalog/store.h"
#include "core/error.h"
#include "core/ids.h"
#include "inventory/store.h"
#include "store/test_databases.h"
#include "workspace/store.h"
#include "workspace/testing.h"

namespace tendalia::inventory {
namespace {

// A shop with its head office holding 10 units of rice bought at $1.250, and a warehouse.
class TransferTest : public store::testdb::MigratedDatabaseTest {
 protected:
  void SetUp() override {
    MigratedDatabaseTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this override has to stop
    // itself before using db_.
    if (IsSkipped()) return;
    db_->Write([&](store::Tx& tx) {
      business_ = workspace::testing::BusinessWithAdmin(tx, "dueña@tienda.cl", "Almacén");
      account_ = tx.query("SELECT created_by FROM businesses WHERE id = $1", {business_}).rows[0].text(0);
      workspace::AddBranch(tx, business_, "Bodega");
      // The business has just these two branches here, so whichever is not named Bodega is taken
      // as the head office; a third branch would make that choice ambiguous.
      for (const auto& r : tx.query("SELECT id, name FROM branches WHERE business_id = $1", {business_}).rows) {
        (r.text("name") == "Bodega" ? warehouse_ : office_) = *workspace::BranchOfBusiness(tx, business_, r.text("id"));
      }
      product_ = NewUuid();
      catalog::InsertProduct(tx, product_, business_,
                             {.internal_code = "ARR-1", .name = "Arroz", .unit_code = "kg", .purchase_cents = 125000});
      // Quantities are in thousandths, so 10000 is 10 kg. The manual_in type is what lets a later
      // query leave this opening movement out.
      ApplyMovement(tx,
                    {business_, office_.id, product_, "manual_in", 10000, "Inventario inicial", std::nullopt, "", ""},
                    Shortage::kRefuse);
    });
  }

  // Goods go from office_ to warehouse_. The fields are read at call time, so a test can replace
  // product_ before calling.
  TransferDone Move(int64_t quantity_milli, Shortage shortage = Shortage::kRefuse) {
    return db_->Write([&](store::Tx& tx) {
      return ApplyTransfer(tx, {business_, product_, office_, warehouse_, quantity_milli, "Reposición", account_},
                           shortage);
    });
  }

  // branch name -> stock of the product.
  std::map<std::string, int64_t> Stock() {
    std::map<std::string, int64_t> out;
    db_->Read([&](store::Tx& tx) {
      // One value is kept per branch name, which is enough while the business has a single
      // product; with several, the last row would win.
      for (const auto& branch : {office_, warehouse_}) {
        EachStockRow(tx, business_, branch.id, [&](const StockRow& r) { out[branch.name] = r.quantity_milli; });
      }
    });
    return out;
  }

  std::string business_, account_, product_;
  workspace::Branch office_, warehouse_;
};

// Both sides are written, valued at the purchase price, linked by one id, and the stock adds up.
TEST_P(TransferTest, WritesTheExitAndTheEntryLinkedAndValued) {
  // The origin keeps 10000 - 4500 = 5500 and the empty warehouse ends at 4500.
  const auto done = Move(4500);
  EXPECT_EQ(done.out.balance_after_milli, 5500);
  EXPECT_EQ(done.in.balance_after_milli, 4500);
  EXPECT_EQ(done.unit_cost_cents, 125000);
  EXPECT_EQ(Stock(), (std::map<std::string, int64_t>{{"Bodega", 4500}, {"Casa matriz", 5500}}));

  // Sorting by the signed delta puts the exit (-4500) in rows[0] and the entry (4500) in rows[1],
  // without relying on their shared timestamp.
  const auto rows = db_->Read([&](store::Tx& tx) {
    return tx
        .query(
            "SELECT m.id, b.name AS branch, movement_type, quantity_delta_milli, unit_cost_cents, transfer_id, "
            "reason, performed_by FROM inventory_movements m JOIN branches b ON b.id = m.branch_id "
            "WHERE product_id = $1 AND movement_type <> 'manual_in' ORDER BY quantity_delta_milli",
            {product_})
        .rows;
  });
  // ASSERT rather than EXPECT, because the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("id"), done.out.movement_id);
  EXPECT_EQ(rows[0].text("movement_type"), "transfer_out");
  EXPECT_EQ(rows[0].text("branch"), "Casa matriz");
  EXPECT_EQ(rows[0].integer("quantity_delta_milli"), -4500);
  EXPECT_EQ(rows[0].text("reason"), "Traspaso a Bodega · Reposición");
  EXPECT_EQ(rows[1].text("id"), done.in.movement_id);
  EXPECT_EQ(rows[1].text("movement_type"), "transfer_in");
  EXPECT_EQ(rows[1].text("branch"), "Bodega");
  EXPECT_EQ(rows[1].integer("quantity_delta_milli"), 4500);
  EXPECT_EQ(rows[1].text("reason"), "Traspaso desde Casa matriz · Reposición");
  for (const auto& r : rows) {
    EXPECT_EQ(r.integer("unit_cost_cents"), 125000);
    EXPECT_EQ(r.text("transfer_id"), done.transfer_id);
    EXPECT_EQ(r.text("performed_by"), account_);
  }
  // The value of the goods moved with them: none appeared or vanished.
  const auto totals = db_->Read([&](store::Tx& tx) { return StockTotals(tx, business_); });
  EXPECT_EQ(totals.at(product_), 10000);
}

// More than the origin holds: refused, and neither branch nor the ledger changed. A business that
// allows negative stock lets the same transfer through.
TEST_P(TransferTest, AnOverTransferChangesNothingUnlessNegativeStockIsAllowed) {
  try {
    // One thousandth more than the 10000 held, the smallest amount that must be refused.
    Move(10001);
    FAIL() << "expected INSUFFICIENT_STOCK";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "INSUFFICIENT_STOCK");
  }
  EXPECT_EQ(Stock(), (std::map<std::string, int64_t>{{"Bodega", 0}, {"Casa matriz", 10000}}));
  const auto movements = db_->Read([&](store::Tx& tx) {
    return tx.query("SELECT COUNT(*) FROM inventory_movements WHERE business_id = $1", {business_}).rows[0].integer(0);
  });
  // Only the opening movement from SetUp remains in the ledger.
  EXPECT_EQ(movements, 1);

  // 10000 - 12000 leaves the origin at -2000, while the warehouse still receives the full 12000.
  const auto done = Move(12000, Shortage::kAllow);
  EXPECT_EQ(done.out.balance_after_milli, -2000);
  EXPECT_EQ(Stock(), (std::map<std::string, int64_t>{{"Bodega", 12000}, {"Casa matriz", -2000}}));
}

// A closed branch leaves every branch choice, so its stock leaves the products' totals; it keeps
// its rows and counts again when the branch reopens.
TEST_P(TransferTest, AClosedBranchsStockLeavesTheTotals) {
  Move(4000);
  const auto total = [&] { return db_->Read([&](store::Tx& tx) { return StockTotals(tx, business_).at(product_); }); };
  const auto close = [&](bool active) {
    db_->Write([&](store::Tx& tx) {
      tx.query("UPDATE branches SET is_active = $2 WHERE id = $1", {warehouse_.id, active});
    });
  };
  close(false);
  // 10000 - 4000 = 6000 is left in the open head office; the warehouse's 4000 no longer counts.
  EXPECT_EQ(total(), 6000);
  // Stock() asks for the branch by id, so it still finds the closed one's row.
  EXPECT_EQ(Stock()["Bodega"], 4000);
  close(true);
  EXPECT_EQ(total(), 10000);
}

TEST_P(TransferTest, RefusesAProductOfAnotherBusiness) {
  const auto other = db_->Write([&](store::Tx& tx) {
    const auto business = workspace::testing::BusinessWithAdmin(tx, "otro@tienda.cl", "Otro");
    const auto id = NewUuid();
    catalog::InsertProduct(tx, id, business, {.internal_code = "X", .name = "Ajeno", .unit_code = "unidad"});
    return id;
  });
  // Only the product changes; business and branches stay those of the fixture, so ownership is the
  // one thing wrong with the transfer.
  product_ = other;
  try {
    // kAllow rules out a shortage as the cause of the refusal.
    Move(1000, Shortage::kAllow);
    FAIL() << "expected INVALID_PRODUCT";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "INVALID_PRODUCT");
  }
}

// The lambda turns the engine's name into the test name's suffix, which GoogleTest requires to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, TransferTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::inventory
