#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <thread>

#include "app_testing.h"
#include "core/error.h"
#include "core/ids.h"
#include "sales/sales.h"
#include "tax/crypto.h"
#include "tax/tax.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;

constexpr const char* kRut = "76543210-3";
constexpr const char* kPassword = "clave del certificado";

using detail::Base64;

// Runs a tool that is not ours; answers whether it agreed.
bool ToolAccepts(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The document as the authority receives it (ISO-8859-1, inside its signed envelope): valid
// against the authority's schemas, and both signatures verified by xmlsec1 with the certificate.
void CheckIndependently(const std::filesystem::path& dir, const std::string& xml, int type,
                        const Certificate& certificate) {
  const std::string schemas = std::string(TENDALIA_SOURCE_DIR) + "/server/src/tax/schemas/";
  const auto write = [&](const std::string& name, const std::string& text) {
    const auto path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const auto cert = write("cert.pem", certificate.certificate_pem);
  const auto document = write("document.xml", Latin1(xml));
  const bool boleta = type == kBoleta;
  const auto envelope = write("envelope.xml", Latin1(SignEnvelope(boleta,
                                                                  {.emitter_rut = "76543210-3",
                                                                   .sender_rut = "12345678-5",
                                                                   .resolution_date = "2026-01-01",
                                                                   .resolution_number = 0,
                                                                   .signed_at = "2026-01-02T10:00:00"},
                                                                  {xml}, certificate)));
  const auto schema = schemas + (boleta ? "EnvioBOLETA_v11.xsd" : "EnvioDTE_v10.xsd");
  EXPECT_TRUE(ToolAccepts("xmllint --noout --schema " + schema + " " + envelope)) << xml;
  if (!boleta) {
    EXPECT_TRUE(ToolAccepts("xmllint --noout --schema " + schemas + "DTE_v10.xsd " + document)) << xml;
  }
  EXPECT_TRUE(ToolAccepts("xmlsec1 --verify --pubkey-cert-pem " + cert + " --id-attr:ID Documento " + document)) << xml;
}

// A shop with documents set up against the sandbox authority: certificate, settings, and folio
// files made by the test itself.
class TaxDocuments : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (!Ready()) return;
    app_->db().Write(
        [&](store::Tx& tx) { tx.query("UPDATE businesses SET rut = '76.543.210-3' WHERE id = $1", {business_}); });
    authority_ = LoadOrCreateSandboxAuthorityKey(app_->db());
    product_ = app_->Invoke(admin_, "create_product",
                            {{"target_business_id", business_},
                             {"target_internal_code", "K-1"},
                             {"target_name", "Café"},
                             {"target_purchase_price", 700},
                             {"target_sale_price", 1190},
                             {"target_unit_code", "unidad"},
                             {"target_branch_id", branch_},
                             {"target_initial_stock", 1000}})
                   .body.get<std::string>();
  }

  std::string Caf(int type, int64_t first, int64_t last, const std::string& rut = kRut) {
    return MakeSandboxCaf(authority_, rut, "Kiosko SpA", type, first, last, "2026-01-02");
  }
  json Call(const std::string& procedure, json args) {
    args["target_business_id"] = business_;
    return app_->Invoke(admin_, procedure, args).body;
  }
  // The refusal's code word, or "ok".
  std::string Outcome(const std::string& procedure, const json& args) {
    try {
      Call(procedure, args);
      return "ok";
    } catch (const Error& e) {
      return e.code;
    }
  }
  json Settings(bool enabled) {
    return {{"target_giro", "Almacén"},
            {"target_acteco", {471100}},
            {"target_address", "Calle 1"},
            {"target_comuna", "Santiago"},
            {"target_resolution_number", 0},
            {"target_resolution_date", "2026-01-01"},
            {"target_environment", "certification"},
            {"target_enabled", enabled}};
  }
  void TurnOn(int64_t boletas = 1000) {
    const auto p12 = MakeSandboxCertificate("Dueña", "12.345.678-5", kPassword, Clock::now());
    certificate_ = ReadCertificate(p12, kPassword, Clock::now());
    Call("upload_tax_certificate", {{"target_certificate_base64", Base64(p12)}, {"target_password", kPassword}});
    Call("upload_folio_authorization", {{"target_caf_xml", Caf(kBoleta, 1, boletas)}});
    Call("upload_folio_authorization", {{"target_caf_xml", Caf(kCreditNote, 1, 100)}});
    Call("update_tax_settings", Settings(true));
  }
  json Sell(double quantity = 1, json extra = json::object()) {
    json args = {{"target_branch_id", branch_},
                 {"target_items", {{{"product_id", product_}, {"quantity", quantity}}}},
                 {"target_discount_amount", 0},
                 {"target_payments", {{{"method", "debit_card"}, {"amount", 1190 * quantity}, {"tendered", 0}}}},
                 {"target_notes", ""},
                 {"target_operation_id", NewUuid()}};
    args.update(extra);
    return Call("create_sale_v2", args).at(0);
  }
  json Documents(const std::string& sale_id) { return Call("list_sale_documents", {{"target_sale_id", sale_id}}); }
  int64_t Count(const std::string& sql) {
    return app_->db().Read([&](store::Tx& tx) { return tx.query(sql).rows.at(0).integer(0); });
  }

  std::string authority_, product_;
  Certificate certificate_;
};

