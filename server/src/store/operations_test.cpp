#include "store/operations.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "store/test_databases.h"

namespace tendalia::store {
namespace {

using nlohmann::json;

class OperationsTest : public testdb::MigratedDatabaseTest {
 protected:
  // The refusal word of a claim, "" for a new claim, else the earlier answer as text.
  std::string Claim(const std::string& business, const std::string& id, std::string_view procedure,
                    std::initializer_list<std::string_view> settled_with = {}) {
    try {
      return db_->Write([&](Tx& tx) -> std::string {
        auto earlier = ClaimOperation(tx, business, id, procedure, settled_with);
        if (earlier) return earlier->procedure + " " + earlier->response.dump();
        FinishOperation(tx, business, id, json{{"by", procedure}});
        return "";
      });
    } catch (const Error& e) {
      return e.code;
    }
  }
};

// One id, one kind of change: its own procedure (in any letter case) gets the first answer, a
// procedure named as settling it too, any other one is refused; the nil id never; another
// business's ids are its own.
TEST_P(OperationsTest, AnIdAnswersOnlyItsOwnProcedure) {
  const std::string id = "6f1c2a4e-8b3d-4e5f-9a7b-0c1d2e3f4a5b";
  const std::string upper = "6F1C2A4E-8B3D-4E5F-9A7B-0C1D2E3F4A5B";
  EXPECT_EQ(Claim("b1", id, "create_sale_v2"), "");
  EXPECT_EQ(Claim("b1", upper, "create_sale_v2"), R"(create_sale_v2 {"by":"create_sale_v2"})");
  EXPECT_EQ(Claim("b1", id, "create_expense"), "OPERATION_ID_IN_USE");
  EXPECT_EQ(Claim("b1", upper, "transfer_stock"), "OPERATION_ID_IN_USE");
  EXPECT_EQ(Claim("b1", id, "discard_pending_sale", {"create_sale_v2"}), R"(create_sale_v2 {"by":"create_sale_v2"})");
  EXPECT_EQ(Claim("b2", upper, "create_expense"), "");
  EXPECT_EQ(Claim("b1", "00000000-0000-0000-0000-000000000000", "create_sale_v2"), "INVALID_INPUT");
  db_->Write([&](Tx& tx) {
    EXPECT_EQ(RecordedBy(tx, "b1", upper), "create_sale_v2");
    EXPECT_EQ(RecordedBy(tx, "b2", id), "create_expense");
    EXPECT_EQ(RecordedBy(tx, "b3", id), std::nullopt);
    EXPECT_EQ(tx.query("SELECT COUNT(*) FROM operation_records").rows.at(0).integer(0), 2);
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, OperationsTest, ::testing::ValuesIn(testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::store
