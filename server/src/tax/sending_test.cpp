/*
 * Runs a whole app against an in-process HTTP server that plays the tax authority, and checks that
 * sales reach it in envelopes and come back decided. The fixture starts that server before the
 * app, points the app at its address, and gives the business a certificate, folio ranges and
 * settings. The tests then sell through the app's own procedures while the server can be held, so
 * that documents pile up at a known moment. The sender works on its own thread, so results are
 * polled for rather than read at once. What arrived is read from the server's records, and what
 * was decided from the sending list.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app_testing.h"
#include "core/ids.h"
#include "tax/crypto.h"
#include "tax/sending.h"
#include "tax/tax.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPassword = "clave del certificado";

using detail::Base64;

// Polls `done` up to 600 times, 25 ms apart, so it gives up after about 15 seconds plus the time
// the checks take. `done` runs on the test's thread and must bear being called many times.
template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(25ms);
  }
  // One more look after the last pause, so that a change during that pause still counts.
  return done();
}

// Turns the angle brackets into entities, so that one XML document can travel as plain text inside
// another.
std::string Escaped(const std::string& xml) {
  std::string out;
  for (char c : xml) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// Wraps `inner` in the authority's answer element, escapes that whole document, and puts it in a
// SOAP envelope. A client therefore has to parse twice: the envelope first, then the text found in
// its return element.
std::string SoapReturn(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns1:Response><ns1:Return>" +
         Escaped("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\">" +
                 inner + "</SII:RESPUESTA>") +
         "</ns1:Return></ns1:Response></soapenv:Body></soapenv:Envelope>";
}

// A stand-in of the authority's boleta and DTE services, with their request and answer shapes:
// it checks the token on every call and the signature of the seed it was asked to sign, records
// each envelope's folios, and decides each document (accepted, or rejected where told to).
class StandInAuthority {
 public:
  // Registers the handlers, then binds and starts listening, so the server is reachable once the
  // constructor returns. The handlers run on the HTTP library's threads, which is why they share
  // state only under `mutex_`.
  explicit StandInAuthority(std::string certificate_pem) : certificate_pem_(std::move(certificate_pem)) {
    // A request is counted before it waits, so WaitForRequests sees it even while the authority is
    // held. The wait gives up the mutex, which lets Hold, Release and other requests go on. The
    // lock ends with this function: Seed, TokenFor, Authorized and Receive take the same
    // non-recursive mutex afterwards and would deadlock if it were still held. The handlers copy
    // this lambda, since it is a local of the constructor.
    const auto gate = [this](const httplib::Request& req) {
      std::unique_lock lock(mutex_);
      ++requests_;
      seen_.notify_all();
      released_.wait(lock, [this] { return !held_; });
      return req.get_header_value("Cookie");
    };
    server_.Get("/recursos/v1/boleta.electronica.semilla", [=, this](const auto& req, auto& res) {
      gate(req);
      res.set_content("<SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_BODY><SEMILLA>" + Seed() +
                          "</SEMILLA></SII:RESP_BODY><SII:RESP_HDR><ESTADO>00</ESTADO></SII:RESP_HDR>"
                          "</SII:RESPUESTA>",
                      "application/xml");
    });
    server_.Post("/recursos/v1/boleta.electronica.token", [=, this](const auto& req, auto& res) {
      gate(req);
      const auto token = TokenFor(req.body);
      // This service refuses a badly signed seed by HTTP status; the SOAP one below answers
      // normally with an empty token.
      if (token.empty()) return void(res.status = 400);
      res.set_content("<SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_BODY><TOKEN>" + token +
                          "</TOKEN></SII:RESP_BODY><SII:RESP_HDR><ESTADO>00</ESTADO></SII:RESP_HDR></SII:RESPUESTA>",
                      "application/xml");
    });
    server_.Post("/recursos/v1/boleta.electronica.envio", [=, this](const auto& req, auto& res) {
      const auto cookie = gate(req);
      if (!Authorized(cookie)) return void(res.status = 401);
      const auto track = Receive(req, true);
      // The track id goes out as a JSON number, while the upload service further down sends it as
      // text inside XML.
      res.set_content(json{{"trackid", std::stoll(track)}, {"estado", "REC"}}.dump(), "application/json");
    });
    // The path carries the RUT's number, its check digit (a word character, as it can be K) and
    // the track id. Only the third group, the track id, is used to find the envelope.
    server_.Get(R"(/recursos/v1/boleta\.electronica\.envio/(\d+)-(\w)-(\d+))", [=, this](const auto& req, auto& res) {
      const auto cookie = gate(req);
      if (!Authorized(cookie)) return void(res.status = 401);
      json rejected = json::array();
      // Taken only now because Authorized has locked and released the same mutex just above.
      std::lock_guard lock(mutex_);
      // `at` throws for a track id that Receive did not give out, so a made-up id cannot pass as
      // an envelope without rejections.
      for (const auto folio : envelopes_.at(req.matches[3].str())) {
        if (rejections_.contains(folio)) {
          rejected.push_back({{"tipo", 39},
                              {"folio", folio},
                              {"estado", "RCH"},
                              {"error", {{{"descripcion", rejections_.at(folio)}}}}});
        }
      }
      // Only rejected folios are listed. With folios 6 to 10 in the envelope and 7 told to be
      // rejected, the list holds 7 alone, and the sender has to take the other four as accepted.
      res.set_content(json{{"estado", "EPR"}, {"detalle_rep_rech", rejected}}.dump(), "application/json");
    });
    server_.Post("/DTEWS/CrSeed.jws", [=, this](const auto& req, auto& res) {
      gate(req);
      res.set_content(SoapReturn("<SII:RESP_BODY><SEMILLA>" + Seed() +
                                 "</SEMILLA></SII:RESP_BODY><SII:RESP_HDR><ESTADO>00</ESTADO></SII:RESP_HDR>"),
                      "text/xml");
    });
    server_.Post("/DTEWS/GetTokenFromSeed.jws", [=, this](const auto& req, auto& res) {
      gate(req);
      // The signed seed comes as a CDATA section inside the SOAP request. The opening mark is 9
      // characters long, so with the mark at position 100 the seed starts at 109 and runs for `end
      // - 109` characters.
      const auto start = req.body.find("<![CDATA[");
      const auto end = req.body.find("]]>");
      const auto token = start == std::string::npos ? "" : TokenFor(req.body.substr(start + 9, end - start - 9));
      res.set_content(SoapReturn("<SII:RESP_BODY><TOKEN>" + token + "</TOKEN></SII:RESP_BODY>"), "text/xml");
    });
    server_.Post("/cgi_dte/UPL/DTEUpload", [=, this](const auto& req, auto& res) {
      const auto cookie = gate(req);
      // A refused token is told by a status of 5 in the body under an ordinary HTTP 200, unlike
      // the boleta service's 401, so the client has to read the body to notice it.
      if (!Authorized(cookie)) {
        return res.set_content("<RECEPCIONDTE><STATUS>5</STATUS></RECEPCIONDTE>", "text/html");
      }
      res.set_content("<RECEPCIONDTE><STATUS>0</STATUS><TRACKID>" + Receive(req, false) + "</TRACKID></RECEPCIONDTE>",
                      "text/html");
    });
    server_.Post("/DTEWS/QueryEstUp.jws", [=, this](const auto& req, auto& res) {
      gate(req);
      // This call carries its token in the SOAP body and not in the cookie; the cookie's prefix is
      // put in front of it below so that Authorized can check both forms.
      const std::regex token(R"(<Token>([^<]*)</Token>)"), track(R"(<TrackId>(\d+)</TrackId>)");
      std::smatch t, k;
      if (!std::regex_search(req.body, t, token) || !std::regex_search(req.body, k, track) ||
          !Authorized("TOKEN=" + t[1].str())) {
        return res.set_content(SoapReturn("<SII:RESP_HDR><ESTADO>-11</ESTADO><GLOSA>TOKEN</GLOSA></SII:RESP_HDR>"),
                               "text/xml");
      }
      // The answer gives counts, not folios, and is fixed at one document reported and one
      // accepted. It fits only envelopes holding a single document, and Reject has no effect on
      // this service.
      res.set_content(SoapReturn("<SII:RESP_HDR><ESTADO>EPR</ESTADO></SII:RESP_HDR><SII:RESP_BODY><INFORMADOS>1"
                                 "</INFORMADOS><ACEPTADOS>1</ACEPTADOS><RECHAZADOS>0</RECHAZADOS><REPAROS>0"
                                 "</REPAROS></SII:RESP_BODY>"),
                      "text/xml");
    });
    // Binding happens before the thread starts, so `port_` is known and url() is right by the time
    // the app is configured with it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Release comes first: a handler still waiting in the gate would keep the server from finishing,
  // and the join would hang.
  ~StandInAuthority() {
    Release();
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // While held, every request is taken in and left unanswered.
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    // All waiters are woken, since several requests may be held at once, from more than one
    // server.
    released_.notify_all();
  }
  // Waits up to 10 seconds for the total number of requests since construction to reach `count`,
  // held ones included, and answers false if it does not.
  bool WaitForRequests(int count) {
    std::unique_lock lock(mutex_);
    return seen_.wait_for(lock, 10s, [&] { return requests_ >= count; });
  }
  // Has to be called before the envelope's decision is asked for, as the list is read at that
  // moment. It is keyed by folio alone and consulted only for boletas.
  void Reject(int64_t folio, std::string reason) {
    std::lock_guard lock(mutex_);
    rejections_[folio] = std::move(reason);
  }
  // The folios of each envelope received, by kind, in order of arrival.
  std::vector<std::vector<int64_t>> Envelopes(bool boletas) {
    std::lock_guard lock(mutex_);
    return boletas ? boleta_envelopes_ : dte_envelopes_;
  }
  // Counts the distinct tokens given out, so a sender that asked for a new one on each call would
  // show here.
  int tokens() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(tokens_.size());
  }
  // The last thing found wrong with a request, or empty. Handlers run on other threads, so they
  // leave it here for the test's thread to assert on.
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  // Seeds count up from 1, so no two are alike and the latest is always the value of `seeds_`.
  std::string Seed() {
    std::lock_guard lock(mutex_);
    return std::to_string(++seeds_);
  }
  // A token for a seed this authority gave, signed by the business's certificate.
  std::string TokenFor(const std::string& signed_seed) {
    // The signature is checked by the xmlsec1 program, which reads files, so it judges the app's
    // signing independently of the app's own code. The directory has a fresh name because requests
    // may overlap.
    const auto dir = std::filesystem::temp_directory_path() / ("tendalia-seed-" + NewUuid());
    std::filesystem::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the command runs.
    std::ofstream(dir / "seed.xml", std::ios::binary) << signed_seed;
    std::ofstream(dir / "cert.pem", std::ios::binary) << certificate_pem_;
    const bool valid = std::system(("xmlsec1 --verify --pubkey-cert-pem " + (dir / "cert.pem").string() + " " +
                                    (dir / "seed.xml").string() + " >/dev/null 2>&1")
                                       .c_str()) == 0;
    std::filesystem::remove_all(dir);
    // Locked only after the command has finished, so that a slow check does not block the other
    // handlers.
    std::lock_guard lock(mutex_);
    // The signature must hold and the seed must be the latest one given: after the third seed the
    // document has to contain 3, and the token is then T3.
    if (!valid || signed_seed.find("<Semilla>" + std::to_string(seeds_) + "</Semilla>") == std::string::npos) {
      failure_ = "a seed not signed as asked: " + signed_seed.substr(0, 200);
      return "";
    }
    tokens_.insert("T" + std::to_string(seeds_));
    return "T" + std::to_string(seeds_);
  }
  // Accepts only a cookie that starts with the prefix and names a token from TokenFor; the 6
  // skipped characters are that prefix.
  bool Authorized(const std::string& cookie) {
    std::lock_guard lock(mutex_);
    return cookie.starts_with("TOKEN=") && tokens_.contains(cookie.substr(6));
  }
  // Reads the folios out of the uploaded envelope in the order they stand there, files them under
  // a new track id and returns it. An envelope of the wrong kind or company is noted in `failure_`
  // but still recorded, so the test can see both.
  std::string Receive(const httplib::Request& req, bool boletas) {
    const auto envelope = req.get_file_value("archivo").content;
    std::vector<int64_t> folios;
    const std::regex folio(R"(<Folio>(\d+)</Folio>)");
    for (std::sregex_iterator i(envelope.begin(), envelope.end(), folio), end; i != end; ++i) {
      folios.push_back(std::stoll((*i)[1].str()));
    }
    std::lock_guard lock(mutex_);
    if (req.get_file_value("rutCompany").content != "76543210" ||
        envelope.find(boletas ? "<EnvioBOLETA" : "<EnvioDTE") == std::string::npos) {
      failure_ = "an envelope not as the service takes it";
    }
    (boletas ? boleta_envelopes_ : dte_envelopes_).push_back(folios);
    // Track ids start at 1001 and are shared by both services, so a boleta envelope and a factura
    // envelope cannot have the same key in `envelopes_`.
    const auto track = std::to_string(1000 + ++tracks_);
    envelopes_[track] = folios;
    return track;
  }

  std::string certificate_pem_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards the fields below it, apart from the condition variables. `released_` is signalled when
  // the hold ends, `seen_` when a request arrives.
  std::mutex mutex_;
  std::condition_variable released_, seen_;
  bool held_ = false;
  int requests_ = 0, seeds_ = 0, tracks_ = 0;
  std::set<std::string> tokens_;
  std::map<int64_t, std::string> rejections_;
  std::map<std::string, std::vector<int64_t>> envelopes_;
  std::vector<std::vector<int64_t>> boleta_envelopes_, dte_envelopes_;
  std::string failure_;
};

class TaxSending : public testing::AppTest {
 protected:
  void Configure(Config& config) override {
    const auto p12 = MakeSandboxCertificate("Dueña", "12.345.678-5", kPassword, Clock::now());
    p12_ = p12;
    authority_ = std::make_unique<StandInAuthority>(ReadCertificate(p12, kPassword, Clock::now()).certificate_pem);
    config.tax_authority_url = authority_->url();
    config.tax_send_pause_ms = 100;
    // A small limit, so that a dozen sales are enough to fill more than one envelope.
    config.tax_boletas_per_envelope = 5;
  }
  void SetUp() override {
    AppTest::SetUp();
    if (!Ready()) return;
    // Written straight to the table. The same RUT is in the folio files below, and its number
    // without the check digit is what Receive expects as the company.
    app_->db().Write(
        [&](store::Tx& tx) { tx.query("UPDATE businesses SET rut = '76.543.210-3' WHERE id = $1", {business_}); });
    // The app's own sandbox key signs the folio files, because the Issuer accepts those signed by
    // the key stored in its database.
    const auto key = LoadOrCreateSandboxAuthorityKey(app_->db());
    product_ = Call("create_product", {{"target_internal_code", "K-1"},
                                       {"target_name", "Café"},
                                       {"target_purchase_price", 700},
                                       {"target_sale_price", 1190},
                                       {"target_unit_code", "unidad"},
                                       {"target_branch_id", branch_},
                                       {"target_initial_stock", 1000}})
                   .get<std::string>();
    Call("upload_tax_certificate", {{"target_certificate_base64", Base64(p12_)}, {"target_password", kPassword}});
    // Each type gets its own range of folios 1 to 100, so boleta 1 and factura 1 both exist and a
    // folio alone does not identify a document.
    for (int type : {kBoleta, kFactura}) {
      Call("upload_folio_authorization",
           {{"target_caf_xml", MakeSandboxCaf(key, "76543210-3", "Kiosko SpA", type, 1, 100, "2026-01-02")}});
    }
    Call("update_tax_settings", {{"target_giro", "Almacén"},
                                 {"target_acteco", {471100}},
                                 {"target_address", "Calle 1"},
                                 {"target_comuna", "Santiago"},
                                 {"target_resolution_number", 0},
                                 {"target_resolution_date", "2026-01-01"},
                                 {"target_environment", "certification"},
                                 {"target_enabled", true}});
  }
  // The authority goes last, so that a sender still working during the base teardown has a server
  // to call.
  void TearDown() override {
    AppTest::TearDown();
    authority_.reset();
  }
  json Call(const std::string& procedure, json args) {
    args["target_business_id"] = business_;
    return app_->Invoke(admin_, procedure, args).body;
  }
  // Sells one unit at its price of 1190, paid in full by card, through whichever app is given, so
  // that a second server can sell too. The fresh operation id makes each call a separate sale, and
  // `extra` replaces or adds arguments, such as the document type and customer of a factura.
  json Sell(App& app, json extra = json::object()) {
    json args = {{"target_business_id", business_},
                 {"target_branch_id", branch_},
                 {"target_items", {{{"product_id", product_}, {"quantity", 1}}}},
                 {"target_discount_amount", 0},
                 {"target_payments", {{{"method", "debit_card"}, {"amount", 1190}, {"tendered", 0}}}},
                 {"target_notes", ""},
                 {"target_operation_id", NewUuid()}};
    args.update(extra);
    return app.Invoke(admin_, "create_sale_v2", args).body.at(0);
  }
  std::vector<SendingEntry> Listed(bool rejected_only = false) {
    return app_->db().Read([&](store::Tx& tx) { return ListSending(tx, rejected_only); });
  }
  // True when nothing is pending or sent, which includes an empty list, so the sales must be
  // recorded before it is polled.
  bool AllDecided() {
    const auto listed = Listed();
    return std::none_of(listed.begin(), listed.end(),
                        [](const auto& d) { return d.status == "pending" || d.status == "sent"; });
  }

  std::string p12_, product_;
  std::unique_ptr<StandInAuthority> authority_;
};

// A day's boletas wait while the authority is unavailable, then go out grouped in envelopes of
// the authority's limit with one token; each is decided as the authority said, a factura goes
// through the other service, and a rejection is kept with its reason.
TEST_P(TaxSending, ADayOfSalesGoesOutInGroupedEnvelopes) {
  if (!Ready()) return;
  // Held before the first sale, so that the sender gets stuck on its first request while the rest
  // of the sales queue up.
  authority_->Hold();
  for (int i = 0; i < 12; ++i) Sell(*app_);
  ASSERT_TRUE(authority_->WaitForRequests(1)) << "the sender never called the authority";
  const auto customer = Call("save_customer", {{"target_name", "Ferretería Sur Ltda."},
                                               {"target_rut", "77.777.777-7"},
                                               {"target_giro", "Ferretería"},
                                               {"target_address", "Los Aromos 12"},
                                               {"target_comuna", "Temuco"}});
  Sell(*app_, {{"target_document_type", 33}, {"target_customer_id", customer.at("id")}});
  // Set while the authority is still held, so that no decision can have been given without it.
  authority_->Reject(7, "Folio 7: monto total no cuadra");
  authority_->Release();

  ASSERT_TRUE(Eventually([&] { return AllDecided(); })) << Listed().front().status;
  EXPECT_EQ(authority_->failure(), "");
  std::multiset<int64_t> received;
  const auto envelopes = authority_->Envelopes(true);
  for (const auto& envelope : envelopes) {
    // Boletas per envelope are bounded by the 5 set in Configure.
    EXPECT_LE(envelope.size(), 5u);
    received.insert(envelope.begin(), envelope.end());
  }
  // The total and the count per folio together rule out both a lost boleta and one sent twice.
  EXPECT_EQ(received.size(), 12u);
  for (int64_t folio = 1; folio <= 12; ++folio) EXPECT_EQ(received.count(folio), 1u) << folio;
  // The sender may have claimed its first envelope after a single sale. The other 11 then need
  // three more (5, 5 and 1), which makes 4; had it found more waiting, fewer would do.
  EXPECT_LE(envelopes.size(), 4u) << "the boletas that waited went out together";
  // The factura has folio 1 of its own range and travels alone.
  EXPECT_EQ(authority_->Envelopes(false), std::vector<std::vector<int64_t>>{{1}});
  EXPECT_EQ(authority_->tokens(), 2) << "one token per service, used for every call";

  const auto listed = Listed();
  // Twelve boletas and one factura.
  ASSERT_EQ(listed.size(), 13u);
  for (const auto& d : listed) {
    // The type matters as well as the folio, since the two types number their documents
    // separately.
    const bool rejected = d.document_type == kBoleta && d.folio == 7;
    EXPECT_EQ(d.status, rejected ? "rejected" : "accepted") << d.document_type << " " << d.folio;
    EXPECT_TRUE(d.track_id.has_value());
  }
  const auto rejected = Listed(true);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].status_detail, "Folio 7: monto total no cuadra");
  // A new document is pending until the authority has answered its upload: held here, so the
  // sender cannot get there first.
  authority_->Hold();
  const auto documents = Call("list_sale_documents", {{"target_sale_id", Sell(*app_).at("sale_id")}});
  EXPECT_EQ(documents.at(0).at("status"), "pending");
  authority_->Release();
}

// An authority that takes the connection and never answers holds up no sale; once it answers,
// everything waiting goes out, after the failed try was kept with its error.
TEST_P(TaxSending, ASilentAuthorityDelaysNoSale) {
  if (!Ready()) return;
  authority_->Hold();
  Sell(*app_);
  ASSERT_TRUE(authority_->WaitForRequests(1));
  // The first sale took folio 1, so these six get 2 to 7 while the sender is still waiting for its
  // answer.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Sell(*app_).at("document").at("folio"), i + 2);
  for (const auto& d : Listed()) EXPECT_EQ(d.status, "pending");
  authority_->Release();
  ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  for (const auto& d : Listed()) EXPECT_EQ(d.status, "accepted") << d.folio;
}

// Two servers on one database: each document reaches the authority once, whoever sends it.
TEST_P(TaxSending, ServersSharingTheDatabaseSendEachDocumentOnce) {
  if (!Ready()) return;
  auto config = config_;
  config.data_dir = (dir_ / "second").string();
  std::filesystem::create_directories(config.data_dir);
  // A local of the test, so it is gone before TearDown takes the authority away.
  App second(config);
  std::thread other([&] {
    for (int i = 0; i < 15; ++i) Sell(second);
  });
  for (int i = 0; i < 15; ++i) Sell(*app_);
  // Both sellers must be done before polling; otherwise AllDecided could be true between two sales
  // and the counts below would come up short.
  other.join();
  ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  std::multiset<int64_t> received;
  for (const auto& envelope : authority_->Envelopes(true)) received.insert(envelope.begin(), envelope.end());
  EXPECT_EQ(received.size(), 30u);
  // The two servers draw from one folio range, so their 30 sales fill 1 to 30 without a gap or a
  // repeat.
  for (int64_t folio = 1; folio <= 30; ++folio) EXPECT_EQ(received.count(folio), 1u) << folio;
}

// Runs the tests once per database engine, with the engine's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, TaxSending, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::tax
