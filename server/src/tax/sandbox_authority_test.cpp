/*
 * Runs the sandbox tax authority and the shop's own sender against each other over local HTTP and
 * a shared database. The fixture binds a port, points the application's settings at it, registers
 * the sandbox there and then prepares a business that can sell. Sales made through the application
 * are signed and sent in the background, so the tests poll the stored documents until they are
 * decided. Other tests build envelopes by hand and upload them directly, to provoke refusals that
 * the shop's sender would not cause. The manual variant takes the decisions through the sandbox's
 * page.
 */
#include "tax/sandbox_authority.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <cstring>
#include <regex>
#include <thread>

#include "app_testing.h"
#include "core/ids.h"
#include "tax/crypto.h"
#include "tax/sending.h"
#include "tax/store.h"
#include "tax/tax.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Creates the certificate, goes with it in the upload and opens it again in the tests, so the
// three uses must agree.
constexpr const char* kPassword = "clave del certificado";

using detail::Base64;

// Polls because sending happens on another thread. It sleeps 800 times 25 ms, about 20 seconds
// plus the time `done` takes, and answers true as soon as the condition holds.
template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 800; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(25ms);
  }
  // One last look after the final sleep, so a change during it still counts.
  return done();
}

// The server's sender talks to the sandbox authority exactly as to the real one: over HTTP, at
// the address its settings give. Here the sandbox is served on a port of its own, on the same
// database, so that tests can also speak to it directly.
class SandboxAuthorityTest : public testing::AppTest {
 protected:
  // Read in SetUp rather than in a constructor, so that a derived fixture's answer is the one
  // used.
  virtual bool Manual() const { return false; }
  void Configure(Config& config) override {
    // Binding before listening makes the port number known while the settings are still being
    // filled in; url() is built from it on the next line.
    port_ = http_.bind_to_any_port("127.0.0.1");
    config.tax_authority_url = url();
    config.tax_send_pause_ms = 100;
    // Small enough that a day's sales need several envelopes: 20 boletas at 5 each take at least
    // 4.
    config.tax_boletas_per_envelope = 5;
  }
  void SetUp() override {
    AppTest::SetUp();
    // Leaves the listener thread unstarted, which is why TearDown asks whether it can be joined.
    if (!Ready()) return;
    key_ = LoadOrCreateSandboxAuthorityKey(app_->db());
    // The sandbox trusts CAFs signed with key_, the same key that signs the shop's ranges below.
    // The keys are a member because the registered handlers go on using them after SetUp returns.
    keys_.public_keys_pem = {PublicKeyOf(key_)};
    RegisterSandboxAuthority(http_, app_->db(), keys_, {.manual = Manual()});
    // Started only after the routes are registered, so no request finds a server without them.
    listening_ = std::thread([this] { http_.listen_after_bind(); });
    // The RUT must be the one in the CAFs and in the hand-made envelopes, there written
    // 76543210-3.
    app_->db().Write(
        [&](store::Tx& tx) { tx.query("UPDATE businesses SET rut = '76.543.210-3' WHERE id = $1", {business_}); });
    p12_ = MakeSandboxCertificate("Dueña", "12.345.678-5", kPassword, Clock::now());
    product_ = Call("create_product", {{"target_internal_code", "K-1"},
                                       {"target_name", "Café"},
                                       {"target_purchase_price", 700},
                                       {"target_sale_price", 1190},
                                       {"target_unit_code", "unidad"},
                                       {"target_branch_id", branch_},
                                       {"target_initial_stock", 1000}})
                   .get<std::string>();
    Call("upload_tax_certificate", {{"target_certificate_base64", Base64(p12_)}, {"target_password", kPassword}});
    // Both types get folios 1 to 100, so the same number can exist as a boleta and as a factura.
    for (int type : {kBoleta, kFactura}) {
      Call("upload_folio_authorization",
           {{"target_caf_xml", MakeSandboxCaf(key_, "76543210-3", "Kiosko SpA", type, 1, 100, "2026-01-02")}});
    }
    // Sending is enabled last, once the certificate and the folio ranges are in place. The
    // resolution date is the one Envelope() also writes.
    Call("update_tax_settings", {{"target_giro", "Almacén"},
                                 {"target_acteco", {471100}},
                                 {"target_address", "Calle 1"},
                                 {"target_comuna", "Santiago"},
                                 {"target_resolution_number", 0},
                                 {"target_resolution_date", "2026-01-01"},
                                 {"target_environment", "certification"},
                                 {"target_enabled", true}});
  }
  void TearDown() override {
    AppTest::TearDown();  // the server's sender stops before the authority it talks to
    // stop() makes listen_after_bind return; without it the join would wait forever.
    http_.stop();
    if (listening_.joinable()) listening_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + kSandboxAuthorityPath; }
  // Adds the fixture's business to the arguments and runs as the administrator, answering only the
  // body.
  json Call(const std::string& procedure, json args) {
    args["target_business_id"] = business_;
    return app_->Invoke(admin_, procedure, args).body;
  }
  // Sells one unit at 1190, paid exactly by card. Keys in `extra` replace the defaults, as the
  // factura does with its type and customer. Each call makes a new operation id, so repeated calls
  // are separate sales.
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
  std::vector<SendingEntry> Listed() {
    return app_->db().Read([&](store::Tx& tx) { return ListSending(tx, false); });
  }
  // An empty list does not count as decided, or a wait could end before the first sale was listed.
  bool AllDecided() {
    const auto listed = Listed();
    return !listed.empty() && std::none_of(listed.begin(), listed.end(),
                                           [](const auto& d) { return d.status == "pending" || d.status == "sent"; });
  }
  // What the sandbox holds of each folio of a type: how many copies, and of those how many were repeats.
  std::map<int64_t, std::pair<int64_t, int64_t>> Received(int type) {
    std::map<int64_t, std::pair<int64_t, int64_t>> out;
    app_->db().Read([&](store::Tx& tx) {
      for (const auto& r :
           tx.query("SELECT folio, status FROM tax_sandbox_documents WHERE document_type = $1", {int64_t{type}}).rows) {
        // A folio seen for the first time starts at (0, 0). One original and one repeat therefore
        // end as (2, 1).
        auto& [copies, repeats] = out[r.integer("folio")];
        ++copies;
        if (r.text("status") == "repeated") ++repeats;
      }
    });
    return out;
  }
  // Uploads `envelope` as the server's sender would and answers the sandbox's decision.
  EnvelopeState Upload(const std::string& envelope, bool boletas) {
    AuthorityClient client;
    const Sender sender{"76543210-3", "12345678-5", ReadCertificate(p12_, kPassword, Clock::now())};
    const auto at = SingleAddress(url());
    const auto track = client.Upload(at, boletas, sender, envelope, {});
    return client.Status(at, boletas, sender, track, {});
  }
  // Signs the envelope anew around the given documents without touching them, so a document
  // altered beforehand travels inside an envelope whose own signature is valid.
  std::string Envelope(const std::vector<std::string>& documents, bool boletas = true) {
    return SignEnvelope(boletas,
                        {.emitter_rut = "76543210-3",
                         .sender_rut = "12345678-5",
                         .resolution_date = "2026-01-01",
                         .signed_at = "2026-03-01T10:00:00"},
                        documents, ReadCertificate(p12_, kPassword, Clock::now()));
  }
  // A stored document's signed XML and what it was signed from.
  std::pair<std::string, PendingDocument> Stored(int64_t folio) {
    return app_->db().Read([&](store::Tx& tx) {
      const auto r =
          tx.query("SELECT document_xml, sign_data FROM tax_documents WHERE document_type = 39 AND folio = $1", {folio})
              .rows.at(0);
      return std::pair{r.text("document_xml"), FromSignData(r.text("sign_data"))};
    });
  }

