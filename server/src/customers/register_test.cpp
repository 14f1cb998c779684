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

namespace tendalia::customers {
namespace {

using nlohmann::json;

// The customer register through its procedures, as the screens and the point of sale use it.
class CustomerRegister : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (!Ready()) return;
    other_business_ = OtherBusiness("otro@tienda.cl", "Otro", &other_admin_);
  }
  json Call(const Caller& who, const std::string& name, json args) {
    return app_->Invoke(who, name, std::move(args)).body;
  }

  // The customer's id, or the refusal's code word.
  std::string Save(const std::string& name, const std::string& rut, std::optional<std::string> id = std::nullopt,
                   const std::string& business = "", const Caller* who = nullptr) {
    json args = {{"target_business_id", business.empty() ? business_ : business},
                 {"target_id", id ? json(*id) : json(nullptr)},
                 {"target_name", name},
                 {"target_rut", rut},
                 {"target_phone", ""},
                 {"target_email", ""},
                 {"target_address", ""},
                 {"target_notes", ""},
                 {"target_is_active", true}};
    try {
      return Call(who ? *who : admin_, "save_customer", args).at("id").get<std::string>();
    } catch (const Error& e) {
      return e.code;
    }
  }

  json List(const std::string& search, bool inactive = false) {
    return Call(admin_, "list_customers",
                {{"target_business_id", business_}, {"target_search", search}, {"target_include_inactive", inactive}});
  }

  Caller other_admin_;
  std::string other_business_;
};

// One RUT is one customer of the business however it is written; the RUT is kept in its written
// form, and only a RUT whose check character is right is kept at all.
TEST_P(CustomerRegister, KeepsOneCustomerPerRut) {
  const auto ana = Save("Ana Pérez", "12.345.678-5");
  ASSERT_TRUE(IsUuid(ana)) << ana;
  struct Case {
    const char* what;
    std::string name, rut;
    std::optional<std::string> id;
    std::string business;
    const char* refused;  // nullptr: saved
  };
  const Case cases[] = {
      {"same RUT, no points", "Ana Duplicada", "123456785", std::nullopt, "", "CUSTOMER_RUT_EXISTS"},
      {"same RUT, hyphen only", "Ana Duplicada", "12345678-5", std::nullopt, "", "CUSTOMER_RUT_EXISTS"},
      {"same RUT, spaces around", "Ana Duplicada", "  12.345.678-5 ", std::nullopt, "", "CUSTOMER_RUT_EXISTS"},
      {"seven-digit body", "Gonzalo", "7.654.321-6", std::nullopt, "", nullptr},
      {"the same body with a leading zero", "Gonzalo Dos", "07.654.321-6", std::nullopt, "", "CUSTOMER_RUT_EXISTS"},
      {"the same body with a leading zero, unwritten", "Gonzalo Dos", "076543216", std::nullopt, "",
       "CUSTOMER_RUT_EXISTS"},
      {"wrong check character", "Beto", "12.345.678-9", std::nullopt, "", "INVALID_RUT"},
      {"six-digit body", "Beto", "654.321-6", std::nullopt, "", "INVALID_RUT"},
      {"letters only", "Beto", "sin rut", std::nullopt, "", "INVALID_RUT"},
      {"name of one character", "B", "", std::nullopt, "", "INVALID_INPUT"},
      {"the customer itself, written otherwise", "Ana Pérez", "123456785", ana, "", nullptr},
      {"another business may have it", "Ana en otro negocio", "12345678-5", std::nullopt, "other", nullptr},
      {"K check character in lower case", "Carla", "10000013k", std::nullopt, "", nullptr},
      {"blank RUT is none", "Diego", "   ", std::nullopt, "", nullptr},
      {"a second customer without RUT", "Elisa", "", std::nullopt, "", nullptr},
      {"someone else's customer by id", "Ana Pérez", "", ana, "other", "CUSTOMER_NOT_FOUND"},
      {"no such customer", "Fabián", "", NewUuid(), "", "CUSTOMER_NOT_FOUND"},
  };
  for (const auto& c : cases) {
    const bool other = c.business == "other";
    const auto outcome = Save(c.name, c.rut, c.id, other ? other_business_ : "", other ? &other_admin_ : nullptr);
    if (c.refused) {
      EXPECT_EQ(outcome, c.refused) << c.what;
    } else {
      EXPECT_TRUE(IsUuid(outcome)) << c.what << ": " << outcome;
    }
  }
  // A member of another business cannot write here.
  EXPECT_FALSE(IsUuid(Save("Intruso", "", std::nullopt, business_, &other_admin_)));

  json ruts = json::object();
  for (const auto& row : List("", true)) ruts[row.at("name").get<std::string>()] = row.at("rut");
  EXPECT_EQ(ruts, (json{{"Ana Pérez", "12.345.678-5"},
                        {"Carla", "10.000.013-K"},
                        {"Diego", nullptr},
                        {"Elisa", nullptr},
                        {"Gonzalo", "7.654.321-6"}}));
}

