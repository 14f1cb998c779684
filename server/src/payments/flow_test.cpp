// The Flow adapter against a local stand-in of Flow's API (payment/create, payment/getStatus),
// which checks every signature the way Flow documents it, on both engines.

#include "payments/flow.h"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "auth/accounts.h"
#include "core/error.h"
#include "payments/charges.h"
#include "payments/rules.h"
#include "store/test_databases.h"
#include "workspace/testing.h"

namespace tendalia::payments {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(FlowSignature, SignsTheSortedNamesAndValues) {
  // Worked out apart from this code (any HMAC-SHA256 tool over "apiKey…tokenAJ…").
  EXPECT_EQ(
      FlowSignature("my secret", {{"token", "AJ089FF5467367"}, {"apiKey", "1F90971E-8276-4715-97FF-2BLG5030EE3B"}}),
      "191947b8253f1b615adeda260fab7d8c8cc0507b22e19d4742baa00b0e464d44");
  // The names are given out of order, and one value holds spaces, an ampersand and an accent, so
  // this also pins that raw values are signed, not their escaped form. The `s` entry must not
  // affect the result.
  EXPECT_EQ(FlowSignature("k", {{"subject", "Pan amasado & café"},
                                {"currency", "CLP"},
                                {"amount", "25000"},
                                {"commerceOrder", "x"},
                                {"apiKey", "K"},
                                {"s", "ignored"}}),
            "bd035b30ddcc565eb6edc39d8aab5205c816ca61e610e19b8742e11bc5735721");
}

TEST(FlowPaymentTime, ReadsChileanLocalTime) {
  // Dividing a duration by one second gives a plain count, which can be compared with the optional
  // integer.
  const auto utc = [](const char* iso) { return FromIso(iso).value().time_since_epoch() / 1s; };
  EXPECT_EQ(FlowPaymentTime("2026-08-01 13:05:09"), utc("2026-08-01T17:05:09.000Z")) << "winter, UTC-4";
  EXPECT_EQ(FlowPaymentTime("2026-01-15 10:00:00"), utc("2026-01-15T13:00:00.000Z")) << "summer, UTC-3";
  // The hour the clocks go back happens twice: the earlier instant counts.
  EXPECT_EQ(FlowPaymentTime("2026-04-04 23:30:00"), utc("2026-04-05T02:30:00.000Z"));
  // An empty text, a date without a time, an ISO form and a plain word must each give nothing
  // rather than throw.
  for (const char* bad : {"", "2026-08-01", "2026-08-01T13:05:09Z", "ayer"}) {
    EXPECT_EQ(FlowPaymentTime(bad), std::nullopt) << bad;
  }
}

// Flow's way of writing a time: Chilean local time.
std::string FlowTime(Clock::time_point when) {
  // Rounded down to whole seconds first, because %S would otherwise print the clock's fractions
  // too.
  const auto local =
      date::make_zoned(date::locate_zone("America/Santiago"), std::chrono::floor<std::chrono::seconds>(when));
  return date::format("%Y-%m-%d %H:%M:%S", local.get_local_time());
}

// What Flow keeps of each order, and answers about it.
struct StandInOrder {
  // Everything the adapter sent when creating the order, including the key and the signature.
  std::map<std::string, std::string> params;
  // The adapter reads 1 as pending, and an order stays so until Decide changes it.
  int status = 1;
  std::string paid_at;  // paymentData.date, once paid
  int asked = 0;        // payment/getStatus calls about it
};

// A small HTTP server on its own thread that remembers orders and answers about them. Its handlers
// and the test's threads share orders_, so each access to it takes mutex_.
class FlowStandIn {
 public:
  static constexpr const char* kKey = "1F90971E-TEST";
  static constexpr const char* kSecret = "f8759fe42dd960ee606195f63bd77842b875299d";