TEST_P(TaxDocuments, SetUpIsCheckedBeforeAnythingIsKept) {
  if (!Ready()) return;
  // Nothing loaded yet: enabling names what is missing.
  try {
    Call("update_tax_settings", Settings(true));
    FAIL() << "enabled without a certificate";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "TAX_SETUP_INCOMPLETE");
    EXPECT_NE(std::string(e.what()).find("certificado digital"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("CAF tipo 39"), std::string::npos) << e.what();
  }
  const auto now = Clock::now();
  const auto certificate = Base64(MakeSandboxCertificate("Dueña", "12.345.678-5", kPassword, now));
  auto broken = Caf(kBoleta, 1, 100);
  broken.replace(broken.find("<H>100</H>"), 10, "<H>900</H>");
  const auto stranger_key = MakeAuthorityKey();
  const struct {
    const char* name;
    std::string procedure;
    json args;
    std::string expected;
  } cases[] = {
      {"wrong password",
       "upload_tax_certificate",
       {{"target_certificate_base64", certificate}, {"target_password", "otra"}},
       "WRONG_CERTIFICATE_PASSWORD"},
      {"not a certificate",
       "upload_tax_certificate",
       {{"target_certificate_base64", Base64("no soy un p12")}, {"target_password", kPassword}},
       "INVALID_CERTIFICATE"},
      {"certificate",
       "upload_tax_certificate",
       {{"target_certificate_base64", certificate}, {"target_password", kPassword}},
       "ok"},
      {"CAF of another RUT",
       "upload_folio_authorization",
       {{"target_caf_xml", Caf(kBoleta, 1, 100, "11111111-1")}},
       "CAF_OTHER_RUT"},
      {"CAF with a broken signature", "upload_folio_authorization", {{"target_caf_xml", broken}}, "INVALID_CAF"},
      {"CAF of another authority",
       "upload_folio_authorization",
       {{"target_caf_xml", MakeSandboxCaf(stranger_key, kRut, "Kiosko SpA", kBoleta, 1, 100, "2026-01-02")}},
       "INVALID_CAF"},
      {"CAF", "upload_folio_authorization", {{"target_caf_xml", Caf(kBoleta, 1, 100)}}, "ok"},
      {"the same CAF again", "upload_folio_authorization", {{"target_caf_xml", Caf(kBoleta, 1, 100)}}, "CAF_OVERLAPS"},
      {"an overlapping CAF",
       "upload_folio_authorization",
       {{"target_caf_xml", Caf(kBoleta, 100, 150)}},
       "CAF_OVERLAPS"},
      {"the next range", "upload_folio_authorization", {{"target_caf_xml", Caf(kBoleta, 101, 150)}}, "ok"},
      {"unknown environment", "update_tax_settings",
       [&] {
         auto s = Settings(true);
         s["target_environment"] = "test";
         return s;
       }(),
       "INVALID_ENVIRONMENT"},
      {"enabling", "update_tax_settings", Settings(true), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.procedure, c.args), c.expected) << c.name;

  const auto settings = Call("get_tax_settings", json::object());
  EXPECT_EQ(settings.at("certificate").at("holder_name"), "Dueña");
  EXPECT_EQ(settings.at("certificate").at("signer_rut"), "12.345.678-5");
  EXPECT_EQ(settings.dump().find(kPassword), std::string::npos);
  EXPECT_EQ(settings.at("folio_ranges").size(), 2u);
  EXPECT_EQ(settings.at("folios").at(1),
            json({{"document_type", 39}, {"folios_left", 150}, {"folios_loaded", 150}, {"running_low", false}}));
  EXPECT_TRUE(settings.at("enabled"));
  EXPECT_EQ(settings.at("missing"), json::array());
  // What is kept of the certificate and the folio key is sealed, never the file or key as given.
  const auto kept = app_->db().Read([&](store::Tx& tx) {
    return tx.query("SELECT sealed_file, sealed_password FROM tax_certificates").rows.at(0).text(1) +
           tx.query("SELECT sealed_key FROM tax_folio_ranges").rows.at(0).text(0);
  });
  EXPECT_EQ(kept.find(kPassword), std::string::npos);
  EXPECT_EQ(kept.find("PRIVATE KEY"), std::string::npos);
}

