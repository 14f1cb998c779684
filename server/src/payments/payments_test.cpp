// Payment links on both engines: making charges, listing them, and settling them only through
// confirmations the processor signed.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "access/memberships.h"
#include "app.h"
#include "auth/accounts.h"
#include "core/error.h"
#include "payments/charges.h"
#include "payments/sandbox.h"
#include "payments/store.h"
#include "store/test_databases.h"
#include "workspace/testing.h"

namespace tendalia::payments {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Each test gets a fresh database on the engine named by the parameter, a full App over it, two
// businesses and four callers with different rights. Charges are made and confirmed by calling the
// payment functions directly, so a test can choose the time; listing goes through the App and uses
// the real clock.
class PaymentLinks : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    // A skip leaves SetUp before anything is created, yet TearDown still runs, so it has to cope
    // with null pointers and an empty path.
    if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<store::testdb::ScratchDatabase>(GetParam());
    // The engine and process id keep parallel runs apart. Tests within one process share the name,
    // hence the removal before the directory is created.
    dir_ = std::filesystem::temp_directory_path() / ("tendalia-payments-" + GetParam() + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config_.db_url = scratch_->url();
    config_.data_dir = dir_.string();
    config_.mail = "outbox:" + (dir_ / "mail").string();
    config_.publishable_key = "sb_publishable_test";
    config_.public_url = "https://caja.tienda.cl/";
    config_.payments = "sandbox";
    app_ = std::make_unique<App>(config_);
    app_->db().Write([&](store::Tx& tx) {
      business_ = workspace::testing::BusinessWithAdmin(tx, "duena@tienda.cl", "Kiosko <Luna>");
      other_business_ = workspace::testing::BusinessWithAdmin(tx, "otra@tienda.cl", "Otra Tienda");
      admin_ = Person(tx, "duena@tienda.cl");
      other_admin_ = Person(tx, "otra@tienda.cl");
      // Two members with partial rights: the tests expect the inventory role to neither read nor
      // create charges, and the viewer role to read them.
      for (const auto& [email, role] : {std::pair{"bodega@tienda.cl", "inventory"}, {"mira@tienda.cl", "viewer"}}) {
        const auto account = auth::CreateAccount(tx, email, "Persona", std::string("clave-segura-1"), true);
        access::AddMembership(tx, account.id, business_, role, "active");
      }
      stock_keeper_ = Person(tx, "bodega@tienda.cl");
      viewer_ = Person(tx, "mira@tienda.cl");
    });
    // The processor the server opened signs with the secret it stored; this one reads the same.
    sandbox_ =
        std::make_unique<SandboxProcessor>(config_.public_url, LoadOrCreateProcessorSecret(app_->db(), "sandbox"));
  }
  void TearDown() override {
    // The App goes before its data directory is deleted; the scratch database, declared earlier in
    // the class, is destroyed after both.
    sandbox_.reset();
    app_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The account must already exist, because the lookup result is dereferenced unchecked. That is
  // why SetUp creates the businesses and accounts first.
  static Caller Person(store::Tx& tx, const std::string& email) {
    const auto account = auth::FindAccountByEmail(tx, email);
    return {account->id, "", email};
  }

  // The body passes through ReadChargeInput as it does in the server function, so refusals of bad
  // input and refusals of the caller both surface here.
  json Create(const Caller& who, const json& body, Clock::time_point now = Clock::now()) {
    return CreateCharge(app_->db(), *sandbox_, who, ReadChargeInput(body), now);
  }
  json Charge(double amount = 25000, const std::string& description = "Pedido 1042",
              Clock::time_point now = Clock::now()) {
    return Create(admin_, {{"businessId", business_}, {"amount", amount}, {"description", description}}, now);
  }
  // The procedure reads the real clock, so a test about expiry must move the moment a charge is
  // made, not the moment it is listed.
  json List(const Caller& who, const std::string& business, int64_t limit = 50) {
    return app_->Invoke(who, "list_payment_requests", {{"target_business_id", business}, {"target_limit", limit}}).body;
  }
  // Keys in `page` are added to the business id. An empty object leaves the limit out altogether,
  // which is how the default page size gets exercised.
  json Page(const json& page) {
    json args = {{"target_business_id", business_}};
    args.update(page);
    return app_->Invoke(admin_, "list_payment_requests", args).body;
  }
  // The id is whatever follows the last slash of the checkout address.
  static std::string CheckoutId(const json& charge) {
    const auto url = charge["checkoutUrl"].get<std::string>();
    return url.substr(url.rfind('/') + 1);
  }
  Settlement Confirm(const Delivery& delivery, Clock::time_point now = Clock::now()) {
    return ReceiveConfirmation(app_->db(), *sandbox_, delivery, now);
  }
  // Signs a genuine decision for the charge's own amount, dated `at` in whole seconds. Tests that
  // need a wrong amount, id or outcome call Decide themselves.
  Delivery Decision(const json& charge, const std::string& outcome, Clock::time_point at = Clock::now()) {
    return sandbox_->Decide(CheckoutId(charge), outcome, charge["amount"].get<int64_t>(),
                            std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
  }
  // Looks only at the newest 50 charges of the first business; a reference not among them gives
  // "missing" rather than a failure.
  std::string StatusOf(const json& charge) {
    for (const auto& row : List(admin_, business_)) {
      if (row["reference"] == charge["reference"]) return row["status"];
    }
    return "missing";
  }
  // Turns a call into its error code so that refusals can be compared in tables. "accepted" stands
  // for no throw, and an exception of another type passes through and fails the test.
  static std::string RefusalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.code;
    }
    return "accepted";
  }

