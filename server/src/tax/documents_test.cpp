#include "tax/documents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "core/error.h"
#include "tax/crypto.h"
#include "tax/xml_text.h"

namespace tendalia::tax {
namespace {

namespace fs = std::filesystem;

const std::string kSchemas = std::string(TENDALIA_SOURCE_DIR) + "/server/src/tax/schemas/";
constexpr const char* kEmitterRut = "76123456-0";

std::string RefusalCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.code;
  }
  return "(accepted)";
}

// A scratch folder for the files the command-line tools read.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("tendalia-tax-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

 private:
  fs::path dir_;
};

// Runs a command; answers its exit status and what it printed.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Validates a file against one of the authority's schemas with xmllint; answers its complaints,
// empty when valid.
std::string SchemaErrors(const std::string& file, const std::string& schema_path) {
  const auto [status, output] = RunCommand("xmllint --noout --nonet --schema " + schema_path + " " + file);
  return status == 0 ? std::string() : output;
}

struct Keys {
  std::string authority;  // the sandbox authority's private key
  AuthorityKeys public_keys;
  std::string p12;
  Certificate certificate;
  FolioAuthorization boletas, facturas, credit_notes;
};

// Made once: RSA keys take a moment.
const Keys& Shared() {
  static const Keys keys = [] {
    Keys k;
    k.authority = MakeAuthorityKey();
    k.public_keys.public_keys_pem = {PublicKeyOf(MakeAuthorityKey()), PublicKeyOf(k.authority)};
    const auto now = Clock::now();
    k.p12 = MakeSandboxCertificate("Begoña Muñoz Ríos", "11.111.111-1", "clave segura", now);
    k.certificate = ReadCertificate(k.p12, "clave segura", now);
    const auto caf = [&](int type) {
      return ReadFolioAuthorization(
          MakeSandboxCaf(k.authority, kEmitterRut, "Panadería Ñandú Ltda.", type, 1, 100, "2026-01-05"), k.public_keys);
    };
    k.boletas = caf(kBoleta);
    k.facturas = caf(kFactura);
    k.credit_notes = caf(kCreditNote);
    return k;
  }();
  return keys;
}

// ---- Figures ----

int64_t Cents(const nlohmann::json& value) { return std::llround(value.get<double>() * 100); }

