/*
 * Exercises the catalogue through the application's named procedures, on every engine the test
 * databases offer. Product and Find wrap the calls that create a product and look up a code, while
 * the test itself asks for the whole catalogue. It creates three products, retires one, compares
 * the answer column by column and then searches code by code, at last as another business. The
 * retired product is created with stock and a barcode like the others, so its absence can only
 * come from being switched off.
 */
#include <gtest/gtest.h>

#include <string>

#include "app_testing.h"
#include "core/error.h"

namespace tendalia::inventory {
namespace {

using nlohmann::json;

// The point of sale's catalogue arrives as columns that line up, and a code it did not load is
// found on the server by barcode (exactly) or by the business's own code (any case).
class PosCatalog : public testing::AppTest {
 protected:
  // Returns the id of the new product. The stock is given in units, 12.5 and not 12500, and both
  // prices are the same for every product.
  std::string Product(const std::string& code, const std::string& barcode, const std::string& name, double stock,
                      const std::string& business, const std::string& branch, const Caller& who) {
    return app_
        ->Invoke(who, "create_product",
                 {{"target_business_id", business},
                  {"target_internal_code", code},
                  {"target_barcode", barcode},
                  {"target_name", name},
                  {"target_purchase_price", 500},
                  {"target_sale_price", 1290},
                  {"target_unit_code", "unidad"},
                  {"target_branch_id", branch},
                  {"target_initial_stock", stock}})
        .body.get<std::string>();
  }
  // Parses raw because this procedure answers with ready JSON text. The branch is always branch_,
  // whichever business is asked for.
  json Find(const std::string& code, const std::string& business, const Caller& who) {
    return json::parse(
        app_->Invoke(who, "find_pos_product",
                     {{"target_business_id", business}, {"target_branch_id", branch_}, {"target_code", code}})
            .raw);
  }
};

TEST_P(PosCatalog, ColumnsLineUpAndCodesAreFoundOnTheServer) {
  if (!Ready()) return;
  // Milk is created before bread, so the order of creation cannot pass for the alphabetical order
  // expected below.
  const auto milk = Product("LAC-01", "7801234567890", "Leche", 12.5, business_, branch_, admin_);
  const auto bread = Product("PAN-02", "", "Ácido pan", 0, business_, branch_, admin_);
  const auto gone = Product("OLD-09", "7800000000009", "Retirado", 3, business_, branch_, admin_);
  app_->Invoke(admin_, "set_product_active",
               {{"target_business_id", business_}, {"target_product_id", gone}, {"target_is_active", false}});

  const auto catalog = json::parse(
      app_->Invoke(admin_, "list_pos_catalog", {{"target_business_id", business_}, {"target_branch_id", branch_}}).raw);
  // One row however many products there are, since its fields are the columns.
  ASSERT_EQ(catalog.size(), 1u);
  const auto& c = catalog[0];
  // Active products only, in the inventory's order (Spanish: "Ácido" before "Leche").
  EXPECT_EQ(c["product_id"], (json{bread, milk}));
  // Braces around plain values build a JSON array, so each line compares a whole column, order
  // included.
  EXPECT_EQ(c["product_name"], (json{"Ácido pan", "Leche"}));
  EXPECT_EQ(c["internal_code"], (json{"PAN-02", "LAC-01"}));
  EXPECT_EQ(c["barcode"], (json{"", "7801234567890"}));
  EXPECT_EQ(c["sale_price"], (json{1290, 1290}));
  EXPECT_EQ(c["quantity"], (json{0, 12.5}));
  EXPECT_EQ(c["unit_code"], (json{"unidad", "unidad"}));

  Caller other_admin;
  const auto other = OtherBusiness("otra@tienda.cl", "Otra", &other_admin);
  struct Case {
    std::string code;
    std::string expected;  // empty: nothing found
  } cases[] = {
      {"7801234567890", milk}, {" 7801234567890 ", milk}, {"lac-01", milk}, {"LAC-01", milk},
      {"780123456789", ""},    {"pan-02", bread},         {"", ""},         {"7800000000009", ""},
      {"OLD-09", ""},  // retired products are not sold
  };
  // Blanks around a code are ignored and the case of an own code does not matter, but a barcode
  // one digit short finds nothing.
  for (const auto& k : cases) {
    const auto found = Find(k.code, business_, admin_);
    if (k.expected.empty()) {
      EXPECT_TRUE(found.empty()) << k.code;
    } else {
      // ASSERT ends the test here, because found[0] on an empty array would be undefined.
      ASSERT_EQ(found.size(), 1u) << k.code;
      EXPECT_EQ(found[0]["product_id"], k.expected) << k.code;
    }
  }
  EXPECT_EQ(Find("7801234567890", business_, admin_)[0]["quantity"], 12.5);
  // Another business's shop cannot look into this one.
  EXPECT_THROW(Find("LAC-01", business_, other_admin), Error);
  // This caller has the right on the business it names, so the rights check passes and the empty
  // answer comes from the search itself.
  EXPECT_TRUE(Find("LAC-01", other, other_admin).empty());
}

// Without a name function GoogleTest numbers the variants from 0.
INSTANTIATE_TEST_SUITE_P(Engines, PosCatalog, ::testing::ValuesIn(store::testdb::Engines()));

}  // namespace
}  // namespace tendalia::inventory
