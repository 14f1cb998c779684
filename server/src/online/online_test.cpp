// Online orders through the procedures, as a customer's phone and the shop call them, on both
// engines.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "access/memberships.h"
#include "app_testing.h"
#include "auth/accounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "online/online.h"
#include "online/rules.h"
#include "online/store.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::online {
namespace {

using nlohmann::json;

// Gives each test a shop with two stocked products, an admin and a read-only viewer, on the engine
// the test is run for. The shop's side goes through `Invoke` as `admin_` unless a test passes
// another caller; a customer's order goes through `Order`, which builds its own context. Refusals
// are compared by code word through `RefusalOf`.
class OnlineOrders : public testing::AppTest {
 protected:
  OnlineOrders() : AppTest("Kiosko Rosa") {}

  // The base must set up first, since `app_`, `business_`, `branch_` and `admin_` are used here.
  // When it isn't ready, nothing below may touch them.
  void SetUp() override {
    AppTest::SetUp();
    if (!Ready()) return;
    app_->db().Write([&](store::Tx& tx) {
      slug_ = tx.query("SELECT public_store_slug FROM businesses WHERE id = $1", {business_}).rows.at(0).text(0);
      const auto viewer = auth::CreateAccount(tx, "mira@tienda.cl", "Mira", std::string("clave-segura-1"), true);
      viewer_ = {viewer.id, "", viewer.email};
    });
    // Runs after the first write because it needs `viewer_.account_id`, which that write fills in.
    app_->db().Write(
        [&](store::Tx& tx) { access::AddMembership(tx, viewer_.account_id, business_, "viewer", "active"); });
    // Later tests count on these figures: two coffees and one tea come to 3370, and tea has just 2
    // in stock. Coffee is also expected first in the storefront and tea second.
    coffee_ = Product("K-1", "Café", 1190, 5);
    tea_ = Product("K-2", "Té", 990, 2);
  }
  // Answers the new product's id, which is the whole reply body. A stock of 0 gives a product the
  // branch has never held.
  std::string Product(const std::string& code, const std::string& name, double price, double stock) {
    return app_
        ->Invoke(admin_, "create_product",
                 {{"target_business_id", business_},
                  {"target_internal_code", code},
                  {"target_name", name},
                  {"target_purchase_price", 500},
                  {"target_sale_price", price},
                  {"target_unit_code", "unidad"},
                  {"target_branch_id", branch_},
                  {"target_initial_stock", stock}})
        .body.get<std::string>();
  }
  // The type is "loss" whatever the delta, so callers pass a negative number to take stock away.
  void Adjust(const std::string& product, double delta) {
    app_->Invoke(admin_, "adjust_inventory",
                 {{"target_business_id", business_},
                  {"target_branch_id", branch_},
                  {"target_product_id", product},
                  {"target_type", "loss"},
                  {"target_delta", delta},
                  {"target_reason", "Merma"},
                  {"target_operation_id", NewUuid()}});
  }
  // Carries no price, as the server sets it. The quantity is a double so that a test can send 1.5,
  // and a repeated id stays as two lines.
  json Items(std::initializer_list<std::pair<std::string, double>> lines) {
    json items = json::array();
    for (const auto& [id, quantity] : lines) items.push_back({{"productId", id}, {"quantity", quantity}});
    return items;
  }
  // The default request id is made anew at each call, so two calls are two orders unless the test
  // passes the same id. The phone is the only contact given, the email being empty.
  json OrderArgs(const json& items, const std::string& request_id = NewUuid()) {
    return {{"target_slug", slug_},
            {"target_request_id", request_id},
            {"target_customer_name", "Ana Pérez"},
            {"target_customer_phone", "+56 9 1234 5678"},
            {"target_customer_email", ""},
            {"target_delivery_address", ""},
            {"target_notes", "Sin azúcar"},
            {"target_items", items}};
  }
  // Places an order as a phone at `from` does; answers the first row.
  json Order(const json& args, const std::string& from = "198.51.100.7") {
    // Calls the procedure directly so the test chooses the sender's address, which the rate limit
    // counts by. The caller is left empty, as a customer has no account. Arguments are validated
    // here against the declaration, since this path doesn't go through `Invoke`.
    Context ctx{app_->services(), {}, "", "", from};
    return CreatePublicOrder(ctx, rpc::Registry::Validate(Procedure("create_public_order"), args)).body.at(0);
  }
  // The registry is static, so the reference answered stays valid after the call. The name must be
  // one that `Register` declares, because the result of `Find` is dereferenced at once.
  const rpc::Procedure& Procedure(const std::string& name) {
    // Invoke runs the registered procedure; here only its declaration is wanted for validation.
    static rpc::Registry registry;
    // Keeps the procedures from being registered again by the next order, test or engine in the
    // same process.
    static bool registered = false;
    if (!registered) {
      online::Register(registry);
      registered = true;
    }
    return *registry.Find(name);
  }
  // Without a limit this answers one page of 50, so checks on its size hold only for tests with
  // fewer orders.
  json Orders(const Caller* as = nullptr) {
    return app_->Invoke(as ? *as : admin_, "list_online_orders", {{"target_business_id", business_}}).body;
  }
  // Leads from the reference a customer is given to the order's id, which the shop's procedures
  // take. An unknown reference gives a JSON null, so reading its id as a string throws and the
  // test fails.
  json OrderByReference(const std::string& reference) {
    for (const auto& o : Orders())
      if (o["reference"] == reference) return o;
    return nullptr;
  }
  void SetStatus(const std::string& order_id, const std::string& status, const Caller* as = nullptr) {
    app_->Invoke(as ? *as : admin_, "update_online_order_status",
                 {{"target_business_id", business_}, {"target_order_id", order_id}, {"target_status", status}});
  }
  // Answers the sale's row, with its id, number, total, rounding and change. Tests pass 0 as
  // tendered when the payment isn't cash.
  json Convert(const std::string& order_id, const std::string& method, double tendered) {
    return app_
        ->Invoke(admin_, "convert_online_order_to_sale",
                 {{"target_business_id", business_},
                  {"target_order_id", order_id},
                  {"target_payment_method", method},
                  {"target_tendered", tendered}})
        .body.at(0);
  }
  // Answers -1 for a product missing from the branch's inventory, to tell it from one that is
  // listed with 0.
  double StockOf(const std::string& product) {
    const auto rows = json::parse(
        app_->Invoke(admin_, "list_inventory", {{"target_business_id", business_}, {"target_branch_id", branch_}}).raw);
    for (const auto& r : rows)
      if (r["product_id"] == product) return r["quantity"].get<double>();
    return -1;
  }
  // The code word a call was refused with, or "" when it went through.
  static std::string RefusalOf(const std::function<void()>& call) {
    // Only `Error` is turned into a word; another kind of exception goes through and fails the
    // test instead of passing for a refusal.
    try {
      call();
    } catch (const Error& e) {
      return e.code;
    }
    return "";
  }

