/*
 * Sells one product under different customers, through the app's own calls, and checks whether the
 * sale is refused or what customer its receipt shows. The fixture prepares a second business and a
 * stocked product, Customer writes register rows, Sell returns either a sale id or an error code,
 * and ReceiptCustomer reads back what was printed. The suite runs once for each database engine.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "app_testing.h"
#include "auth/accounts.h"
#include "core/ids.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::sales {
namespace {

// A sale names its customer only when the customer is the business's, and its receipt prints the
// name and RUT the customer register holds.
class SaleCustomer : public testing::AppTest {
 protected:
  // The base setup comes first because the rest uses its app, caller, business and branch; when it
  // isn't ready, nothing more is created.
  void SetUp() override {
    AppTest::SetUp();
    if (!Ready()) return;
    other_business_ = OtherBusiness("otro@tienda.cl", "Otro");
    // The sale price of 1190 has to match the single payment in Sell, and the stock of 100
    // outlasts the few one-unit sales of the test.
    product_ = app_->Invoke(admin_, "create_product",
                            {{"target_business_id", business_},
                             {"target_internal_code", "K-1"},
                             {"target_name", "Café"},
                             {"target_purchase_price", 700},
                             {"target_sale_price", 1190},
                             {"target_unit_code", "unidad"},
                             {"target_branch_id", branch_},
                             {"target_initial_stock", 100}})
                   .body.get<std::string>();
  }

  // Inserts straight into the table, so a customer can start out retired or belong to the other
  // business.
  std::string Customer(const std::string& business_id, const std::string& name, const char* rut, bool active) {
    const std::string id = NewUuid();
    // Stays null when there is no RUT, since a std::string can't be built from a null pointer.
    store::Param rut_param = nullptr;
    if (rut) rut_param = std::string(rut);
    app_->db().Write([&](store::Tx& tx) {
      tx.query(
          "INSERT INTO customers (id, business_id, name, rut, is_active, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, $5, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
          {id, business_id, name, rut_param, active});
    });
    return id;
  }

  // The sale's id, or the refusal's code word.
  std::string Sell(const std::optional<std::string>& customer_id, bool made_offline) {
    // Each call takes a new operation id, so every case is a separate sale and not a repeat of an
    // earlier one.
    nlohmann::json args = {{"target_business_id", business_},
                           {"target_branch_id", branch_},
                           {"target_items", {{{"product_id", product_}, {"quantity", 1}}}},
                           {"target_discount_amount", 0},
                           {"target_payments", {{{"method", "debit_card"}, {"amount", 1190}, {"tendered", 0}}}},
                           {"target_notes", ""},
                           {"target_operation_id", NewUuid()}};
    // Without a customer the argument is left out altogether, not sent as null.
    if (customer_id) args["target_customer_id"] = *customer_id;
    // The sale time is the only thing that sets an offline sale apart in these arguments.
    if (made_offline) args["target_sold_at"] = "2026-01-15T13:00:00.000Z";
    try {
      return app_->Invoke(admin_, "create_sale_v2", args).body.at(0).at("sale_id").get<std::string>();
    } catch (const Error& e) {
      // Only the app's own Error becomes a code word; another exception escapes and fails the
      // test.
      return e.code;
    }
  }

  nlohmann::json ReceiptCustomer(const std::string& sale_id) {
    return app_->Invoke(admin_, "get_sale_receipt", {{"target_business_id", business_}, {"target_sale_id", sale_id}})
        .body.at("customer");
  }

  std::string other_business_, product_;
};

TEST_P(SaleCustomer, OnlyTheBusinessesCustomerIsNamed) {
  const auto ana = Customer(business_, "Ana Pérez", "12.345.678-5", true);
  // Both retired and without a RUT, so its offline sale also shows that the receipt gives a null
  // RUT.
  const auto old = Customer(business_, "Cliente antiguo", nullptr, false);
  const auto stranger = Customer(other_business_, "Cliente de otro negocio", "11.111.111-1", true);
  const nlohmann::json ana_printed = {{"name", "Ana Pérez"}, {"rut", "12.345.678-5"}};
  const nlohmann::json old_printed = {{"name", "Cliente antiguo"}, {"rut", nullptr}};
  struct Case {
    const char* what;
    std::optional<std::string> customer;
    bool made_offline;
    const char* refused;  // nullptr: recorded
    nlohmann::json printed;
  };
  const Case cases[] = {
      {"no customer", std::nullopt, false, nullptr, nullptr},
      {"active customer", ana, false, nullptr, ana_printed},
      {"retired customer at the till", old, false, "INVALID_CUSTOMER", nullptr},
      // A sale made offline stands even if its customer was retired since.
      {"retired customer, sale made offline", old, true, nullptr, old_printed},
      {"another business's customer", stranger, false, "INVALID_CUSTOMER", nullptr},
      {"another business's customer, offline", stranger, true, "INVALID_CUSTOMER", nullptr},
      {"no such customer", NewUuid(), false, "INVALID_CUSTOMER", nullptr},
  };
  for (const auto& c : cases) {
    const auto outcome = Sell(c.customer, c.made_offline);
    if (c.refused) {
      EXPECT_EQ(outcome, c.refused) << c.what;
      // A refused sale has no id, so there is no receipt to read.
      continue;
    }
    // Tells an id from a code word: an unexpected refusal stops the test here and shows its code,
    // before a receipt is asked for with it.
    ASSERT_TRUE(IsUuid(outcome)) << c.what << ": " << outcome;
    EXPECT_EQ(ReceiptCustomer(outcome), c.printed) << c.what;
  }
}

// The engine's name doubles as the test name's suffix, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engines, SaleCustomer, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::sales