  httplib::Server http_;
  int port_ = 0;
  std::thread listening_;
  // key_ is the authority's signing key, p12_ the raw certificate file, which is uploaded in
  // base64 and reopened when a test signs something, and product_ the id of the one product sold.
  std::string key_, p12_, product_;
  AuthorityKeys keys_;
};

// A day of sales on two servers sharing the database: the boletas go out grouped, the factura
// through the other service, each document reaches the sandbox once and every one is accepted
// after the sandbox checked schema, signatures, stamps and ranges. A server that died after
// sending, before recording the track id, sends again what it had not confirmed: the sandbox
// knows the document and answers its first decision, and nothing is counted twice.
TEST_P(SandboxAuthorityTest, ADayOfSalesIsAcceptedAndARepeatedEnvelopeIsHandled) {
  if (!Ready()) return;
  // The second server differs only in its data directory; the rest of the settings, the sandbox's
  // address included, are the same.
  auto config = config_;
  config.data_dir = (dir_ / "second").string();
  std::filesystem::create_directories(config.data_dir);
  {
    App second(config);
    std::thread other([&] {
      for (int i = 0; i < 10; ++i) Sell(second);
    });
    for (int i = 0; i < 10; ++i) Sell(*app_);
    // Joined before any assertion that can leave the test, because destroying a thread that is
    // still joinable ends the process.
    other.join();
    const auto customer = Call("save_customer", {{"target_name", "Ferretería Sur Ltda."},
                                                 {"target_rut", "77.777.777-7"},
                                                 {"target_giro", "Ferretería"},
                                                 {"target_address", "Los Aromos 12"},
                                                 {"target_comuna", "Temuco"}});
    Sell(*app_, {{"target_document_type", 33}, {"target_customer_id", customer.at("id")}});
    // Waited for inside the block, while both servers still run and either may send or follow any
    // document. After it only app_ is left.
    ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  }
  for (const auto& d : Listed()) {
    EXPECT_EQ(d.status, "accepted") << d.document_type << " N° " << d.folio << " " << d.status_detail.value_or("");
  }
  auto boletas = Received(kBoleta);
  ASSERT_EQ(boletas.size(), 20u);
  // One copy and no repeats: the two senders never both sent the same boleta.
  for (const auto& [folio, copies] : boletas) EXPECT_EQ(copies, (std::pair<int64_t, int64_t>(1, 0))) << folio;
  EXPECT_EQ(Received(kFactura).size(), 1u);
  app_->db().Read([&](store::Tx& tx) {
    const auto envelopes = tx.query(
        "SELECT track_id, COUNT(*) AS n FROM tax_sandbox_documents WHERE document_type = 39 "
        "GROUP BY track_id");
    for (const auto& r : envelopes.rows) EXPECT_LE(r.integer("n"), 5);
    // 20 boletas at no more than 5 per envelope need at least 4 envelopes; there may be more,
    // since a sender takes what is waiting at that moment.
    EXPECT_GE(envelopes.rows.size(), 4u);
  });

  // The sender died between the upload and recording its track id: the documents look unsent.
  app_->db().Write([&](store::Tx& tx) {
    // Only the shop's side is reset. The sandbox keeps its rows for folios 3 and 4, and so
    // recognises them when they arrive again.
    tx.query(
        "UPDATE tax_documents SET status = 'pending', track_id = NULL, envelope_xml = NULL, sent_at = NULL, "
        "status_detail = NULL, send_next_at = NULL WHERE document_type = 39 AND folio IN (3, 4)");
  });
  Sell(*app_);  // and the day goes on
  ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  for (const auto& d : Listed()) EXPECT_EQ(d.status, "accepted") << d.folio;
  boletas = Received(kBoleta);
  // Two copies, the second marked as a repeat. Folio 21, the sale made after the reset, arrived
  // just once.
  EXPECT_EQ(boletas.at(3), (std::pair<int64_t, int64_t>(2, 1)));
  EXPECT_EQ(boletas.at(4), (std::pair<int64_t, int64_t>(2, 1)));
  EXPECT_EQ(boletas.at(21), (std::pair<int64_t, int64_t>(1, 0)));
}