  FlowStandIn() {
    // The path starts with /api because url() ends in it and the adapter appends the rest.
    server_.Post("/api/payment/create", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Signed has already filled in the 401 answer when it returns false.
      if (!Signed(req, res)) return;
      // Orders are not removed, so the count gives a fresh token each time: TK1000, then TK1001.
      // The lock keeps two simultaneous creations from getting the same one.
      const auto token = "TK" + std::to_string(orders_.size() + 1000);
      orders_[token].params = Params(req);
      res.set_content(json{{"url", "https://flow.test/app/web/pay.php"}, {"token", token}, {"flowOrder", 7000}}.dump(),
                      "application/json");
    });
    server_.Get("/api/payment/getStatus", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (!Signed(req, res)) return;
      // Counted before the lookup, so questions about unknown tokens count too. That is what lets
      // tests show that such a token was not sent at all.
      ++status_calls_;
      const auto it = orders_.find(req.get_param_value("token"));
      if (it == orders_.end()) {
        res.status = 400;
        res.set_content(R"({"code":105,"message":"No services available"})", "application/json");
        return;
      }
      ++it->second.asked;
      // The amount goes out as a floating-point number, so the adapter has to accept more than
      // integers. With paymentData null it must date an approved payment by the moment of asking.
      json answer = {{"flowOrder", 7000},           {"commerceOrder", it->second.params["commerceOrder"]},
                     {"status", it->second.status}, {"amount", std::stod(it->second.params["amount"])},
                     {"currency", "CLP"},           {"paymentData", nullptr}};
      if (!it->second.paid_at.empty()) {
        answer["paymentData"] = {{"date", it->second.paid_at}, {"media", "Webpay"}, {"amount", answer["amount"]}};
      }
      res.set_content(answer.dump(), "application/json");
    });
    // Binding happens before the thread starts, so the port is known as soon as the constructor
    // returns. Letting the system pick it avoids clashes between test runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The loop below holds the constructor until the server is listening, so a test's first
    // request finds it ready.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FlowStandIn() {
    // The order matters: listen_after_bind returns only once the server is stopped, so joining
    // first would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }
  // Returns a copy taken under the lock, so a test can read it while handlers go on changing the
  // original. An unknown token throws.
  StandInOrder Order(const std::string& token) {
    std::lock_guard lock(mutex_);
    return orders_.at(token);
  }
  // Both fields change under one lock, so a status request cannot see the new status with the old
  // time. Leaving out paid_at clears any earlier time.
  void Decide(const std::string& token, int status, const std::string& paid_at = "") {
    std::lock_guard lock(mutex_);
    orders_.at(token).status = status;
    orders_.at(token).paid_at = paid_at;
  }
  // Needs no lock because the counter is atomic.
  int StatusCalls() const { return status_calls_; }

 private:
  // httplib puts query and form fields in the same multimap, so this serves both routes. A
  // repeated name keeps its last value.
  static std::map<std::string, std::string> Params(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : req.params) out[k] = v;
    return out;
  }
  static bool Signed(const httplib::Request& req, httplib::Response& res) {
    const auto params = Params(req);
    // The presence checks come first because at() throws on a missing name. The signature is
    // recomputed with the adapter's own function, so it is the fixed values in the FlowSignature
    // tests that pin the algorithm itself.
    if (params.count("apiKey") && params.at("apiKey") == kKey && params.count("s") &&
        params.at("s") == FlowSignature(kSecret, params)) {
      return true;
    }
    res.status = 401;
    res.set_content(R"({"code":108,"message":"Invalid signature"})", "application/json");
    return false;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, StandInOrder> orders_;
  std::atomic<int> status_calls_ = 0;
};