  Config config_;
  std::unique_ptr<store::testdb::ScratchDatabase> scratch_;
  std::filesystem::path dir_;
  std::unique_ptr<App> app_;
  std::unique_ptr<SandboxProcessor> sandbox_;
  std::string business_, other_business_;
  Caller admin_, other_admin_, stock_keeper_, viewer_;
};

TEST_P(PaymentLinks, AChargeIsBornPendingWithItsCheckoutAndExpiry) {
  // One captured instant serves both the creation and the expected expiry, so the two ISO texts
  // can be compared exactly.
  const auto now = Clock::now();
  const auto first = Create(
      admin_, {{"businessId", business_}, {"amount", 25000}, {"description", "  Pedido 1042 "}, {"payerEmail", "  "}},
      now);
  EXPECT_EQ(first["reference"], "COB-000001");
  EXPECT_EQ(first["amount"], 25000);
  EXPECT_EQ(first["description"], "Pedido 1042");
  EXPECT_EQ(first["expiresAt"], ToIso(now + 24h));
  EXPECT_EQ(first["isTest"], true) << "the sandbox moves no money";
  // rfind with position 0 is a prefix test. The configured public address ends in a slash, so this
  // also shows that the slash is not doubled.
  EXPECT_EQ(first["checkoutUrl"].get<std::string>().rfind("https://caja.tienda.cl/pagos/sandbox/", 0), 0u)
      << first["checkoutUrl"];
  const auto second = Create(
      admin_, {{"businessId", business_}, {"amount", 1}, {"description", "Seña"}, {"payerEmail", "Cliente@Correo.cl"}});
  EXPECT_EQ(second["reference"], "COB-000002");
  EXPECT_NE(CheckoutId(first), CheckoutId(second));
  // The stored column is read directly, since what matters here is a database null as opposed to
  // an empty text.
  const auto emails = app_->db().Read([&](store::Tx& tx) {
    return tx.query("SELECT payer_email FROM payment_requests ORDER BY entry_number", {}).rows;
  });
  EXPECT_TRUE(emails.at(0).is_null("payer_email")) << "a blank e-mail is kept as none";
  EXPECT_EQ(emails.at(1).text("payer_email"), "Cliente@Correo.cl");

  // Another business counts its references on its own.
  EXPECT_EQ(
      Create(other_admin_, {{"businessId", other_business_}, {"amount", 900}, {"description", "Pan"}})["reference"],
      "COB-000001");

  // The charge of the other business must not appear, so two rows are expected although three
  // charges exist.
  const auto rows = List(admin_, business_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["reference"], "COB-000002") << "newest first";
  EXPECT_EQ(rows[1]["status"], "pending");
  EXPECT_EQ(rows[1]["checkout_url"], first["checkoutUrl"]);
  EXPECT_EQ(rows[1]["expires_at"], first["expiresAt"]);
  EXPECT_EQ(rows[1]["amount"], 25000);
  EXPECT_EQ(rows[1]["is_test"], true);
  EXPECT_EQ(List(admin_, business_, 1).size(), 1u);
  EXPECT_EQ(List(viewer_, business_).size(), 2u) << "reading needs sales.read only";
}