// What the sandbox refuses, each with the authority's reason, through the services' own shapes.
TEST_P(SandboxAuthorityTest, ChecksEachEnvelopeAsTheAuthorityWould) {
  if (!Ready()) return;
  Sell(*app_);
  Sell(*app_);
  // Folio 1 must already be received and accepted, since the cases below alter it, copy it and
  // repeat it.
  ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  const auto certificate = ReadCertificate(p12_, kPassword, Clock::now());
  const auto stored = Stored(1);
  const auto& first_xml = stored.first;
  const auto& first = stored.second;
  // Reads the CAF with the public key of whoever signed it, so that even a foreign authority's CAF
  // can be loaded here. The refusal is then left to the sandbox.
  const auto caf_of = [&](const std::string& authority_key, int64_t from, int64_t to) {
    return ReadFolioAuthorization(
        MakeSandboxCaf(authority_key, "76543210-3", "Kiosko SpA", kBoleta, from, to, "2026-01-02"),
        AuthorityKeys{{PublicKeyOf(authority_key)}});
  };
  // Copies the first boleta with another folio and stamp time and signs it properly with `caf`, so
  // only what the case varies can be the reason for a refusal.
  const auto resigned = [&](const FolioAuthorization& caf, int64_t folio, const std::string& stamped_at) {
    auto document = first.document;
    document.folio = folio;
    document.stamped_at = stamped_at;
    return SignDocument(document, caf, certificate).xml;
  };
  // A second range the shop uploads, whose folio key the test keeps.
  const auto second_range = MakeSandboxCaf(key_, "76543210-3", "Kiosko SpA", kBoleta, 101, 200, "2026-01-02");
  Call("upload_folio_authorization", {{"target_caf_xml", second_range}});
  const auto own_caf = ReadFolioAuthorization(second_range, keys_);

  // When both whole_state and reason are empty, the document is expected to be accepted.
  struct Case {
    const char* name;
    std::string envelope;
    std::string whole_state;  // the envelope's state when refused whole
    std::string reason;       // else the one document's reason
  };
  std::string tampered = first_xml;
  // 25 is the length of the text replaced. The total changes from 1190 to 1100 after signing, so
  // the document's signature no longer matches, while the envelope made later around it is signed
  // correctly.
  tampered.replace(tampered.find("<MntTotal>1190</MntTotal>"), 25, "<MntTotal>1100</MntTotal>");
  std::string broken = Envelope({resigned(own_caf, 120, "2026-03-01T10:00:00")});
  // Dropping the dash breaks the RUT's format and, being done after signing, the signature as
  // well. The expected answer is the schema one, so the schema has to be checked first.
  broken.replace(broken.find("<RutReceptor>60803000-K"), 23, "<RutReceptor>60803000K");
  std::string unsigned_envelope = Envelope({resigned(own_caf, 121, "2026-03-01T10:00:00")});
  // Another year is still a well-formed date, so the schema holds and the envelope's signature is
  // what fails.
  unsigned_envelope.replace(unsigned_envelope.find("<TmstFirmaEnv>2026"), 18, "<TmstFirmaEnv>2025");
  // The order matters: folio 150 must be accepted before a different document with that folio can
  // be refused. Folio 60 lies inside the shop's range 1 to 100, leaving the CAF's signature as its
  // only defect, while 550 has a good CAF that was never uploaded.
  const std::vector<Case> cases = {
      {"schema", broken, "RSC", ""},
      {"envelope signature", unsigned_envelope, "RFR", ""},
      {"document changed after signing", Envelope({tampered}), "", "firma del documento"},
      {"stamp from a CAF another authority signed",
       Envelope({resigned(caf_of(MakeAuthorityKey(), 1, 100), 60, "2026-03-01T10:00:00")}), "",
       "no está firmada por el SII"},
      {"folio of a range never uploaded", Envelope({resigned(caf_of(key_, 500, 600), 550, "2026-03-01T10:00:00")}), "",
       "rango de folios autorizado y cargado"},
      {"a document of an uploaded range", Envelope({resigned(own_caf, 150, "2026-03-01T10:00:00")}), "", ""},
      {"another document with a folio already received", Envelope({resigned(own_caf, 150, "2026-03-01T11:00:00")}), "",
       "ya fue recibido"},
  };
  for (const auto& c : cases) {
    const auto state = Upload(c.envelope, true);
    ASSERT_TRUE(state.decided) << c.name;
    if (!c.whole_state.empty()) {
      EXPECT_EQ(state.state, c.whole_state) << c.name;
      EXPECT_EQ(state.whole, "rejected") << c.name;
      // An envelope refused whole is checked by its state alone, without looking for a reason per
      // document.
      continue;
    }
    EXPECT_EQ(state.state, "EPR") << c.name;
    if (c.reason.empty()) {
      // The state lists only documents with something to report, so an empty list means accepted.
      // The message is evaluated only on failure, when at(0) does exist.
      EXPECT_TRUE(state.documents.empty()) << c.name << ": " << state.documents.at(0).detail;
      continue;
    }
    ASSERT_EQ(state.documents.size(), 1u) << c.name;
    EXPECT_EQ(state.documents[0].status, "rejected") << c.name;
    EXPECT_NE(state.documents[0].detail.find(c.reason), std::string::npos)
        << c.name << ": " << state.documents[0].detail;
  }
  // The same document sent again unchanged is not a second document: it keeps its decision.
  const auto again = Upload(Envelope({first_xml}), true);
  EXPECT_TRUE(again.decided);
  EXPECT_TRUE(again.documents.empty()) << again.documents.at(0).detail;
  // The tampered copy carried folio 1 too, but it counts as a rejected document and not as a
  // repeat.
  EXPECT_EQ(Received(kBoleta).at(1), (std::pair<int64_t, int64_t>(3, 1))) << "the first, the tampered copy, the repeat";
  // A token is given only for a seed the sandbox handed out, signed by the certificate it carries.
  httplib::Client client("127.0.0.1", port_);
  // The signature is genuine and only the seed is invented, so the 400 comes from the seed.
  const auto forged =
      client.Post((std::string(kSandboxAuthorityPath) + "/recursos/v1/boleta.electronica.token").c_str(),
                  SignedSeed("123456789012", certificate), "application/xml");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 400);
}