class FlowPayments : public store::testdb::MigratedDatabaseTest {
 protected:
  void SetUp() override {
    // libsodium returns 1 when it was already initialised, so only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    MigratedDatabaseTest::SetUp();
    // A skip in the base SetUp leaves only that function, so this one has to stop by itself before
    // it uses the database.
    if (IsSkipped()) return;
    db_->Write([&](store::Tx& tx) {
      business_ = workspace::testing::BusinessWithAdmin(tx, "duena@tienda.cl", "Kiosko");
      // The lookup is dereferenced without a check, relying on the line above having created the
      // account in the same transaction.
      admin_ = {auth::FindAccountByEmail(tx, "duena@tienda.cl")->id, "", "duena@tienda.cl"};
    });
  }
  FlowProcessor Flow(const std::string& secret = FlowStandIn::kSecret) {
    return FlowProcessor({flow_.url(), FlowStandIn::kKey, secret}, "https://caja.tienda.cl");
  }
  // Takes whole pesos and converts them, so 25000 is passed on as 2500000 cents. An earlier `made`
  // creates a charge that is already old.
  json Charge(Processor& processor, int64_t pesos, std::optional<std::string> email = "cliente@correo.cl",
              Clock::time_point made = Clock::now()) {
    return CreateCharge(*db_, processor, admin_,
                        {.business_id = business_,
                         .description = "Pedido 1042",
                         .amount_cents = pesos * 100,
                         .payer_email = std::move(email)},
                        made);
  }
  static std::string Token(const json& charge) {
    const auto url = charge["checkoutUrl"].get<std::string>();
    return url.substr(url.find("token=") + 6);
  }
  std::string StatusOf(const json& charge) {
    // Reads the list as of the present moment, so a pending charge whose link has run out comes
    // back as "expired". Only the first 50 rows are searched.
    for (const auto& row : ListCharges(*db_, admin_, business_, 50, Clock::now())) {
      if (row["reference"] == charge["reference"]) return row["status"];
    }
    return "missing";
  }
  // Gives the code of the Error thrown, or "accepted" when nothing is thrown. Other exceptions
  // pass through and fail the test.
  static std::string RefusalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.code;
    }
    return "accepted";
  }

  FlowStandIn flow_;
  std::string business_;
  Caller admin_;
};

TEST_P(FlowPayments, AChargeBecomesAFlowOrder) {
  auto flow = Flow();
  const auto charge = Charge(flow, 25000);
  const auto url = charge["checkoutUrl"].get<std::string>();
  // rfind with position 0 is a prefix test; the digits after TK are left open.
  ASSERT_EQ(url.rfind("https://flow.test/app/web/pay.php?token=TK", 0), 0u) << url;
  const auto order = flow_.Order(url.substr(url.find("token=") + 6));
  EXPECT_EQ(order.params.at("amount"), "25000");
  EXPECT_EQ(order.params.at("currency"), "CLP");
  EXPECT_EQ(order.params.at("subject"), "Pedido 1042");
  EXPECT_EQ(order.params.at("email"), "cliente@correo.cl");
  EXPECT_EQ(order.params.at("commerceOrder"), charge["id"]) << "unique across businesses";
  EXPECT_EQ(order.params.at("urlConfirmation"), "https://caja.tienda.cl/pagos/confirmaciones");
  // One day in seconds: 24 * 60 * 60.
  EXPECT_EQ(order.params.at("timeout"), "86400");

  const auto without_email = [&] { Charge(flow, 1000, std::nullopt); };
  EXPECT_EQ(RefusalOf(without_email), "PAYER_EMAIL_REQUIRED");
  auto wrong_keys = Flow("another-secret");
  EXPECT_EQ(RefusalOf([&] { Charge(wrong_keys, 1000); }), "PROCESSOR_UNAVAILABLE") << "Flow checks the signature";
  const auto rows = ListCharges(*db_, admin_, business_, 50, Clock::now());
  // Both failed attempts left a row beside the successful charge. The loop expects them at
  // positions 0 and 1, so it relies on the newest charges being listed first.
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ(rows[i]["status"], "cancelled") << "a charge Flow never took is closed";
    EXPECT_TRUE(rows[i]["checkout_url"].is_null());
  }
}

