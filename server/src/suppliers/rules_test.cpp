#include "suppliers/rules.h"

#include <gtest/gtest.h>

namespace tendalia::suppliers {
namespace {

// A valid RUT is kept in its written form however it was typed; any other tax number stays as
// typed, without the spaces around it.
TEST(SupplierRules, StoredRut) {
  const std::pair<const char*, const char*> cases[] = {
      {"765432103", "76.543.210-3"},
      {" 76543210-3 ", "76.543.210-3"},
      {"11.223.344-k", "11.223.344-K"},
      {"76.543.210-9", "76.543.210-9"},  // a wrong check character is kept as typed
      {" RUC 20100070970 ", "RUC 20100070970"},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(StoredSupplierRut(typed), stored) << typed;
  EXPECT_TRUE(IsSupplierName("Lácteos del Sur"));
  EXPECT_TRUE(IsSupplierName("Ñu"));
  EXPECT_FALSE(IsSupplierName("x "));
}

}  // namespace
}  // namespace tendalia::suppliers