TEST_P(PaymentLinks, BadChargesAndOutsidersAreRefused) {
  const struct {
    json body;
    const char* code;
  } cases[] = {
      {{{"amount", 0}, {"description", "Pedido"}}, "INVALID_AMOUNT"},
      {{{"amount", -10}, {"description", "Pedido"}}, "INVALID_AMOUNT"},
      {{{"amount", 10.5}, {"description", "Pedido"}}, "INVALID_AMOUNT"},
      {{{"amount", "1000"}, {"description", "Pedido"}}, "INVALID_AMOUNT"},
      {{{"amount", 1e12}, {"description", "Pedido"}}, "INVALID_AMOUNT"},
      {{{"description", "Pedido"}}, "INVALID_AMOUNT"},
      {{{"amount", 1000}, {"description", " a "}}, "INVALID_DESCRIPTION"},
      {{{"amount", 1000}, {"description", std::string(161, 'x')}}, "INVALID_DESCRIPTION"},
      {{{"amount", 1000}, {"description", 42}}, "INVALID_DESCRIPTION"},
      {{{"amount", 1000}, {"description", "Pedido"}, {"payerEmail", "no-es-correo"}}, "INVALID_EMAIL"},
      {{{"amount", 1000}, {"description", "Pedido"}, {"payerEmail", 7}}, "INVALID_EMAIL"},
  };
  for (const auto& c : cases) {
    auto body = c.body;
    // The business is filled in so that the field under test is the only thing wrong with the
    // body. The cases cover zero, negative, fractional, textual, excessive and absent amounts, and
    // a description that trims to one character.
    body["businessId"] = business_;
    EXPECT_EQ(RefusalOf([&] { Create(admin_, body); }), c.code) << body.dump();
  }
  // Without a business the refusal carries the general bad-argument code, not one of the charge
  // codes.
  EXPECT_EQ(RefusalOf([&] { Create(admin_, {{"amount", 10}, {"description", "Pedido"}}); }), "22023");
  const json good = {{"businessId", business_}, {"amount", 1000}, {"description", "Pedido"}};
  EXPECT_EQ(RefusalOf([&] { Create(stock_keeper_, good); }), "42501") << "needs sales.create";
  EXPECT_EQ(RefusalOf([&] { Create(other_admin_, good); }), "42501") << "another business";
  EXPECT_EQ(RefusalOf([&] { Create(Caller{}, good); }), "42501");
  EXPECT_EQ(List(admin_, business_).size(), 0u) << "nothing refused was stored";

  // With one charge stored, the empty list seen by the other business below shows separation and
  // not merely an empty table.
  Charge();
  EXPECT_EQ(RefusalOf([&] { List(other_admin_, business_); }), "42501");
  EXPECT_EQ(RefusalOf([&] { List(stock_keeper_, business_); }), "42501") << "needs sales.read";
  EXPECT_EQ(List(other_admin_, other_business_).size(), 0u);
  EXPECT_EQ(RefusalOf([&] { List(admin_, business_, 0); }), "22023");
}

TEST_P(PaymentLinks, OnlyAGenuineFreshConfirmationSettlesACharge) {
  const auto charge = Charge();
  const auto approve = Decision(charge, "approved");

  Delivery forged = approve;
  // Same charge, outcome and amount, but signed with a different secret, so only the signature can
  // give it away.
  forged.signature = SandboxProcessor(config_.public_url, std::string(32, 's'))
                         .Decide(CheckoutId(charge), "approved", 25000, NowUnix())
                         .signature;
  auto altered = approve;
  // Both words have eight letters, so the body keeps its length and shape while the signature
  // still belongs to the old text.
  altered.body.replace(altered.body.find("approved"), 8, "rejected");
  const auto other = Charge(25000, "Otro pedido");
  auto moved = approve;  // a genuine confirmation carried over to another charge
  moved.body.replace(moved.body.find(CheckoutId(charge)), CheckoutId(charge).size(), CheckoutId(other));
  const struct {
    Delivery delivery;
    Clock::time_point arrives;
    const char* code;
  } refused[] = {
      {forged, Clock::now(), "INVALID_SIGNATURE"},
      {altered, Clock::now(), "INVALID_SIGNATURE"},
      {moved, Clock::now(), "INVALID_SIGNATURE"},
      {{approve.body, ""}, Clock::now(), "INVALID_SIGNATURE"},
      {approve, Clock::now() + 10min, "STALE_CONFIRMATION"},
      {sandbox_->Decide(CheckoutId(charge), "approved", 2500, NowUnix()), Clock::now(), "PAYMENT_AMOUNT_MISMATCH"},
      {sandbox_->Decide("no-existe-este-pago", "approved", 25000, NowUnix()), Clock::now(), "PAYMENT_NOT_FOUND"},
      {sandbox_->Decide(CheckoutId(charge), "paid", 25000, NowUnix()), Clock::now(), "22023"},
  };
  // These deliveries all run before the genuine one. The last three are properly signed and fail
  // on their content: 2500 pesos against a charge of 25000, an unknown checkout, and an outcome
  // outside the accepted words.
  for (const auto& r : refused) {
    EXPECT_EQ(RefusalOf([&] { Confirm(r.delivery, r.arrives); }), r.code) << r.delivery.body;
  }
  EXPECT_EQ(StatusOf(charge), "pending");
  EXPECT_EQ(StatusOf(other), "pending");

  // This very delivery was refused above as stale when it arrived ten minutes late; that refusal
  // must not have used it up.
  const auto settled = Confirm(approve);
  EXPECT_EQ(settled.status, "approved");
  EXPECT_TRUE(settled.changed);
  EXPECT_EQ(StatusOf(charge), "approved");
  // The same confirmation again, or another notice of the same payment, changes nothing.
  EXPECT_FALSE(Confirm(approve).changed);
  // A newly signed decision with the same outcome counts as a repeat, not as a conflict.
  EXPECT_FALSE(Confirm(Decision(charge, "approved")).changed);
  // A paid charge never goes back, not even when the time has run out.
  EXPECT_EQ(RefusalOf([&] { Confirm(Decision(charge, "rejected")); }), "PAYMENT_ALREADY_SETTLED");
  EXPECT_EQ(StatusOf(charge), "approved");

  // Rejection is just as final as approval: repeating it changes nothing, and a later approval is
  // refused.
  EXPECT_EQ(Confirm(Decision(other, "rejected")).status, "rejected");
  EXPECT_FALSE(Confirm(Decision(other, "rejected")).changed);
  EXPECT_EQ(RefusalOf([&] { Confirm(Decision(other, "approved")); }), "PAYMENT_ALREADY_SETTLED");
  EXPECT_EQ(StatusOf(other), "rejected");
}