// The interface will show the same figures; both read this table of cases.
TEST(TaxFigures, AgreesWithSharedVectors) {
  std::ifstream in(std::string(TENDALIA_SOURCE_DIR) + "/testdata/vectors/tax_document_totals.json");
  ASSERT_TRUE(in) << "missing testdata/vectors/tax_document_totals.json";
  const auto vectors = nlohmann::json::parse(in);
  ASSERT_FALSE(vectors["cases"].empty());
  for (const auto& c : vectors["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    SaleFigures sale;
    for (const auto& l : c["sale"]["lines"]) {
      SaleLine line;
      line.name = "item";
      line.quantity_milli = std::llround(l["quantity"].get<double>() * 1000);
      line.unit_price_cents = Cents(l["unit_price"]);
      line.line_total_cents = Cents(l["line_total"]);
      line.exempt = l.value("exempt", false);
      sale.lines.push_back(line);
    }
    sale.discount_cents = Cents(c["sale"]["discount"]);
    sale.total_cents = Cents(c["sale"]["total"]);
    sale.vat_hundredths = static_cast<int>(std::llround(c["sale"]["vat_rate"].get<double>() * 100));
    sale.prices_include_vat = c["sale"]["prices_include_vat"].get<bool>();
    const int type = c["document_type"].get<int>();
    const DocumentTotals got = DocumentFigures(type, sale);
    const auto& want = c["document"];
    std::vector<int64_t> amounts;
    for (const auto& line : got.lines) amounts.push_back(line.amount);
    EXPECT_EQ(amounts, want["line_amounts"].get<std::vector<int64_t>>());
    EXPECT_EQ(got.global_discount, want["global_discount"].get<int64_t>());
    EXPECT_EQ(got.exempt_discount, want["exempt_discount"].get<int64_t>());
    EXPECT_EQ(got.net, want["net"].get<int64_t>());
    EXPECT_EQ(got.exempt, want["exempt"].get<int64_t>());
    EXPECT_EQ(got.vat, want["vat"].get<int64_t>());
    EXPECT_EQ(got.total, want["total"].get<int64_t>());

    // What the authority checks, whatever the case: the document adds up.
    int64_t taxed = 0, exempt = 0;
    for (const auto& line : got.lines) {
      EXPECT_EQ(line.amount,
                (static_cast<__int128>(line.unit_price_micro) * line.quantity_milli + 500'000'000) / 1'000'000'000)
          << "quantity × price rounds to the line's amount";
      (line.exempt ? exempt : taxed) += line.amount;
    }
    EXPECT_EQ(taxed - got.global_discount, type == kBoleta ? got.net + got.vat : got.net);
    EXPECT_EQ(exempt - got.exempt_discount, got.exempt);
    EXPECT_EQ(got.net + got.exempt + got.vat, got.total);
    EXPECT_LE(std::abs(got.vat - (got.net * got.vat_hundredths + 5000) / 10000), 1);
    EXPECT_EQ(got.total, (sale.total_cents + 50) / 100) << "the total is the sale's, in whole pesos";
  }
}

TEST(TaxFigures, RefusesMoreLinesThanTheDocumentCarries) {
  SaleFigures sale;
  sale.lines.resize(61, SaleLine{"x", "", 1000, 100, 100, false});
  sale.total_cents = 6100;
  EXPECT_EQ(RefusalCode([&] { DocumentFigures(kFactura, sale); }), "TOO_MANY_LINES");
  EXPECT_EQ(DocumentFigures(kBoleta, sale).total, 61);
}

// ---- Folio authorisations ----

TEST(TaxCaf, ReadsWhatTheAuthorityIssuesInEitherEncoding) {
  const auto& k = Shared();
  const std::string file =
      MakeSandboxCaf(k.authority, "76.123.456-0", "Panadería Ñandú Ltda.", kBoleta, 101, 250, "2026-02-01");
  for (const std::string& bytes : {file, Latin1(file)}) {
    const FolioAuthorization caf = ReadFolioAuthorization(bytes, k.public_keys);
    EXPECT_EQ(caf.emitter_rut, "76123456-0");
    EXPECT_EQ(caf.legal_name, "Panadería Ñandú Ltda.");
    EXPECT_EQ(caf.document_type, 39);
    EXPECT_EQ(caf.first_folio, 101);
    EXPECT_EQ(caf.last_folio, 250);
    EXPECT_EQ(caf.authorized_on, "2026-02-01");
    EXPECT_TRUE(caf.caf_xml.starts_with("<CAF version=\"1.0\"><DA><RE>76123456-0</RE>")) << caf.caf_xml;
    EXPECT_EQ(caf.caf_xml.find('\n'), std::string::npos);
    EXPECT_NE(caf.private_key_pem.find("PRIVATE KEY"), std::string::npos);
  }
}

TEST(TaxCaf, RefusesForgedMismatchedOrForeignFiles) {
  const auto& k = Shared();
  const std::string good = MakeSandboxCaf(k.authority, kEmitterRut, "Comercial Uno", kFactura, 1, 50, "2026-01-05");
  const std::string other = MakeSandboxCaf(k.authority, kEmitterRut, "Comercial Uno", kFactura, 1, 50, "2026-01-05");
  const auto replace = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const auto between = [](const std::string& text, const std::string& open, const std::string& close) {
    const size_t start = text.find(open);
    return text.substr(start, text.find(close) + close.size() - start);
  };
  // Re-signed by the authority: a well-signed file of a type this product does not issue.
  std::string type_34 = replace(good, "<TD>33</TD>", "<TD>34</TD>");
  {
    const std::string da = between(type_34, "<DA>", "</DA>");
    auto authority = detail::PrivateKeyFromPem(k.authority);
    const std::string frma = between(type_34, "<FRMA", "</FRMA>");
    type_34 = replace(type_34, frma,
                      "<FRMA algoritmo=\"SHA1withRSA\">" +
                          detail::Base64(detail::SignSha1(authority.get(), Latin1(detail::Flatten(da)))) + "</FRMA>");
  }
  const std::pair<std::string, std::string> cases[] = {
      {"data changed after signing", replace(good, "<RNG><D>1</D><H>50</H>", "<RNG><D>1</D><H>5000</H>")},
      {"signed by another authority",
       MakeSandboxCaf(MakeAuthorityKey(), kEmitterRut, "Comercial Uno", kFactura, 1, 50, "2026-01-05")},
      {"folio key of another file",
       replace(good, between(good, "<RSASK>", "</RSASK>"), between(other, "<RSASK>", "</RSASK>"))},
      {"type 34", type_34},
      {"genuine data hidden in a comment, forged data read",
       replace(good, "<DA>", "<!-- " + between(good, "<DA>", "</DA>") + " --><DA>")},
      {"not XML", "RSASK FRMA"},
      {"another XML file", "<?xml version=\"1.0\"?><factura/>"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(RefusalCode([&] { ReadFolioAuthorization(file, k.public_keys); }), "INVALID_CAF") << name;
  }
  EXPECT_EQ(RefusalCode([&] { ReadFolioAuthorization(good, AuthorityKeys{}); }), "INVALID_CAF")
      << "no authority key known";
}

// ---- Certificate ----

TEST(TaxCertificate, ReadsHolderRutAndExpiry) {
  const auto& k = Shared();
  EXPECT_EQ(k.certificate.holder_name, "Begoña Muñoz Ríos");
  EXPECT_EQ(k.certificate.signer_rut, "11111111-1");
  const auto days =
      std::chrono::duration_cast<std::chrono::hours>(k.certificate.expires_at - Clock::now()).count() / 24;
  EXPECT_GE(days, 364);
  EXPECT_LE(days, 365);
  EXPECT_NE(k.certificate.private_key_pem.find("PRIVATE KEY"), std::string::npos);
  EXPECT_NE(k.certificate.certificate_pem.find("BEGIN CERTIFICATE"), std::string::npos);
}

TEST(TaxCertificate, RefusesWrongPasswordExpiredAndNonCertificates) {
  const auto& k = Shared();
  const auto now = Clock::now();
  const std::string expired = MakeSandboxCertificate("Ana", "11.111.111-1", "x", now - std::chrono::hours(24 * 400));
  EXPECT_EQ(RefusalCode([&] { ReadCertificate(k.p12, "otra clave", now); }), "WRONG_CERTIFICATE_PASSWORD");
  EXPECT_EQ(RefusalCode([&] { ReadCertificate(k.p12, "", now); }), "WRONG_CERTIFICATE_PASSWORD");
  EXPECT_EQ(RefusalCode([&] { ReadCertificate(expired, "x", now); }), "CERTIFICATE_EXPIRED");
  EXPECT_EQ(RefusalCode([&] { ReadCertificate("not a certificate", "x", now); }), "INVALID_CERTIFICATE");
}

// Certificates exported by Windows and older tools are protected with RC2 or 3DES.
TEST(TaxCertificate, OpensFilesProtectedWithOlderAlgorithms) {
  Scratch scratch;
  const auto& k = Shared();
  const std::string key = scratch.Write("key.pem", k.certificate.private_key_pem);
  const std::string cert = scratch.Write("cert.pem", k.certificate.certificate_pem);
  const std::string out = scratch.Write("legacy.p12", "");
  const auto [status, output] =
      RunCommand("openssl pkcs12 -export -legacy -inkey " + key + " -in " + cert + " -passout pass:vieja -out " + out);
  ASSERT_EQ(status, 0) << output;
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Certificate read = ReadCertificate(bytes, "vieja", Clock::now());
  EXPECT_EQ(read.signer_rut, "11111111-1");
  EXPECT_EQ(read.certificate_pem, k.certificate.certificate_pem);
  EXPECT_EQ(RefusalCode([&] { ReadCertificate(bytes, "nueva", Clock::now()); }), "WRONG_CERTIFICATE_PASSWORD");
}

// ---- Documents and envelopes ----

Document SampleDocument(int type, int64_t folio) {
  Document d;
  d.document_type = type;
  d.folio = folio;
  d.issued_on = "2026-03-14";
  d.stamped_at = "2026-03-14T12:30:05";
  d.emitter = {kEmitterRut,
               "Panadería Ñandú Ltda.",
               "Panadería & pastelería",
               {107100, 472101},
               "Av. Providencia 1234",
               "Providencia",
               81234567,
               "2026-01-02",
               80};
  SaleFigures sale;
  sale.lines = {{"Pan de ñandú \"especial\"", "P-01", 2000, 199000, 398000, false},
                {"Kuchen de frambuesa ½", "", 1000, 350000, 350000, false},
                {"Jamón serrano", "J-7", 350, 1299000, 454650, false}};
  sale.discount_cents = 48000;
  sale.total_cents = 398000 + 350000 + 454650 - 48000;
  if (type != kBoleta) {
    d.receiver = {"77.777.777-7", "Compañía Ñuñoa S.A.", "Comercio al por menor", "Irarrázaval 999", "Ñuñoa"};
    sale.lines.push_back({"Libro exento", "L-1", 1000, 1000000, 1000000, true});
    sale.total_cents += 1000000;
  }
  d.figures = DocumentFigures(type, sale);
  if (type == kCreditNote) d.references = {{kFactura, 7, "2026-03-10", 1, "Anula la factura por devolución"}};
  return d;
}

const FolioAuthorization& CafFor(int type) {
  const auto& k = Shared();
  return type == kBoleta ? k.boletas : type == kFactura ? k.facturas : k.credit_notes;
}

// The standalone boleta has no schema element of its own; it is the envelope's DTE type.
std::string BoletaSchema(const Scratch& scratch) {
  return scratch.Write("boleta.xsd",
                       "<?xml version=\"1.0\"?><xs:schema targetNamespace=\"http://www.sii.cl/SiiDte\" "
                       "xmlns:SiiDte=\"http://www.sii.cl/SiiDte\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                       "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"" +
                           kSchemas +
                           "EnvioBOLETA_v11.xsd\"/><xs:element name=\"DTE\" "
                           "type=\"SiiDte:BOLETADefType\"/></xs:schema>");
}

// xmlsec1 verifies the signature the XPath names: by default with the key of the KeyValue, with
// "x509" with the key of the X509Certificate, which must chain to the test certificate.
std::pair<int, std::string> Verify(const Scratch& scratch, const std::string& file, const std::string& id_attribute,
                                   const std::string& xpath, const std::string& key_data) {
  const std::string cert = scratch.Write("cert.pem", Shared().certificate.certificate_pem);
  return RunCommand("xmlsec1 --verify " + (key_data.empty() ? "" : "--enabled-key-data " + key_data) +
                    " --id-attr:ID " + id_attribute + " --trusted-pem " + cert + " --node-xpath \"" + xpath + "\" " +
                    file);
}

void ExpectVerifies(const Scratch& scratch, const std::string& file, const std::string& id_attribute,
                    const std::string& xpath) {
  for (const char* key_data : {"x509", ""}) {
    const auto [status, output] = Verify(scratch, file, id_attribute, xpath, key_data);
    EXPECT_EQ(status, 0) << id_attribute << " " << xpath << " " << key_data << ": " << output;
  }
}

TEST(TaxDocument, SignedDocumentsValidateVerifyAndCarryTheirStamp) {
  Scratch scratch;
  const std::string boleta_schema = BoletaSchema(scratch);
  for (const int type : {kBoleta, kFactura, kCreditNote}) {
    SCOPED_TRACE(type);
    const Document document = SampleDocument(type, 42);
    const SignedDocument signed_document = SignDocument(document, CafFor(type), Shared().certificate);
    const std::string bytes = Latin1(signed_document.xml);
    const std::string file = scratch.Write("dte.xml", bytes);
    EXPECT_EQ(SchemaErrors(file, type == kBoleta ? boleta_schema : kSchemas + "DTE_v10.xsd"), "");
    ExpectVerifies(scratch, file, "Documento", "/*/*[local-name()='Signature']");

    // Spanish letters are the file's Latin-1 bytes, and come back as UTF-8.
    EXPECT_NE(bytes.find("Panader\xED"
                         "a \xD1"
                         "and\xFA"),
              std::string::npos);
    EXPECT_NE(signed_document.xml.find("Panadería Ñandú"), std::string::npos);
    EXPECT_EQ(FromLatin1(bytes), signed_document.xml);

    // The stamp: its flattened data as written in the document, signed with the folio key.
    const std::string& ted = signed_document.ted;
    EXPECT_NE(signed_document.xml.find(ted), std::string::npos);
    const std::string dd = ted.substr(ted.find("<DD>"), ted.find("</DD>") + 5 - ted.find("<DD>"));
    EXPECT_EQ(dd.find('\n'), std::string::npos);
    EXPECT_NE(dd.find("<MNT>" + std::to_string(document.figures.total) + "</MNT>"), std::string::npos);
    EXPECT_NE(dd.find("<TSTED>2026-03-14T12:30:05</TSTED>"), std::string::npos);
    const std::string frmt_open = "<FRMT algoritmo=\"SHA1withRSA\">";
    const size_t frmt_at = ted.find(frmt_open) + frmt_open.size();
    const auto frmt = detail::FromBase64(ted.substr(frmt_at, ted.find("</FRMT>") - frmt_at));
    ASSERT_TRUE(frmt);
    auto folio_key = detail::PublicKeyFromPem(PublicKeyOf(CafFor(type).private_key_pem));
    EXPECT_TRUE(detail::VerifySha1(folio_key.get(), Latin1(dd), *frmt));
    EXPECT_FALSE(detail::VerifySha1(folio_key.get(), Latin1(dd) + " ", *frmt));
  }
}

TEST(TaxDocument, EnvelopesValidateAndEverySignatureInsideStillVerifies) {
  Scratch scratch;
  const auto& k = Shared();
  const EnvelopeHeader header{kEmitterRut, k.certificate.signer_rut, "60803000-K", "2026-01-02",
                              80,          "2026-03-14T20:00:00"};
  const std::vector<std::string> boletas = {SignDocument(SampleDocument(kBoleta, 1), k.boletas, k.certificate).xml,
                                            SignDocument(SampleDocument(kBoleta, 2), k.boletas, k.certificate).xml};
  const std::vector<std::string> others = {
      SignDocument(SampleDocument(kFactura, 7), k.facturas, k.certificate).xml,
      SignDocument(SampleDocument(kCreditNote, 3), k.credit_notes, k.certificate).xml};
  const struct {
    bool boletas;
    const std::vector<std::string>& documents;
    std::string schema;
  } envelopes[] = {{true, boletas, "EnvioBOLETA_v11.xsd"}, {false, others, "EnvioDTE_v10.xsd"}};
  for (const auto& envelope : envelopes) {
    SCOPED_TRACE(envelope.schema);
    const std::string bytes = Latin1(SignEnvelope(envelope.boletas, header, envelope.documents, k.certificate));
    const std::string file = scratch.Write("envelope.xml", bytes);
    EXPECT_EQ(SchemaErrors(file, kSchemas + envelope.schema), "");
    ExpectVerifies(scratch, file, "SetDTE", "/*/*[local-name()='Signature']");
    for (size_t i = 1; i <= envelope.documents.size(); ++i) {
      ExpectVerifies(scratch, file, "Documento",
                     "(//*[local-name()='DTE']/*[local-name()='Signature'])[" + std::to_string(i) + "]");
    }
    // A changed figure breaks the envelope's signature: the verifier is not just saying yes.
    const std::string tampered = scratch.Write("tampered.xml", [&] {
      std::string copy = bytes;
      copy.replace(copy.find("<NroResol>80"), 12, "<NroResol>81");
      return copy;
    }());
    const auto [status, output] = Verify(scratch, tampered, "SetDTE", "/*/*[local-name()='Signature']", "x509");
    EXPECT_NE(status, 0) << output;
  }
  EXPECT_EQ(RefusalCode([&] { SignEnvelope(true, header, others, k.certificate); }), "INVALID_ENVELOPE");
  EXPECT_EQ(RefusalCode([&] { SignEnvelope(false, header, boletas, k.certificate); }), "INVALID_ENVELOPE");
}

TEST(TaxDocument, RefusesWhatTheAuthorisationOrTheEmitterCannotBack) {
  const auto& k = Shared();
  Document no_giro = SampleDocument(kFactura, 5);
  no_giro.emitter.giro = " ";
  Document other_rut = SampleDocument(kBoleta, 5);
  other_rut.emitter.rut = "77.777.777-7";
  const struct {
    const char* name;
    Document document;
    const FolioAuthorization& caf;
  } cases[] = {
      {"folio past the range", SampleDocument(kBoleta, 101), k.boletas},
      {"CAF of another type", SampleDocument(kFactura, 5), k.boletas},
      {"CAF of another RUT", other_rut, k.boletas},
      {"factura without giro", no_giro, k.facturas},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalCode([&] { SignDocument(c.document, c.caf, k.certificate); }), "INVALID_DOCUMENT") << c.name;
  }
}

// Tills sign at once: the one-time set-up and the per-thread key caches hold under threads.
TEST(TaxDocument, SignsFromSeveralThreadsAtOnce) {
  Scratch scratch;
  const auto& k = Shared();
  std::vector<std::string> signed_documents(12);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < 12; i += 4) {
        signed_documents[i] = SignDocument(SampleDocument(kBoleta, 50 + i), k.boletas, k.certificate).xml;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < signed_documents.size(); ++i) {
    const std::string file = scratch.Write("dte" + std::to_string(i) + ".xml", Latin1(signed_documents[i]));
    const auto [status, output] = Verify(scratch, file, "Documento", "/*/*[local-name()='Signature']", "x509");
    EXPECT_EQ(status, 0) << i << ": " << output;
  }
}

}  // namespace
}  // namespace tendalia::tax