TEST_P(FlowPayments, OnlyWhatFlowReportsSettlesACharge) {
  auto flow = Flow();
  const auto paid = Charge(flow, 3990);
  const auto turned_down = Charge(flow, 1200);
  const auto called_off = Charge(flow, 800);
  const auto token = [](const json& c) {
    const auto url = c["checkoutUrl"].get<std::string>();
    return url.substr(url.find("token=") + 6);
  };
  const auto confirm = [&](const std::string& body) {
    return ReceiveConfirmation(*db_, flow, {body, ""}, Clock::now());
  };

  EXPECT_FALSE(confirm("token=" + token(paid)).changed) << "Flow still says pending";
  EXPECT_EQ(StatusOf(paid), "pending");
  const auto asked = flow_.StatusCalls();
  EXPECT_EQ(RefusalOf([&] { confirm("token=TK999999"); }), "PAYMENT_NOT_FOUND") << "no charge has that token";
  EXPECT_EQ(flow_.StatusCalls(), asked) << "a token no charge has is never taken to Flow";
  // Both bodies fail in TokenOf, this one for its characters and the next for lacking the "token="
  // prefix, so neither gets as far as looking for a charge.
  EXPECT_EQ(RefusalOf([&] { confirm("token=../x"); }), "22023");
  EXPECT_EQ(RefusalOf([&] { confirm("pago=ok"); }), "22023");

  // No payment time is given, so the approval is dated by the moment of asking, well before the
  // link expires.
  flow_.Decide(token(paid), 2);
  flow_.Decide(token(turned_down), 3);
  flow_.Decide(token(called_off), 4);
  EXPECT_TRUE(confirm("token=" + token(paid)).changed);
  EXPECT_FALSE(confirm("token=" + token(paid)).changed) << "Flow may notify twice";
  EXPECT_EQ(confirm("token=" + token(turned_down)).status, "rejected");
  EXPECT_EQ(confirm("token=" + token(called_off)).status, "cancelled");
  // Flow now reports a different outcome for a settled charge. The contradiction is refused and
  // the approval stands.
  flow_.Decide(token(paid), 3);
  EXPECT_EQ(RefusalOf([&] { confirm("token=" + token(paid)); }), "PAYMENT_ALREADY_SETTLED");
  EXPECT_EQ(StatusOf(paid), "approved");
  EXPECT_EQ(StatusOf(turned_down), "rejected");
  EXPECT_EQ(StatusOf(called_off), "cancelled");
}

// Flow approved the payment two minutes before the link expired and told us ten minutes after:
// the money was taken, so the charge is paid. One paid after the expiry is not.
TEST_P(FlowPayments, FlowsOwnPaymentTimeDecidesAgainstTheExpiry) {
  auto flow = Flow();
  const auto now = Clock::now();
  const auto made = now - 24h - 10min;  // expired ten minutes ago
  const auto in_time = Charge(flow, 3990, "cliente@correo.cl", made);
  const auto too_late = Charge(flow, 1200, "cliente@correo.cl", made);
  // Measured from `now`, this payment was made 12 minutes ago and the next one 8, while the links
  // ran out 10 minutes ago. Both notices arrive after that, so only Flow's recorded time can tell
  // the two apart.
  flow_.Decide(Token(in_time), 2, FlowTime(made + 24h - 2min));
  flow_.Decide(Token(too_late), 2, FlowTime(made + 24h + 2min));
  EXPECT_EQ(StatusOf(in_time), "expired") << "as it reads before the notice";

  const auto settled = ReceiveConfirmation(*db_, flow, {"token=" + Token(in_time), ""}, now);
  EXPECT_EQ(settled.status, "approved");
  EXPECT_TRUE(settled.changed);
  EXPECT_EQ(StatusOf(in_time), "approved");
  EXPECT_EQ(RefusalOf([&] {
              ReceiveConfirmation(*db_, flow, {"token=" + Token(too_late), ""}, now);
            }),
            "PAYMENT_EXPIRED");
  EXPECT_EQ(StatusOf(too_late), "expired");
}

