#include "customers/store.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/ids.h"
#include "customers/customers.h"
#include "store/test_databases.h"
#include "workspace/testing.h"

namespace tendalia::customers {
namespace {

class CustomerStoreTest : public store::testdb::MigratedDatabaseTest {
 protected:
  std::string Business(const std::string& email, const std::string& name) {
    return db_->Write([&](store::Tx& tx) { return workspace::testing::BusinessWithAdmin(tx, email, name); });
  }

  std::string Customer(const std::string& business_id, const std::string& name, const char* rut, bool active) {
    const std::string id = NewUuid();
    store::Param rut_param = nullptr;
    if (rut) rut_param = std::string(rut);
    db_->Write([&](store::Tx& tx) {
      tx.query(
          "INSERT INTO customers (id, business_id, name, rut, is_active, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, $5, $6, $6)",
          {id, business_id, name, rut_param, active, NowIso()});
    });
    return id;
  }
};

// Another business's customer is nobody here, whatever its id.
TEST_P(CustomerStoreTest, FindsOnlyTheBusinessesOwnCustomers) {
  const auto kiosk = Business("kiosko@tienda.cl", "Kiosko");
  const auto bakery = Business("pan@tienda.cl", "Panadería");
  const auto ana = Customer(kiosk, "Ana Pérez", "12.345.678-5", true);
  const auto old = Customer(kiosk, "Cliente antiguo", nullptr, false);
  db_->Read([&](store::Tx& tx) {
    const auto found = FindCustomer(tx, kiosk, ana);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Ana Pérez");
    EXPECT_EQ(found->rut, "12.345.678-5");
    EXPECT_TRUE(found->is_active);
    const auto inactive = FindCustomer(tx, kiosk, old);
    ASSERT_TRUE(inactive);
    EXPECT_FALSE(inactive->is_active);
    EXPECT_FALSE(inactive->rut);
    EXPECT_FALSE(FindCustomer(tx, bakery, ana));
    EXPECT_FALSE(FindCustomer(tx, kiosk, NewUuid()));
  });
}

// The list keeps inactive customers out unless asked, and a search matches name, RUT or phone.
TEST_P(CustomerStoreTest, ListsBySearchAndState) {
  const auto kiosk = Business("kiosko@tienda.cl", "Kiosko");
  const auto other = Business("otro@tienda.cl", "Otro");
  Customer(kiosk, "Ana Pérez", "12.345.678-5", true);
  Customer(kiosk, "Bruno Díaz", nullptr, true);
  Customer(kiosk, "Carla Soto", nullptr, false);
  Customer(other, "Ana de otro negocio", nullptr, true);
  const auto names = [&](const CustomerFilter& filter) {
    std::vector<std::string> out;
    for (const auto& c : db_->Read([&](store::Tx& tx) { return ListCustomers(tx, kiosk, filter); }))
      out.push_back(c.name);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names({false, ""}), (Names{"Ana Pérez", "Bruno Díaz"}));
  EXPECT_EQ(names({true, ""}), (Names{"Ana Pérez", "Bruno Díaz", "Carla Soto"}));
  EXPECT_EQ(names({false, "%ana%"}), (Names{"Ana Pérez"}));
  EXPECT_EQ(names({false, "%345.678%"}), (Names{"Ana Pérez"}));
  EXPECT_EQ(names({false, "%carla%"}), Names{});
  EXPECT_EQ(names({true, "%carla%"}), (Names{"Carla Soto"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerStoreTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::customers