  Caller viewer_;
  std::string slug_, coffee_, tea_;
};

TEST_P(OnlineOrders, StorefrontShowsOnlyWhatACustomerMaySee) {
  Product("K-3", "Galletas", 500, 0);
  // Stocked with 10, so that only its being inactive can keep it off the storefront.
  const auto hidden = Product("K-4", "Retirado", 700, 10);
  app_->Invoke(admin_, "set_product_active",
               {{"target_business_id", business_}, {"target_product_id", hidden}, {"target_is_active", false}});
  const auto store = app_->Invoke({}, "get_public_store", {{"target_slug", slug_}}).body;
  EXPECT_EQ(store["business"]["name"], "Kiosko Rosa");
  // Neither the retired product nor one the branch never stocked is offered.
  ASSERT_EQ(store["products"].size(), 2u);
  const auto& coffee = store["products"][0];
  EXPECT_EQ(coffee["name"], "Café");
  EXPECT_EQ(coffee["price"], 1190);
  EXPECT_EQ(coffee["stock"], 5);
  EXPECT_EQ(coffee["unit"], "unidad");
  // Compares the whole set of keys, so any field added to the public answer, such as the purchase
  // price, fails here until it is listed on purpose.
  std::set<std::string> keys;
  for (const auto& [key, value] : coffee.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"id", "code", "name", "description", "stock", "unit", "price", "imagePath"}));
  Adjust(tea_, -2);  // sold out: still shown, with nothing to order
  EXPECT_EQ(app_->Invoke({}, "get_public_store", {{"target_slug", slug_}}).body["products"][1]["stock"], 0);

  // Slugs are found whatever their case; unknown ones and a switched-off store are unavailable.
  EXPECT_EQ(app_->Invoke({}, "get_public_store", {{"target_slug", " " + slug_ + " "}}).body["business"]["name"],
            "Kiosko Rosa");
  EXPECT_EQ(RefusalOf([&] {
              app_->Invoke({}, "get_public_store", {{"target_slug", "no-existe"}});
            }),
            "STORE_NOT_AVAILABLE");
  // A switched-off store gives the same word as an unknown slug. The order tried afterwards is for
  // one coffee, which is in stock, so the switch alone refuses it.
  app_->Invoke(admin_, "update_storefront_settings",
               {{"target_business_id", business_}, {"target_slug", slug_}, {"target_is_enabled", false}});
  EXPECT_EQ(RefusalOf([&] { app_->Invoke({}, "get_public_store", {{"target_slug", slug_}}); }), "STORE_NOT_AVAILABLE");
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(Items({{coffee_, 1}}))); }), "STORE_NOT_AVAILABLE");
}