TEST_P(TaxDocuments, SaleGetsItsBoletaAndReturnsTheirCreditNotes) {
  if (!Ready()) return;
  // Before documents are on, a sale has none and its receipt says so.
  const auto plain = Sell();
  EXPECT_TRUE(plain.at("document").is_null());
  TurnOn();
  const auto sale = Sell(3);
  EXPECT_EQ(sale.at("document"), json({{"document_type", 39}, {"folio", 1}}));
  const auto sale_id = sale.at("sale_id").get<std::string>();
  const auto receipt = Call("get_sale_receipt", {{"target_sale_id", sale_id}}).at("document");
  EXPECT_EQ(receipt.at("folio"), 1);
  EXPECT_EQ(receipt.at("resolution_date"), "2026-01-01");
  EXPECT_TRUE(receipt.at("ted").get<std::string>().starts_with("<TED")) << receipt.dump();
  EXPECT_TRUE(Call("get_sale_receipt", {{"target_sale_id", plain.at("sale_id")}}).at("document").is_null());

  const auto items = Call("get_returnable_sale", {{"target_sale_id", sale_id}}).at("items");
  Call("process_sale_return", {{"target_sale_id", sale_id},
                               {"target_items", {{{"sale_item_id", items.at(0).at("sale_item_id")}, {"quantity", 1}}}},
                               {"target_reason", "Vencido"},
                               {"target_operation_id", NewUuid()}});
  // A sale made offline gets its document when it arrives, dated on the day it was made.
  const auto offline = Sell(1, {{"target_sold_at", "2026-01-15T13:00:00.000Z"}});
  EXPECT_EQ(Documents(offline.at("sale_id")).at(0).at("issued_on"), "2026-01-15");
  const auto other = Sell().at("sale_id").get<std::string>();
  Call("cancel_sale",
       {{"target_sale_id", other}, {"target_reason", "Error de caja"}, {"target_operation_id", NewUuid()}});

  const auto documents = Documents(sale_id);
  ASSERT_EQ(documents.size(), 2u) << documents.dump();
  EXPECT_EQ(documents[0].at("total"), 3570);
  const json note = {documents[1].at("document_type"), documents[1].at("folio"), documents[1].at("reference_type"),
                     documents[1].at("reference_folio"), documents[1].at("total")};
  EXPECT_EQ(note, json({61, 1, 39, 1, 1190}));
  const auto cancelled = Documents(other);
  ASSERT_EQ(cancelled.size(), 2u);
  EXPECT_EQ(cancelled[1].at("folio"), 2);
  EXPECT_EQ(cancelled[1].at("reference_folio"), 3);
  for (const auto& d : {documents[0], documents[1], cancelled[1]}) {
    const auto xml = d.at("document_xml").get<std::string>();
    EXPECT_NE(xml.find("<Folio>" + std::to_string(d.at("folio").get<int>()) + "</Folio>"), std::string::npos);
    CheckIndependently(dir_, xml, d.at("document_type").get<int>(), certificate_);
  }
  // A partial return corrects amounts (3); a cancellation annuls the document (1).
  EXPECT_NE(documents[1].at("document_xml").get<std::string>().find("<CodRef>3</CodRef>"), std::string::npos);
  EXPECT_NE(cancelled[1].at("document_xml").get<std::string>().find("<CodRef>1</CodRef>"), std::string::npos);
}

