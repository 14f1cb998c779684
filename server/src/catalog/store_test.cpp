#include "catalog/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/ids.h"
#include "store/test_databases.h"
#include "workspace/testing.h"

namespace tendalia::catalog {
namespace {

// Spanish order as a Chilean reader expects it: case and accents after the letters, "ch" as c then
// h, "ñ" between n and o. Byte order would put capitals first and "Árbol", "ñandú" after "zapallo".
const std::vector<std::string> kSpanishOrder = {
    "abeja", "agua",  "Agua",  "AGUA",  "águila", "Árbol", "arroz",    "cebolla",   "choclo",    "coco",
    "nube",  "Núñez", "ñandú", "Ñandú", "ñoquis", "oca",   "pingüino", "pinguinos", "Zanahoria", "zapallo",
};

class CatalogStoreTest : public store::testdb::MigratedDatabaseTest {
 protected:
  std::string Business(const std::string& email, const std::string& name) {
    return db_->Write([&](store::Tx& tx) { return workspace::testing::BusinessWithAdmin(tx, email, name); });
  }

  void Product(const std::string& business_id, const std::string& code, const std::string& name) {
    db_->Write([&](store::Tx& tx) {
      InsertProduct(tx, NewUuid(), business_id, {.internal_code = code, .name = name, .unit_code = "unidad"});
    });
  }

  // What the list answers, as "name/code".
  std::vector<std::string> Listed(const std::string& business_id) {
    std::vector<std::string> out;
    db_->Read([&](store::Tx& tx) {
      EachProduct(tx, business_id, [&](const ProductListRow& r) { out.push_back(r.name + "/" + r.internal_code); });
    });
    return out;
  }
};

// The catalogue comes by name in Spanish order whatever order it was entered in, same names by
// their code, and only the business's own products.
TEST_P(CatalogStoreTest, ListsProductsInSpanishOrder) {
  const auto kiosk = Business("kiosko@tienda.cl", "Kiosko");
  const auto other = Business("otro@tienda.cl", "Otro");
  std::vector<std::string> shuffled = kSpanishOrder;
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  int code = 100;
  for (const auto& name : shuffled) Product(kiosk, "K-" + std::to_string(code++), name);
  Product(kiosk, "K-002", "coco");
  Product(other, "O-1", "aaa de otro negocio");

  std::vector<std::string> expected;
  for (const auto& name : kSpanishOrder) {
    const auto at = std::find(shuffled.begin(), shuffled.end(), name) - shuffled.begin();
    if (name == "coco") expected.push_back("coco/K-002");
    expected.push_back(name + "/K-" + std::to_string(100 + at));
  }
  EXPECT_EQ(Listed(kiosk), expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogStoreTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::catalog