TEST_P(OnlineOrders, OrdersArePricedByTheServerWithinStock) {
  auto tampered = Items({{coffee_, 2}, {tea_, 1}});
  tampered[0]["price"] = 1;  // what a doctored page might send: ignored
  const auto first = Order(OrderArgs(tampered));
  EXPECT_EQ(first["reference"], "WEB-00001");
  // 2 × 1190 + 990 = 3370. Had the sent price of 1 been used, the total would be 992.
  EXPECT_EQ(first["total"], 2 * 1190 + 990);
  const auto listed = OrderByReference("WEB-00001");
  EXPECT_EQ(listed["status"], "pending");
  // An email left empty reads back as an empty string, while an empty delivery address reads back
  // as null.
  EXPECT_EQ(listed["customer_email"], "");
  EXPECT_TRUE(listed["delivery_address"].is_null());
  EXPECT_EQ(listed["items"][0], (json{{"name", "Café"}, {"quantity", 2}, {"price", 1190}}));
  EXPECT_EQ(StockOf(coffee_), 5);  // checked, not reserved

  struct Case {
    json items;
    std::string word;
  };
  // Tea has 2 in stock. A quantity of 0 or 1.5 is answered with the stock word too, not as invalid
  // input. Two lines of one tea each would fit the stock together, yet a product may appear only
  // once.
  const std::vector<Case> refused = {
      {Items({{tea_, 3}}), "INSUFFICIENT_STOCK"},       {Items({{tea_, 0}}), "INSUFFICIENT_STOCK"},
      {Items({{tea_, 1.5}}), "INSUFFICIENT_STOCK"},     {Items({{NewUuid(), 1}}), "INVALID_PRODUCT"},
      {Items({{tea_, 1}, {tea_, 1}}), "INVALID_INPUT"}, {json::array(), "INVALID_INPUT"},
  };
  // These go out from the same default sender as the rest of the test, and refused orders count
  // toward its limit, so many more cases here could meet RATE_LIMIT instead of the word expected.
  for (const auto& c : refused) EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(c.items)); }), c.word) << c.items;
  auto nameless = OrderArgs(Items({{tea_, 1}}));
  nameless["target_customer_name"] = "A";
  EXPECT_EQ(RefusalOf([&] { Order(nameless); }), "INVALID_INPUT");
  auto unreachable = OrderArgs(Items({{tea_, 1}}));
  // A phone of blanks counts as none, and with the email empty there is no way to reach the
  // customer. The email alone, set below, is enough.
  unreachable["target_customer_phone"] = "  ";
  EXPECT_EQ(RefusalOf([&] { Order(unreachable); }), "INVALID_INPUT");
  unreachable["target_customer_email"] = "ana@correo.cl";
  // The reference follows straight on from WEB-00001: the refused orders used up no number.
  EXPECT_EQ(Order(unreachable)["reference"], "WEB-00002");
  EXPECT_EQ(Orders().size(), 2u);
}