// A RUT is found typed with or without points and hyphen; other searches match name, phone and
// e-mail, and a search that is not a piece of a RUT does not match RUT digits.
TEST_P(CustomerRegister, SearchesRutPhoneAndMail) {
  ASSERT_TRUE(IsUuid(Save("Ana Pérez", "12.345.678-5")));
  Call(admin_, "save_customer",
       {{"target_business_id", business_},
        {"target_name", "Bruno Díaz"},
        {"target_rut", "7654321-6"},
        {"target_phone", "+56 9 5555 1234"},
        {"target_email", "bruno@correo.cl"}});
  const auto names = [&](const std::string& search) {
    std::vector<std::string> out;
    for (const auto& row : List(search)) out.push_back(row.at("name").get<std::string>());
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("12345678"), Names{"Ana Pérez"});
  EXPECT_EQ(names("345678-5"), Names{"Ana Pérez"});
  EXPECT_EQ(names("12.345"), Names{"Ana Pérez"});
  EXPECT_EQ(names("76543216"), Names{"Bruno Díaz"});
  EXPECT_EQ(names("5555"), Names{"Bruno Díaz"});
  EXPECT_EQ(names("BRUNO@"), Names{"Bruno Díaz"});
  EXPECT_EQ(names("calle 5"), Names{});
  EXPECT_EQ(names("07.654.321-6"), Names{"Bruno Díaz"});  // its key has no leading zero
  EXPECT_EQ(names(""), (Names{"Ana Pérez", "Bruno Díaz"}));
}

// Names and e-mails are searched blind to case and accents, as names repeat: "álvarez" finds
// "Álvarez", "ñu" finds "ÑUÑOA"; ñ stays its own letter, so "nu" does not find "Ñuñoa".
TEST_P(CustomerRegister, SearchesNamesBlindToCaseAndAccents) {
  for (const char* name : {"Álvarez Rojas", "Almacén ÑUÑOA", "Nube Sur", "JOSÉ MÜLLER"}) {
    ASSERT_TRUE(IsUuid(Save(name, ""))) << name;
  }
  Call(admin_, "save_customer",
       {{"target_business_id", business_}, {"target_name", "Inés"}, {"target_email", "INÉS@correo.cl"}});
  const auto names = [&](const std::string& search) {
    std::vector<std::string> out;
    for (const auto& row : List(search)) out.push_back(row.at("name").get<std::string>());
    return out;
  };
  using Names = std::vector<std::string>;
  const std::pair<const char*, Names> cases[] = {
      {"álvarez", {"Álvarez Rojas"}},
      {"ALVAREZ", {"Álvarez Rojas"}},
      {"ñu", {"Almacén ÑUÑOA"}},
      {"ÑUÑOA", {"Almacén ÑUÑOA"}},
      {"nunoa", {}},
      {"nu", {"Nube Sur"}},
      {"almacen", {"Almacén ÑUÑOA"}},
      {"jose muller", {"JOSÉ MÜLLER"}},
      {"Jose\xcc\x81", {"JOSÉ MÜLLER"}},  // an accent typed as its own combining mark
      {"inés@", {"Inés"}},
  };
  for (const auto& [search, expected] : cases) {
    EXPECT_EQ(names(search), expected) << search;
  }
}

// Purchases add up what the customer kept: a partial return lowers the total, a cancelled sale
// is neither counted nor listed; the history runs newest first.
TEST_P(CustomerRegister, TotalsNetOfReturnsAndCancellations) {
  const auto product = Call(admin_, "create_product",
                            {{"target_business_id", business_},
                             {"target_internal_code", "K-1"},
                             {"target_name", "Café"},
                             {"target_purchase_price", 700},
                             {"target_sale_price", 1190},
                             {"target_unit_code", "unidad"},
                             {"target_branch_id", branch_},
                             {"target_initial_stock", 100}})
                           .get<std::string>();
  const auto ana = Save("Ana Pérez", "");
  const auto sell = [&](int units, const char* sold_at) {
    return Call(admin_, "create_sale_v2",
                {{"target_business_id", business_},
                 {"target_branch_id", branch_},
                 {"target_customer_id", ana},
                 {"target_items", {{{"product_id", product}, {"quantity", units}}}},
                 {"target_payments", {{{"method", "debit_card"}, {"amount", 1190 * units}, {"tendered", 0}}}},
                 {"target_operation_id", NewUuid()},
                 {"target_sold_at", sold_at}})
        .at(0)
        .at("sale_id")
        .get<std::string>();
  };
  const auto returned = sell(3, "2026-01-10T12:00:00.000Z");
  const auto cancelled = sell(1, "2026-01-11T12:00:00.000Z");
  const auto kept = sell(2, "2026-01-12T12:00:00.000Z");
  const auto line =
      Call(admin_, "get_returnable_sale", {{"target_business_id", business_}, {"target_sale_id", returned}})
          .at("items")
          .at(0)
          .at("sale_item_id");
  Call(admin_, "process_sale_return",
       {{"target_business_id", business_},
        {"target_sale_id", returned},
        {"target_items", {{{"sale_item_id", line}, {"quantity", 1}}}},
        {"target_reason", "Vencido"},
        {"target_operation_id", NewUuid()}});
  Call(admin_, "cancel_sale",
       {{"target_business_id", business_},
        {"target_sale_id", cancelled},
        {"target_reason", "Error de caja"},
        {"target_operation_id", NewUuid()}});

  const auto row = List("").at(0);
  EXPECT_EQ(row.at("purchase_count"), 2);
  EXPECT_EQ(row.at("total_purchased"), 1190 * 2 + 1190 * 2);
  const auto history =
      Call(admin_, "customer_sales_history", {{"target_business_id", business_}, {"target_customer_id", ana}});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].at("id"), kept);
  EXPECT_EQ(history[0].at("total"), 2380);
  EXPECT_EQ(history[0].at("sold_by_name"), "Dueña");
  EXPECT_EQ(history[1].at("id"), returned);
  EXPECT_EQ(history[1].at("total"), 2380);
  // Another business asking for this customer sees nothing of it.
  EXPECT_THROW(
      Call(other_admin_, "customer_sales_history", {{"target_business_id", business_}, {"target_customer_id", ana}}),
      Error);
  EXPECT_TRUE(Call(other_admin_, "customer_sales_history",
                   {{"target_business_id", other_business_}, {"target_customer_id", ana}})
                  .empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerRegister, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::customers