TEST_P(TaxDocuments, NoFoliosRefusesTheSaleAndUsesNone) {
  if (!Ready()) return;
  TurnOn(2);
  Sell();
  Sell();
  const auto sales_before = Count("SELECT COUNT(*) FROM sales");
  try {
    Sell();
    FAIL() << "sold without a folio";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "NO_FOLIOS");
    EXPECT_NE(std::string(e.what()).find("boleta electrónica (tipo 39)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sales"), sales_before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tax_documents"), 2);
  // A sale refused for another reason takes no folio either: the next range starts where it should.
  EXPECT_THROW(Sell(1, {{"target_discount_amount", 5000}}), Error);
  Call("upload_folio_authorization", {{"target_caf_xml", Caf(kBoleta, 3, 10)}});
  EXPECT_EQ(Sell().at("document").at("folio"), 3);
}

TEST_P(TaxDocuments, FacturaNeedsACompleteCustomer) {
  if (!Ready()) return;
  TurnOn();
  Call("upload_folio_authorization", {{"target_caf_xml", Caf(kFactura, 1, 10)}});
  const auto save = [&](json extra) {
    json args = {{"target_name", "Ferretería Sur Ltda."}, {"target_rut", "77.777.777-7"}};
    args.update(extra);
    return Call("save_customer", args).at("id").get<std::string>();
  };
  const auto partial = save({{"target_address", "Los Aromos 12"}});
  const auto complete = save({{"target_id", partial},
                              {"target_giro", "Ferretería"},
                              {"target_comuna", "Temuco"},
                              {"target_address", "Los Aromos 12"}});
  EXPECT_EQ(complete, partial);
  const auto listed = Call("list_customers", json::object()).at(0);
  EXPECT_EQ(json({listed.at("giro"), listed.at("comuna")}), json({"Ferretería", "Temuco"}));
  // A save that leaves giro and comuna out keeps them.
  save({{"target_id", partial}, {"target_address", "Los Aromos 12"}});

  try {
    Sell(1, {{"target_document_type", 33}});
    FAIL() << "factura without a customer";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, "FACTURA_NEEDS_CUSTOMER");
  }
  const auto sale = Sell(1, {{"target_document_type", 33}, {"target_customer_id", partial}});
  EXPECT_EQ(sale.at("document"), json({{"document_type", 33}, {"folio", 1}}));
  const auto xml = Documents(sale.at("sale_id")).at(0).at("document_xml").get<std::string>();
  EXPECT_NE(xml.find("<RUTRecep>77777777-7</RUTRecep>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<CmnaRecep>Temuco</CmnaRecep>"), std::string::npos);
  CheckIndependently(dir_, xml, kFactura, certificate_);
}

// Tills selling at once take every folio once, with none skipped.
TEST_P(TaxDocuments, ConcurrentTillsTakeEachFolioOnce) {
  if (!Ready()) return;
  TurnOn();
  constexpr int kTills = 8, kEach = 6;
  std::vector<std::thread> tills;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kTills; ++t) {
    tills.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        try {
          Sell();
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : tills) t.join();
  EXPECT_EQ(failures, 0);
  const auto folios = app_->db().Read([&](store::Tx& tx) {
    std::vector<int64_t> out;
    for (const auto& r : tx.query("SELECT folio FROM tax_documents ORDER BY folio").rows) out.push_back(r.integer(0));
    return out;
  });
  std::vector<int64_t> expected(kTills * kEach);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(folios, expected);
  // The sales were answered before their signatures; the signing thread catches up shortly after.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Count("SELECT COUNT(*) FROM tax_documents WHERE document_xml IS NULL") > 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tax_documents WHERE document_xml IS NULL"), 0);
}

// A document recorded by a write whose server died before signing it is signed by the next server.
TEST_P(TaxDocuments, RestartedServerSignsWhatWasDue) {
  if (!Ready()) return;
  TurnOn();
  // An online order's checkout records its document inside the order's write; nobody signs it here.
  app_->db().Write([&](store::Tx& tx) {
    sales::RecordCheckout(tx, admin_,
                          {.business_id = business_,
                           .branch_id = branch_,
                           .operation_id = NewUuid(),
                           .notes = "",
                           .lines = {{product_, 1000}},
                           .payment_method = "debit_card",
                           .amount = 1190,
                           .tendered = 0},
                          Clock::now());
  });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tax_documents WHERE document_xml IS NULL"), 1);
  Config config;
  config.db_url = scratch_->url();
  config.data_dir = dir_.string();
  config.mail = "outbox:" + (dir_ / "mail").string();
  config.publishable_key = "sb_publishable_test";
  app_.reset();
  app_ = std::make_unique<App>(config);
  for (int i = 0; i < 200 && Count("SELECT COUNT(*) FROM tax_documents WHERE document_xml IS NULL") > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tax_documents WHERE document_xml IS NULL"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tax_documents WHERE ted IS NOT NULL AND signed_at IS NOT NULL"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, TaxDocuments, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::tax