// The page shows what the customer pays from the store's answer; the order's total must agree.
TEST_P(OnlineOrders, TheStoreSaysHowItsPricesStandToVat) {
  auto store = app_->Invoke({}, "get_public_store", {{"target_slug", slug_}}).body;
  EXPECT_EQ(store["vatRate"], 19);
  EXPECT_EQ(store["pricesIncludeVat"], true);
  // With VAT already in the prices nothing is added: 2 × 1190 = 2380.
  EXPECT_EQ(Order(OrderArgs(Items({{coffee_, 2}})))["total"], 2 * 1190);

  app_->db().Write([&](store::Tx& tx) {
    tx.query("UPDATE businesses SET prices_include_vat = $2 WHERE id = $1", {business_, false});
  });
  store = app_->Invoke({}, "get_public_store", {{"target_slug", slug_}}).body;
  EXPECT_EQ(store["pricesIncludeVat"], false);
  EXPECT_EQ(store["products"][0]["price"], 1190) << "the catalog's price; the page adds the VAT";
  // VAT on the sum, as the page totals it: (2 × 1190 + 990) × 1.19.
  EXPECT_DOUBLE_EQ(Order(OrderArgs(Items({{coffee_, 2}, {tea_, 1}})))["total"].get<double>(), 4010.3);
}

TEST_P(OnlineOrders, ARepeatedSendingIsTheSameOrder) {
  const auto request = NewUuid();
  const auto first = Order(OrderArgs(Items({{coffee_, 1}}), request));
  // Asks for 3 coffees instead of 1 under the same request id. The answer is still the first
  // order's, so the id alone decides and the new contents are ignored.
  const auto again = Order(OrderArgs(Items({{coffee_, 3}}), request));
  EXPECT_EQ(again, first);
  EXPECT_EQ(Orders().size(), 1u);
}

TEST_P(OnlineOrders, RateLimitPerSenderAndPerStorefrontWithItsWindow) {
  const auto items = Items({{coffee_, 1}});
  // Writes a counter as if `hits` orders had come in a window begun `age_seconds` ago, which
  // spares sending them. The old row is deleted first so that the key isn't there twice. Keys must
  // be spelled as the order procedure spells them, or the planted count has no effect.
  const auto set_hits = [&](const std::string& key, int64_t hits, int64_t age_seconds) {
    app_->db().Write([&](store::Tx& tx) {
      tx.query("DELETE FROM rate_limits WHERE key = $1", {key});
      tx.query("INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, $3)",
               {key, NowUnix() - age_seconds, hits});
    });
  };
  // One below the limit: the next order takes the last place and the one after it is refused.
  set_hits("public-order:from:203.0.113.1", kOrdersPerSender - 1, 0);
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(items), "203.0.113.1"); }), "");
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(items), "203.0.113.1"); }), "RATE_LIMIT");
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(items), "203.0.113.2"); }), "");  // another sender
  // An hour later the sender's count starts again.
  set_hits("public-order:from:203.0.113.1", kOrdersPerSender + 5, kRateWindowSeconds);
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(items), "203.0.113.1"); }), "");

  // The sender below hasn't ordered before, so the refusal can only come from the storefront's own
  // count.
  set_hits("public-order:store:" + business_, kOrdersPerStorefront, 0);
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(items), "203.0.113.9"); }), "RATE_LIMIT");
  // Refused orders count too: bad input from one sender also meets the limit.
  set_hits("public-order:store:" + business_, 0, 0);
  // Again one place is left, and the order for 99 teas takes it although it is refused. The count
  // must outlive that refusal: if it were undone along with the failed order, the valid order
  // after it would go through.
  set_hits("public-order:from:203.0.113.3", kOrdersPerSender - 1, 0);
  auto bad = OrderArgs(Items({{tea_, 99}}));
  EXPECT_EQ(RefusalOf([&] { Order(bad, "203.0.113.3"); }), "INSUFFICIENT_STOCK");
  EXPECT_EQ(RefusalOf([&] { Order(OrderArgs(items), "203.0.113.3"); }), "RATE_LIMIT");
}