// A confirmation that never arrives: the server asks Flow itself, on a schedule, each charge by
// one server only; and the payer's return page asks at once.
TEST_P(FlowPayments, PendingChargesAreAskedAboutAgain) {
  auto flow = Flow();
  const auto made = Clock::now();
  const auto charge = Charge(flow, 3990, "cliente@correo.cl", made);
  const auto token = Token(charge);
  const auto asked = [&] { return flow_.Order(token).asked; };

  // One second short of the first delay nothing is due; at exactly the delay the charge is.
  EXPECT_EQ(AskDueCharges(*db_, flow, made + kFirstQueryAfter - 1s), 0) << "a notice normally comes at once";
  EXPECT_EQ(AskDueCharges(*db_, flow, made + kFirstQueryAfter), 1);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(StatusOf(charge), "pending") << "Flow still says pending";
  EXPECT_EQ(AskDueCharges(*db_, flow, made + kFirstQueryAfter + 1s), 0) << "asked once per turn";
  // The first question came at one kFirstQueryAfter and the next pause is twice that, so the
  // second falls due at three, counted from creation.
  const auto second = made + 3 * kFirstQueryAfter;  // the pause has doubled
  EXPECT_EQ(AskDueCharges(*db_, flow, second - 1s), 0);
  flow_.Decide(token, 2, FlowTime(second - 30s));
  EXPECT_EQ(AskDueCharges(*db_, flow, second), 1);
  EXPECT_EQ(StatusOf(charge), "approved");
  EXPECT_EQ(AskDueCharges(*db_, flow, second + 24h), 0) << "a settled charge is not asked about";
  // Two questions in total shows that the calls returning 0 did not reach Flow either.
  EXPECT_EQ(asked(), 2);

  // The return page asks about a pending charge, at most once per spacing.
  const auto other = Charge(flow, 1200, "cliente@correo.cl", made);
  AskOnReturn(*db_, flow, Token(other), made + 5s);
  // One second inside the spacing, so no question goes out. The call further down, at exactly the
  // spacing, does ask and picks up the rejection.
  AskOnReturn(*db_, flow, Token(other), made + 5s + kReturnQuerySpacing - 1s);
  EXPECT_EQ(flow_.Order(Token(other)).asked, 1);
  flow_.Decide(Token(other), 3);
  AskOnReturn(*db_, flow, Token(other), made + 5s + kReturnQuerySpacing);
  EXPECT_EQ(StatusOf(other), "rejected");
  AskOnReturn(*db_, flow, Token(other), made + 1min);
  EXPECT_EQ(flow_.Order(Token(other)).asked, 2) << "a settled charge is not asked about";
  const auto calls = flow_.StatusCalls();
  // Passes without an exception: for an unknown token the return page's question simply does
  // nothing.
  AskOnReturn(*db_, flow, "TK-nadie", made + 1min);
  EXPECT_EQ(flow_.StatusCalls(), calls) << "a token no charge has is never taken to Flow";
}

// Servers sharing the database look for due charges at the same moment: each charge is asked
// about by one of them.
TEST_P(FlowPayments, EachDueChargeIsAskedAboutByOneServer) {
  const auto made = Clock::now();
  std::vector<std::string> tokens;
  // The twelve charges share one creation time, so they fall due together and the threads below
  // compete for all of them.
  for (int i = 0; i < 12; ++i) {
    auto flow = Flow();
    tokens.push_back(Token(Charge(flow, 1000 + i, "cliente@correo.cl", made)));
  }
  std::atomic<int> asked = 0;
  std::vector<std::thread> servers;
  for (int s = 0; s < 4; ++s) {
    servers.emplace_back([&] {
      auto flow = Flow();
      asked += AskDueCharges(*db_, flow, made + kFirstQueryAfter);
    });
  }
  for (auto& t : servers) t.join();
  // The sum shows that no charge was passed over, and the count of one per token that none was
  // asked about twice.
  EXPECT_EQ(asked.load(), 12);
  for (const auto& token : tokens) EXPECT_EQ(flow_.Order(token).asked, 1) << token;
}

// Repeats the whole suite for each engine and uses the engine's name as the test suffix, so a
// failure shows where it happened.
INSTANTIATE_TEST_SUITE_P(Engines, FlowPayments, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::payments