TEST_P(PaymentLinks, ALinkExpiresAfterADay) {
  const auto now = Clock::now();
  // Made one second more than a day ago, this charge has just expired, while the next one has 30
  // seconds left. The listing uses the real clock, so the test has to reach its check within that
  // time.
  const auto old = Charge(5000, "Pedido viejo", now - 24h - 1s);
  const auto nearly = Charge(7000, "Pedido a tiempo", now - 24h + 30s);
  EXPECT_EQ(StatusOf(old), "expired");
  EXPECT_EQ(StatusOf(nearly), "pending");
  EXPECT_EQ(RefusalOf([&] { Confirm(Decision(old, "approved")); }), "PAYMENT_EXPIRED");
  EXPECT_EQ(StatusOf(old), "expired");
  // Paid before the expiry, notified a little after: the moment of payment counts.
  const auto paid = Decision(nearly, "approved", now);
  // The notice arrives 30 seconds after the expiry but is dated 30 seconds before it, and is still
  // fresh enough to be accepted.
  EXPECT_EQ(Confirm(paid, now + 60s).status, "approved");
  EXPECT_EQ(StatusOf(nearly), "approved") << "a settled charge does not expire";
}

// Fifty-three charges, more than a page, made within the same second: the pages follow the order in
// which they were made, newest first, each continuing below the last one shown.
TEST_P(PaymentLinks, PagesRunNewestFirstWithoutRepeatsOrGaps) {
  const auto now = Clock::now();
  // Amounts run from 1001 to 1053 in order of creation, so an amount identifies a charge's place.
  // The shared instant means time alone cannot order them.
  for (int i = 1; i <= 53; ++i) Charge(1000 + i, "Pedido " + std::to_string(i), now);
  const auto amounts = [](const json& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r["amount"].get<int>());
    return out;
  };
  std::vector<int> all;
  for (int i = 53; i >= 1; --i) all.push_back(1000 + i);

  // The default page holds 1053 down to 1004, leaving three charges out.
  EXPECT_EQ(amounts(Page(json::object())), std::vector<int>(all.begin(), all.begin() + 50)) << "50 by default";
  std::vector<int> seen;
  json page = Page({{"target_limit", 6}});
  for (int pages = 1; true; ++pages) {
    // Pages of six need nine rounds for 53 charges, eight full and one of five. The bound ends the
    // loop if the cursor fails to advance.
    ASSERT_LT(pages, 12);
    for (const auto a : amounts(page)) seen.push_back(a);
    if (page.size() < 6) break;
    // The entry number of the last row shown is the cursor, and the next page starts strictly
    // below it.
    page = Page({{"target_limit", 6}, {"target_before_number", page.back()["entry_number"]}});
  }
  EXPECT_EQ(seen, all);

  // A charge made while paging does not shift the pages after the first.
  const auto first = Page({{"target_limit", 5}});
  // The first page ended at 1049. Skipping five rows by position would now show 1049 again,
  // whereas the cursor continues at 1048.
  Charge(9999, "Nuevo", now);
  EXPECT_EQ(amounts(Page({{"target_limit", 3}, {"target_before_number", first.back()["entry_number"]}})),
            (std::vector<int>{1048, 1047, 1046}));
  EXPECT_EQ(RefusalOf([&] { Page({{"target_limit", 201}}); }), "22023") << "refused, not cut to 200";
}

// Runs the whole suite once per engine, with the engine's name as the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Engines, PaymentLinks, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::payments