TEST_P(OnlineOrders, StatusChangesAndConversionIntoOneSale) {
  // Places an order as a customer and answers its id as the shop's list gives it.
  const auto order_of = [&](const json& items) {
    const auto reference = Order(OrderArgs(items))["reference"].get<std::string>();
    return OrderByReference(reference)["id"].get<std::string>();
  };
  const auto a = order_of(Items({{coffee_, 2}, {tea_, 1}}));
  const auto b = order_of(Items({{coffee_, 1}}));

  EXPECT_EQ(RefusalOf([&] { Convert(a, "cash", 5000); }), "INVALID_ORDER_STATUS");  // still pending
  EXPECT_EQ(RefusalOf([&] { SetStatus(a, "accepted", &viewer_); }), "42501");       // may read, not sell
  // "completed" can't be set by hand; an order gets there by conversion. INVALID_STATUS is for a
  // status that can't be asked for, INVALID_ORDER_STATUS for one the order's present state doesn't
  // allow.
  EXPECT_EQ(RefusalOf([&] { SetStatus(a, "completed"); }), "INVALID_STATUS");
  SetStatus(a, "accepted");
  // Only a pending order can be accepted or rejected; neither choice can be changed into the other
  // afterwards.
  EXPECT_EQ(RefusalOf([&] { SetStatus(a, "rejected"); }), "INVALID_ORDER_STATUS");
  SetStatus(b, "rejected");
  EXPECT_EQ(RefusalOf([&] { SetStatus(b, "accepted"); }), "INVALID_ORDER_STATUS");
  EXPECT_EQ(RefusalOf([&] { Convert(b, "cash", 5000); }), "INVALID_ORDER_STATUS");
  EXPECT_EQ(RefusalOf([&] { SetStatus(NewUuid(), "accepted"); }), "ORDER_NOT_FOUND");

  EXPECT_EQ(RefusalOf([&] { Convert(a, "cash", 3000); }), "INVALID_PAYMENT");  // total 3370
  EXPECT_EQ(RefusalOf([&] { Convert(a, "bitcoin", 5000); }), "INVALID_PAYMENT");
  // The change is 5000 - 3370 = 1630. The two refused payments before it left the order accepted
  // and took no stock, so coffee goes from 5 to 3 just once.
  const auto sale = Convert(a, "cash", 5000);
  EXPECT_EQ(sale["change_amount"], 1630);
  EXPECT_EQ(StockOf(coffee_), 3);
  EXPECT_EQ(StockOf(tea_), 1);
  // Converting a completed order again answers the sale it already has, even with another method
  // and nothing tendered, and takes no more stock.
  const auto again = Convert(a, "debit_card", 0);
  EXPECT_EQ(again, sale);
  EXPECT_EQ(StockOf(coffee_), 3);
  const auto listed = OrderByReference("WEB-00001");
  EXPECT_EQ(listed["status"], "completed");
  EXPECT_EQ(listed["sale_id"], sale["sale_id"]);
  EXPECT_EQ(listed["sale_number"], sale["sale_number"]);
  EXPECT_EQ(RefusalOf([&] { SetStatus(a, "rejected"); }), "INVALID_ORDER_STATUS");
  // The viewer sees the orders, with the sale.
  EXPECT_EQ(Orders(&viewer_).size(), 2u);
}

// Paid in cash, an order is charged to the nearest ten pesos; by card, exactly. The dialog's
// received amount, the exact total, stands for the rounded one.
TEST_P(OnlineOrders, ConversionInCashIsRounded) {
  // The price ends in 5 so that cash rounding shows: 1995 is charged as 1990, the half going down.
  const auto honey = Product("K-5", "Miel", 1995, 5);
  // Each call makes a fresh accepted order for one jar, since an order converts into a single
  // sale. Three are used, within the stock of 5.
  const auto accepted = [&] {
    const auto reference = Order(OrderArgs(Items({{honey, 1}})))["reference"].get<std::string>();
    const auto id = OrderByReference(reference)["id"].get<std::string>();
    SetStatus(id, "accepted");
    return id;
  };
  // Tendering the exact 1995 gives no change, although only 1990 is charged.
  const auto cash = Convert(accepted(), "cash", 1995);
  EXPECT_EQ(cash["total"], 1995);
  EXPECT_EQ(cash["rounding"], -5);
  EXPECT_EQ(cash["change_amount"], 0);
  // Change is counted from the rounded amount: 2000 - 1990 = 10, not 5.
  const auto note = Convert(accepted(), "cash", 2000);
  EXPECT_EQ(note["change_amount"], 10);
  const auto card = Convert(accepted(), "debit_card", 0);
  EXPECT_EQ(card["rounding"], 0);
  const auto receipt =
      app_->Invoke(admin_, "get_sale_receipt", {{"target_business_id", business_}, {"target_sale_id", cash["sale_id"]}})
          .body;
  // The payment holds what was really charged, 1990; the sale's total stays 1995, with the -5
  // between them kept as rounding.
  EXPECT_EQ(receipt["payments"][0]["amount"], 1990);
  EXPECT_EQ(receipt["rounding"], -5);
}