// The same shop with the sandbox in manual mode; SetUp passes the answer on when it registers the
// sandbox.
class ManualSandboxAuthority : public SandboxAuthorityTest {
 protected:
  bool Manual() const override { return true; }
};

// In manual mode each document waits on the sandbox's page; its decisions, taken with the page's
// own form, reach the shop's documents. A decision without the page's token is refused.
TEST_P(ManualSandboxAuthority, DecisionsOnThePageReachTheShop) {
  if (!Ready()) return;
  for (int i = 0; i < 3; ++i) Sell(*app_);
  httplib::Client client("127.0.0.1", port_);
  const std::string page = std::string(kSandboxAuthorityPath) + "/";
  std::string html;
  ASSERT_TRUE(Eventually([&] {
    const auto got = client.Get(page.c_str());
    // A failed request leaves the page empty and the wait goes on.
    html = got ? got->body : "";
    // The phrase must appear three times, once per sale. The groups accept line breaks explicitly
    // because a dot does not match them in this regex grammar.
    return std::regex_search(html, std::regex("Esperando decisión(.|\n)*Esperando decisión(.|\n)*Esperando decisión"));
  })) << html;
  // Three times the 100 ms pause, so the sender has had time to ask for the state. Undecided
  // answers must leave the documents as "sent".
  std::this_thread::sleep_for(300ms);
  for (const auto& d : Listed()) EXPECT_EQ(d.status, "sent") << d.folio;

  // The match points into `html`, so that string must stay unchanged while the token is in use;
  // the later page goes into another variable.
  std::smatch token;
  // The raw string needs its own delimiter because the pattern itself contains a parenthesis
  // followed by a quote.
  ASSERT_TRUE(std::regex_search(html, token, std::regex(R"re(name="token" value="([^"]+)")re")));
  // The form names documents by the sandbox's id, not by folio. This throws if the sandbox has not
  // received the folio yet.
  const auto document_of = [&](int64_t folio) {
    return app_->db().Read([&](store::Tx& tx) {
      return tx.query("SELECT id FROM tax_sandbox_documents WHERE folio = $1", {folio}).rows.at(0).text("id");
    });
  };
  const auto decide = [&](int64_t folio, const std::string& decision, const std::string& reason,
                          const std::string& form_token) {
    return client.Post(
        "/sii-sandbox/decisiones",
        httplib::Params{
            {"documento", document_of(folio)}, {"decision", decision}, {"motivo", reason}, {"token", form_token}});
  };
  // The two refused attempts come first and must leave folio 1 undecided, or the third could not
  // decide it. A reason made only of spaces is no reason: a rejection needs one.
  EXPECT_EQ(decide(1, "rejected", "RUT del receptor no corresponde", "otro")->status, 403);
  EXPECT_EQ(decide(1, "rejected", " ", token[1].str())->status, 400);
  EXPECT_EQ(decide(1, "rejected", "Giro del emisor no corresponde", token[1].str())->status, 303);
  EXPECT_EQ(decide(2, "accepted_with_remarks", "Dirección incompleta", token[1].str())->status, 303);
  EXPECT_EQ(decide(3, "accepted", "", token[1].str())->status, 303);

  // The page changes only the sandbox; the shop learns the decision when its sender next asks.
  ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  std::map<int64_t, std::pair<std::string, std::string>> decided;
  for (const auto& d : Listed()) decided[d.folio] = {d.status, d.status_detail.value_or("")};
  EXPECT_EQ(decided[1], (std::pair<std::string, std::string>("rejected", "Giro del emisor no corresponde")));
  EXPECT_EQ(decided[2], (std::pair<std::string, std::string>("accepted_with_remarks", "Dirección incompleta")));
  EXPECT_EQ(decided[3], (std::pair<std::string, std::string>("accepted", "")));
  const auto shown = client.Get(page.c_str());
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->body.find("Rechazado: Giro del emisor no corresponde"), std::string::npos);
  EXPECT_EQ(shown->body.find("<form"), std::string::npos) << "nothing waits any more";
  EXPECT_EQ(Call("get_tax_status", json::object()).at("rejected_count"), 1);
  const auto rejected = Call("list_rejected_tax_documents", json::object());
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].at("status_detail"), "Giro del emisor no corresponde");

  // "Reenviar" after the fix: the document again with a folio of its own, which the sandbox accepts.
  Call("update_tax_settings", {{"target_giro", "Almacén y botillería"},
                               {"target_acteco", {471100}},
                               {"target_address", "Calle 1"},
                               {"target_comuna", "Santiago"},
                               {"target_resolution_number", 0},
                               {"target_resolution_date", "2026-01-01"},
                               {"target_environment", "certification"},
                               {"target_enabled", true}});
  const auto resent = Call("resend_tax_document", {{"target_document_type", 39}, {"target_folio", 1}});
  // Folios 1 to 3 went to the three sales, so the next free one is 4.
  EXPECT_EQ(resent.at("folio"), 4) << "a rejected folio is never used again";
  // A document already sent again cannot be sent a second time, which would give one sale two
  // replacements.
  EXPECT_THROW(Call("resend_tax_document", {{"target_document_type", 39}, {"target_folio", 1}}), Error);
  // decide() looks the document up in the sandbox, so it must have arrived there first.
  ASSERT_TRUE(Eventually([&] { return Received(kBoleta).contains(4); }));
  EXPECT_EQ(decide(4, "accepted", "", token[1].str())->status, 303);
  ASSERT_TRUE(Eventually([&] { return AllDecided(); }));
  const auto sales = json::parse(
      app_->Invoke(admin_, "list_sales", {{"target_business_id", business_}, {"target_branch_id", branch_}}).raw);
  bool seen = false;
  for (const auto& sale : sales) {
    // The sale now shows the folio of the new document instead of the rejected one.
    if (sale.at("document_folio") != 4) continue;
    seen = true;
    EXPECT_EQ(sale.at("document_status"), "accepted");
  }
  EXPECT_TRUE(seen) << sales.dump();
  EXPECT_EQ(Call("get_tax_status", json::object()).at("rejected_count"), 0);
  EXPECT_EQ(Call("list_rejected_tax_documents", json::object()).size(), 0u);
}

// Runs each test once per database engine, with the engine's name as suffix; gtest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, SandboxAuthorityTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });
INSTANTIATE_TEST_SUITE_P(Engines, ManualSandboxAuthority, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

TEST(SandboxAuthorityAddress, IsTheServersOwnLoopbackAddress) {
  EXPECT_EQ(SandboxAuthorityAddress("127.0.0.1:54321"), "http://127.0.0.1:54321/sii-sandbox");
  EXPECT_EQ(SandboxAuthorityAddress("0.0.0.0:8080"), "http://127.0.0.1:8080/sii-sandbox");
  EXPECT_EQ(SandboxAuthorityAddress("[::]:8080"), "http://[::1]:8080/sii-sandbox");
}

}  // namespace
}  // namespace tendalia::tax