TEST_P(OnlineOrders, ConversionChecksTodaysPriceAndStock) {
  const auto reference = Order(OrderArgs(Items({{tea_, 2}})))["reference"].get<std::string>();
  const auto order = OrderByReference(reference)["id"].get<std::string>();
  SetStatus(order, "accepted");
  // Raises the price after acceptance. The order was placed for 2 × 990 = 1980 and today's catalog
  // gives 2 × 1090 = 2180, so the conversion is refused rather than charged at either figure.
  app_->Invoke(admin_, "update_product",
               {{"target_business_id", business_},
                {"target_product_id", tea_},
                {"target_internal_code", "K-2"},
                {"target_name", "Té"},
                {"target_purchase_price", 500},
                {"target_sale_price", 1090},
                {"target_unit_code", "unidad"}});
  EXPECT_EQ(RefusalOf([&] { Convert(order, "transfer", 0); }), "PAYMENT_TOTAL_MISMATCH");
  // Puts the old price back, so that the next refusal can only be about stock.
  app_->Invoke(admin_, "update_product",
               {{"target_business_id", business_},
                {"target_product_id", tea_},
                {"target_internal_code", "K-2"},
                {"target_name", "Té"},
                {"target_purchase_price", 500},
                {"target_sale_price", 990},
                {"target_unit_code", "unidad"}});
  // Sold at the counter meanwhile: the order no longer fits the stock.
  Adjust(tea_, -1);
  // One tea is left and the order wants two. The order stays accepted after both refusals, so it
  // can still be converted once price and stock fit.
  EXPECT_EQ(RefusalOf([&] { Convert(order, "transfer", 0); }), "INSUFFICIENT_STOCK");
  EXPECT_EQ(OrderByReference(reference)["status"], "accepted");
}

TEST_P(OnlineOrders, StorefrontSettings) {
  const auto set = [&](const std::string& slug, bool enabled) {
    return app_->Invoke(admin_, "update_storefront_settings",
                        {{"target_business_id", business_}, {"target_slug", slug}, {"target_is_enabled", enabled}});
  };
  // The slug is put in lower case when saved, and the answer gives the form stored.
  EXPECT_EQ(set("Kiosko-Rosa", true).body["public_store_slug"], "kiosko-rosa");
  EXPECT_EQ(app_->Invoke({}, "get_public_store", {{"target_slug", "kiosko-rosa"}}).body["business"]["name"],
            "Kiosko Rosa");
  EXPECT_EQ(RefusalOf([&] { set("no valida", true); }), "INVALID_SLUG");
  // A second business, under another account, holds the slug that the shop then asks for.
  app_->db().Write([&](store::Tx& tx) {
    const auto account = auth::CreateAccount(tx, "otro@tienda.cl", "Otro", std::string("clave-segura-1"), true);
    const auto id = workspace::CreateBusiness(tx, account.id, {"Otro", "Otro SpA", ""});
    tx.query("UPDATE businesses SET public_store_slug = 'ocupada' WHERE id = $1", {id});
  });
  EXPECT_EQ(RefusalOf([&] { set("ocupada", true); }), "STORE_SLUG_TAKEN");
  EXPECT_EQ(RefusalOf([&] {
              app_->Invoke(viewer_, "update_storefront_settings",
                           {{"target_business_id", business_}, {"target_slug", "otra"}, {"target_is_enabled", true}});
            }),
            "42501");
}

// Fifty-seven orders, more than a page, all placed in the same second, with one item each that names
// its order: the pages follow the order numbers down, carry their own items, and the watcher's counts
// cover every order.
TEST_P(OnlineOrders, PagesRunNewestFirstAndTheCountsCoverEveryOrder) {
  // One time for every order, so sorting by `created_at` can't give the right sequence by chance;
  // only the order number can.
  const std::string at = NowIso();
  int64_t pending = 0, accepted = 0;
  app_->db().Write([&](store::Tx& tx) {
    for (int64_t n = 1; n <= 57; ++n) {
      const auto id = NewUuid();
      // Inserted straight into the store, since 57 orders placed as a customer would run into the
      // stock of 5.
      InsertOrder(tx, {.id = id,
                       .business_id = business_,
                       .branch_id = branch_,
                       .reference = "WEB-" + std::to_string(n),
                       .request_id = NewUuid(),
                       .number = n,
                       .total_cents = n * 100,
                       .customer_name = "Cliente",
                       .customer_phone = "",
                       .customer_email = "",
                       .notes = "",
                       .delivery_address = std::nullopt,
                       .created_at = at,
                       .items = {{coffee_, "Café " + std::to_string(n), 1000, n * 100}}});
      // The remainder by 4 decides: 0 is accepted (14 orders), 1 is rejected (15), 2 and 3 stay
      // pending (28), 57 in all. A move is counted only when `MovePending` reports it.
      if (n % 4 == 0 && MovePending(tx, business_, id, "accepted")) ++accepted;
      if (n % 4 == 1 && MovePending(tx, business_, id, "rejected")) continue;
      if (n % 4 > 1) ++pending;
    }
  });
  const auto list = [&](const json& page) {
    json args = {{"target_business_id", business_}};
    args.update(page);
    return app_->Invoke(admin_, "list_online_orders", args).body;
  };
  // Checks that each row carries the single item naming its own order, which would catch items
  // mixed up between orders of a page, and answers the numbers in the sequence received.
  const auto check = [](const json& rows) {
    std::vector<int64_t> numbers;
    for (const auto& r : rows) {
      const auto n = r["order_number"].get<int64_t>();
      EXPECT_EQ(r["reference"], "WEB-" + std::to_string(n));
      EXPECT_EQ(r["items"].size(), 1u);
      EXPECT_EQ(r["items"][0]["name"], "Café " + std::to_string(n));
      numbers.push_back(n);
    }
    return numbers;
  };
  std::vector<int64_t> all;
  for (int64_t n = 57; n >= 1; --n) all.push_back(n);

  // With no limit given a page holds 50, here the orders 57 down to 8.
  EXPECT_EQ(check(list(json::object())), std::vector<int64_t>(all.begin(), all.begin() + 50));
  std::vector<int64_t> seen;
  json page = list({{"target_limit", 8}});
  for (int pages = 1; true; ++pages) {
    // Ends the test if the pages never run out, for instance if `target_before_number` were
    // ignored. Eight pages are expected: seven of 8 and a last one of 1.
    ASSERT_LT(pages, 12);
    for (const auto n : check(page)) seen.push_back(n);
    if (page.size() < 8) break;
    // The next page starts below the last number seen, which isn't repeated: after 57 to 50 comes
    // 49.
    page = list({{"target_limit", 8}, {"target_before_number", page.back()["order_number"]}});
  }
  EXPECT_EQ(seen, all);

  const auto summary = app_->Invoke(viewer_, "get_online_orders_summary", {{"target_business_id", business_}}).body;
  // The counts take in orders beyond the first page, and the viewer may read them.
  EXPECT_EQ(summary["pending_count"], pending);
  EXPECT_EQ(summary["accepted_count"], accepted);
  EXPECT_EQ(pending, 28);
  EXPECT_EQ(accepted, 14);

  // A limit out of range is refused, not brought back to the nearest allowed value.
  for (const json& bad : {json{{"target_limit", 0}}, json{{"target_limit", 201}}}) {
    EXPECT_EQ(RefusalOf([&] { list(bad); }), "22023") << bad.dump();
  }
  // A business that doesn't exist gets the same code as one the caller has no right to.
  EXPECT_EQ(RefusalOf([&] {
              app_->Invoke(admin_, "get_online_orders_summary", {{"target_business_id", NewUuid()}});
            }),
            "42501");
}

// Runs every test above once per engine. The engine's name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, OnlineOrders, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::online
