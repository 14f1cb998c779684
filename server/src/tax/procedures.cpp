/*
 * Answers the shop's calls about electronic documents: settings, certificate, folios, branch
 * codes, and the documents themselves. Each handler reads its arguments, opens a read or write
 * transaction whose first step is the permission check, and builds its reply as JSON. Reading and
 * saving the settings share SettingsJson, and the list of missing items shown there is the same
 * one that blocks enabling. Certificates and folio keys are sealed with the issuer's sealer before
 * they are stored. Signing runs outside the handlers' own transactions, after the rows it needs
 * have been written.
 */
#include <date/date.h>
#include <sodium.h>

#include <chrono>
#include <map>
#include <sstream>

#include "access/rights.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "customers/rut.h"
#include "store/counters.h"
#include "tax/sql.h"
#include "tax/store.h"
#include "tax/tax.h"
#include "workspace/store.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// How long before its expiry a certificate is reported as expiring soon: one that expires on 20
// June is flagged from 21 May.
constexpr auto kCertificateWarning = std::chrono::days{30};

// For handlers that cannot work without an issuer. The logic_error marks a matter of server setup,
// not something the shop can correct, unlike a Refusal. ResendTaxDocument and ListSaleDocuments
// test the pointer themselves, because they still have an answer to give without it.
Issuer& IssuerOf(Context& ctx) {
  if (!ctx.services.tax) throw std::logic_error("this server issues no tax documents");
  return *ctx.services.tax;
}

// Settings of a business that must exist; the optional is unwrapped here so that callers need not
// test it.
workspace::BusinessSettings Business(store::Tx& tx, const std::string& business_id) {
  auto settings = workspace::ReadSettings(tx, business_id);
  if (!settings) throw NotFound("PGRST116", "El negocio no existe.");
  return std::move(*settings);
}

// Whether a type's folios are running out: fewer than 10 % of those loaded, or fewer than 50.
bool FewLeft(int64_t left, int64_t loaded) { return left * 10 < loaded || left < 50; }

// What enabling documents still lacks, in the shop's words.
std::vector<std::string> MissingForEnabling(store::Tx& tx, const std::string& business_id, const TaxSettings& s,
                                            Clock::time_point now) {
  // Collects everything missing instead of stopping at the first, so the shop sees the whole list
  // at once. Giro, activity codes, address, comuna and resolution come from s, which may not be
  // saved yet; the rest is read from the store.
  std::vector<std::string> missing;
  const auto business = Business(tx, business_id);
  // A RUT that is present but invalid is reported just like an absent one.
  if (!business.rut || !customers::IsValidRut(*business.rut)) missing.emplace_back("el RUT del negocio");
  if (s.giro.empty()) missing.emplace_back("el giro");
  if (s.acteco.empty()) missing.emplace_back("el código de actividad económica");
  if (s.address.empty()) missing.emplace_back("la dirección");
  if (s.comuna.empty()) missing.emplace_back("la comuna");
  // Number and date are only useful together, so lacking either one reports both.
  if (!s.resolution_number || !s.resolution_date) missing.emplace_back("el número y la fecha de resolución");
  const auto certificate = ReadStoredCertificate(tx, business_id);
  // An expiry that cannot be parsed leaves this empty and is treated below as expired. A
  // certificate expiring exactly now is no longer valid either.
  const auto expires = certificate ? FromIso(certificate->expires_at) : std::nullopt;
  if (!certificate) {
    missing.emplace_back("el certificado digital");
  } else if (!expires || *expires <= now) {
    missing.emplace_back("un certificado digital vigente");
  }
  // Only boleta folios are required to enable; a business may start without any for facturas or
  // credit notes.
  if (tx.query(sql::kHasOpenRange, {business_id, int64_t{kBoleta}}).rows.empty()) {
    missing.emplace_back("folios de boleta electrónica (CAF tipo 39)");
  }
  return missing;
}

// Builds the full settings view in the caller's transaction, so a save followed by this call shows
// the new values.
json SettingsJson(store::Tx& tx, const std::string& business_id, const Issuer& issuer, Clock::time_point now) {
  const auto business = Business(tx, business_id);
  const auto s = ReadTaxSettings(tx, business_id);
  json certificate = nullptr;
  if (const auto c = ReadStoredCertificate(tx, business_id)) {
    // An unreadable date sets both flags. An expired certificate also counts as expiring soon, so
    // a reader should look at expired first.
    const auto expires = FromIso(c->expires_at);
    certificate = {{"holder_name", c->holder_name},
                   {"signer_rut", c->signer_rut},
                   {"expires_at", c->expires_at},
                   {"expired", !expires || *expires <= now},
                   {"expires_soon", !expires || *expires <= now + kCertificateWarning},
                   {"uploaded_at", c->uploaded_at}};
  }
  json ranges = json::array();
  std::map<int, std::pair<int64_t, int64_t>> per_type;  // left, loaded
  // Seeded with zeros so that a type without any loaded range still appears in the reply.
  for (const int type : {kBoleta, kFactura, kCreditNote}) per_type[type] = {0, 0};
  for (const auto& r : ReadRanges(tx, business_id)) {
    ranges.push_back({{"document_type", r.document_type},
                      {"first_folio", r.first_folio},
                      {"last_folio", r.last_folio},
                      {"next_folio", r.next_folio},
                      {"folios_left", r.left()},
                      {"authorized_on", r.authorized_on},
                      {"uploaded_at", r.uploaded_at}});
    // Several ranges of one type add up. Both ends belong to a range, hence the + 1: folios 1 to
    // 100 are 100 loaded, not 99.
    per_type[r.document_type].first += r.left();
    per_type[r.document_type].second += r.last_folio - r.first_folio + 1;
  }
  json folios = json::array();
  for (const auto& [type, counts] : per_type) {
    // A type with nothing loaded is not called low. With 60 left of 1000, 600 < 1000 makes it low;
    // with 60 left of 500 neither limit is met.
    folios.push_back({{"document_type", type},
                      {"folios_left", counts.first},
                      {"folios_loaded", counts.second},
                      {"running_low", counts.second > 0 && FewLeft(counts.first, counts.second)}});
  }
  json branches = json::array();
  for (const auto& b : tx.query(sql::kBranches, {business_id}).rows) {
    branches.push_back(
        {{"branch_id", b.text("id")},
         {"name", b.text("name")},
         {"address", rpc::OrNull(b.optional_text("address"))},
         {"tax_branch_code", b.is_null("tax_branch_code") ? json(nullptr) : json(b.integer("tax_branch_code"))},
         {"is_active", b.boolean("is_active")}});
  }
  // The missing list is worked out afresh on each call, even when documents are already enabled,
  // so a certificate that has expired since then shows up here.
  return {{"legal_name", business.legal_name},
          {"rut", rpc::OrNull(business.rut)},
          {"giro", s.giro},
          {"acteco", s.acteco},
          {"address", s.address},
          {"comuna", s.comuna},
          {"resolution_number", s.resolution_number ? json(*s.resolution_number) : json(nullptr)},
          {"resolution_date", rpc::OrNull(s.resolution_date)},
          {"environment", s.environment},
          {"enabled", s.enabled},
          {"authority", issuer.authority()},
          {"certificate", certificate},
          {"folio_ranges", ranges},
          {"folios", folios},
          {"branches", branches},
          {"missing", MissingForEnabling(tx, business_id, s, now)}};
}

Reply GetTaxSettings(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    return Reply::Row(SettingsJson(tx, business_id, IssuerOf(ctx), Clock::now()));
  });
}

// Trims first, then measures, so surrounding blanks do not count against the limit. The limit is
// in bytes: an accented letter in UTF-8 takes two.
std::string Field(const Args& args, const std::string& name, size_t max) {
  auto text = Trim(args.text(name));
  if (text.size() > max) throw Refusal("TEXT_TOO_LONG", name + " es demasiado largo.");
  return text;
}

// Builds a whole TaxSettings from the arguments instead of patching the stored one: a resolution
// number or date left out reaches SaveTaxSettings unset. The arguments are checked before the
// transaction opens, so a refused value never starts a write.
Reply UpdateTaxSettings(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  TaxSettings s;
  s.giro = Field(args, "target_giro", 80);
  s.address = Field(args, "target_address", 70);
  s.comuna = Field(args, "target_comuna", 20);
  // The integer test comes first because reading a number from a text element would throw a JSON
  // error instead of the refusal. The range is checked on 64 bits before narrowing to int, so 1
  // and 999999 pass while 0 and 1000000 are refused.
  for (const auto& code : args.has("target_acteco") ? args.json("target_acteco") : json::array()) {
    if (!code.is_number_integer() || code.get<int64_t>() < 1 || code.get<int64_t>() > 999999) {
      throw Refusal("INVALID_ACTECO", "cada código de actividad económica es un número de hasta 6 cifras.");
    }
    s.acteco.push_back(code.get<int>());
  }
  // Counts the codes as sent; repeated ones are not merged.
  if (s.acteco.size() > 4) throw Refusal("INVALID_ACTECO", "un documento admite hasta 4 códigos de actividad.");
  if (args.has("target_resolution_number")) {
    s.resolution_number = args.integer("target_resolution_number");
    if (*s.resolution_number < 0) throw Refusal("INVALID_RESOLUTION", "el número de resolución no es válido.");
  }
  s.resolution_date = args.optional_text("target_resolution_date");
  s.environment = args.text("target_environment");
  if (s.environment != "certification" && s.environment != "production") {
    throw Refusal("INVALID_ENVIRONMENT", "el ambiente es certification o production.");
  }
  s.enabled = args.boolean("target_enabled");
  // One instant for both the enabling check and the reply, so the two cannot disagree about a
  // certificate that expires in between.
  const auto now = Clock::now();
  return ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    // Checked inside the transaction, against the values about to be saved and the certificate and
    // folios already stored. Those two must therefore be uploaded before enabling. Switching
    // documents off, or saving while they are off, needs nothing to be complete.
    if (s.enabled) {
      if (const auto missing = MissingForEnabling(tx, business_id, s, now); !missing.empty()) {
        std::string list;
        for (size_t i = 0; i < missing.size(); ++i) list += (i == 0 ? "" : ", ") + missing[i];
        throw Refusal("TAX_SETUP_INCOMPLETE", "para activar los documentos electrónicos falta " + list + ".");
      }
    }
    // Saved before SettingsJson reads the settings back in the same transaction, so the reply
    // shows the new values.
    SaveTaxSettings(tx, business_id, s);
    return Reply::Row(SettingsJson(tx, business_id, IssuerOf(ctx), now));
  });
}

// Gives nothing for text that is not valid base64. Empty text decodes to an empty string, which
// the caller has to refuse itself.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 covers the rounding: 8 characters get a
  // buffer of 9 for at most 6 bytes.
  std::string bytes(text.size() * 3 / 4 + 3, '\0');
  size_t length = 0;
  // Blanks and line breaks inside the text are skipped. With no end pointer passed, libsodium
  // fails on any other leftover character instead of stopping there quietly. The variant is the
  // standard alphabet with padding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        " \r\n\t", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Cuts the buffer to the decoded length; otherwise trailing zero bytes would become part of the
  // file.
  bytes.resize(length);
  return bytes;
}

// Opens the certificate with its password before anything is stored, so a file that cannot be read
// never replaces the one in use.
Reply UploadTaxCertificate(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto file = DecodeBase64(args.text("target_certificate_base64"));
  if (!file || file->empty()) throw Refusal("INVALID_CERTIFICATE", "el archivo no es un certificado .p12 o .pfx.");
  // Not trimmed, unlike the text fields, since a blank can be part of a password.
  const auto password = args.text("target_password");
  const auto now = Clock::now();
  const auto certificate = ReadCertificate(*file, password, now);
  auto signer_rut = certificate.signer_rut;
  // The RUT inside the certificate wins. The one typed by the shop is used only when the
  // certificate names none, and is ignored otherwise.
  if (signer_rut.empty() && args.has("target_signer_rut")) signer_rut = Trim(args.text("target_signer_rut"));
  if (signer_rut.empty()) {
    throw Refusal("SIGNER_RUT_REQUIRED", "el certificado no indica el RUT de su titular: escríbelo.");
  }
  if (!customers::IsValidRut(signer_rut)) throw Refusal("INVALID_RUT", "el RUT del titular no es válido.");
  // Validated first, then stored in one format whether it came from the certificate or from the
  // shop.
  signer_rut = customers::FormatRut(signer_rut);
  const auto& sealer = IssuerOf(ctx).sealer();
  const auto expires_at = ToIso(certificate.expires_at);
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    // The password is kept along with the file because the container cannot be opened again
    // without it. Both are sealed separately, and neither is part of the reply.
    tx.query(sql::kSaveCertificate, {business_id, certificate.holder_name, signer_rut, expires_at, sealer.Seal(*file),
                                     sealer.Seal(password), NowIso()});
  });
  return Reply::Row({{"holder_name", certificate.holder_name}, {"signer_rut", signer_rut}, {"expires_at", expires_at}});
}

// Loads a range of folios. The file is read against the issuer's authority keys before the
// transaction; whether it fits this business is decided inside it.
Reply UploadFolioAuthorization(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto& issuer = IssuerOf(ctx);
  const auto caf = ReadFolioAuthorization(args.text("target_caf_xml"), issuer.authority_keys());
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    const auto business = Business(tx, business_id);
    // Compared as keys, so the two RUTs need not be written the same way. A business without a RUT
    // is refused as well.
    if (!business.rut || customers::RutKey(*business.rut) != customers::RutKey(caf.emitter_rut)) {
      throw Refusal("CAF_OTHER_RUT", "el archivo de folios es del RUT " + customers::FormatRut(caf.emitter_rut) +
                                         ", no del de este negocio.");
    }
    // Uploads of one business take turns here, so two overlapping files sent at once are seen.
    store::NextValue(tx, "tax_folio_ranges:" + business_id);
    // Must run after the turn taken above, or two uploads could each miss the other's range.
    // Ranges include both ends, so 1 to 100 and 100 to 150 share folio 100, which could then be
    // issued twice for one type.
    const auto overlapping = tx.query(
        sql::kOverlapping, {business_id, static_cast<int64_t>(caf.document_type), caf.first_folio, caf.last_folio});
    if (!overlapping.rows.empty()) {
      const auto& o = overlapping.rows[0];
      throw Refusal("CAF_OVERLAPS", "los folios " + std::to_string(caf.first_folio) + " a " +
                                        std::to_string(caf.last_folio) + " se cruzan con el rango ya cargado " +
                                        std::to_string(o.integer("first_folio")) + " a " +
                                        std::to_string(o.integer("last_folio")) + ".");
    }
    // The private key goes in sealed, since it is what stamps the documents of this range.
    tx.query(sql::kInsertRange,
             {NewUuid(), business_id, static_cast<int64_t>(caf.document_type), caf.first_folio, caf.last_folio,
              caf.authorized_on, caf.caf_xml, issuer.sealer().Seal(caf.private_key_pem), NowIso()});
  });
  return Reply::Row(
      {{"document_type", caf.document_type}, {"first_folio", caf.first_folio}, {"last_folio", caf.last_folio}});
}

// Sets the authority's code for a branch. Leaving the code out stores null, which clears an
// earlier one.
Reply UpdateTaxBranch(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const auto code =
      args.has("target_tax_branch_code") ? store::Param(args.integer("target_tax_branch_code")) : store::Param(nullptr);
  // The presence test comes first because the value can only be read when it was sent.
  if (args.has("target_tax_branch_code") &&
      (args.integer("target_tax_branch_code") < 1 || args.integer("target_tax_branch_code") > 999999999)) {
    throw Refusal("INVALID_BRANCH_CODE", "el código de sucursal es un número de hasta 9 cifras.");
  }
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    // The update matches on branch and business together, so another business's branch changes no
    // row and is refused here.
    if (tx.query(sql::kSetBranchCode, {branch_id, business_id, code}).changes == 0) {
      throw Refusal("INVALID_BRANCH", "la sucursal no pertenece a este negocio.");
    }
  });
  return Reply::Row(
      {{"branch_id", branch_id},
       {"tax_branch_code",
        args.has("target_tax_branch_code") ? json(args.integer("target_tax_branch_code")) : json(nullptr)}});
}

// Asks only for sales.read, so people who sell can see whether documents are on and how many were
// rejected without access to the settings. It needs no issuer, and so also answers on a server
// that has none.
Reply GetTaxStatus(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "sales.read");
    const auto s = ReadTaxSettings(tx, business_id);
    return Reply::Row({{"enabled", s.enabled},
                       {"environment", s.environment},
                       {"resolution_number", s.resolution_number ? json(*s.resolution_number) : json(nullptr)},
                       {"resolution_date", rpc::OrNull(s.resolution_date)},
                       {"rejected_count", tx.query(sql::kRejectedCount, {business_id}).rows.at(0).integer(0)}});
  });
}

// Lists the rejected documents along with their sale. The type and folio of a row are what
// ResendTaxDocument takes to identify it.
Reply ListRejectedTaxDocuments(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "sales.read");
    json rows = json::array();
    for (const auto& r : tx.query(sql::kRejectedDocuments, {business_id}).rows) {
      rows.push_back({{"document_type", r.integer("document_type")},
                      {"folio", r.integer("folio")},
                      {"issued_on", r.text("issued_on")},
                      {"total", r.integer("total")},
                      {"status_detail", rpc::OrNull(r.optional_text("status_detail"))},
                      {"sale_id", r.text("sale_id")},
                      {"sale_number", r.integer("sale_number")},
                      {"sold_at", r.text("sold_at")},
                      {"branch_id", r.text("branch_id")}});
    }
    return Reply::Rows(std::move(rows));
  });
}

// "Reenviar": the document again, with a new folio, once the shop fixed what the authority refused.
Reply ResendTaxDocument(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  // The document's new row and folio are written in this transaction, and signing waits until it
  // has returned. A refusal from ReissueRejected leaves through here, so nothing is signed then.
  const auto issued = ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    return ReissueRejected(tx, business_id, static_cast<int>(args.integer("target_document_type")),
                           args.integer("target_folio"), Clock::now());
  });
  // Without an issuer the document simply stays unsigned. The reply says pending either way and
  // does not reflect what the signing did.
  if (ctx.services.tax) ctx.services.tax->Sign({issued});
  return Reply::Row({{"document_type", issued.document_type}, {"folio", issued.folio}, {"status", "pending"}});
}

// Reads the sale's documents, and when one is still unsigned has it signed and reads them once
// more.
Reply ListSaleDocuments(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto sale_id = args.text("target_sale_id");
  // Set by the lambda below and tested after it, so it has to outlive the transaction.
  bool unsigned_seen = false;
  // Kept as a lambda because it may run twice; the permission check is repeated with it.
  const auto read = [&] {
    return ctx.services.db.Read([&](store::Tx& tx) {
      access::Require(tx, ctx.caller, business_id, "sales.read");
      // Tells an unknown sale, which is an error, from a sale without documents, which gives an
      // empty list.
      if (tx.query("SELECT 1 FROM sales WHERE id = $1 AND business_id = $2", {sale_id, business_id}).rows.empty()) {
        throw NotFound("PGRST116", "La venta no existe.");
      }
      json rows = json::array();
      for (const auto& r : tx.query(sql::kSaleDocuments, {sale_id, business_id}).rows) {
        // For columns that may be null: a document that refers to no other has neither reference
        // type nor folio.
        const auto number = [&](const char* column) {
          return r.is_null(column) ? json(nullptr) : json(r.integer(column));
        };
        rows.push_back({{"document_type", r.integer("document_type")},
                        {"folio", r.integer("folio")},
                        {"issued_on", r.text("issued_on")},
                        {"total", r.integer("total")},
                        {"status", r.text("status")},
                        {"status_detail", rpc::OrNull(r.optional_text("status_detail"))},
                        {"reference_type", number("reference_type")},
                        {"reference_folio", number("reference_folio")},
                        {"document_xml", rpc::OrNull(r.optional_text("document_xml"))},
                        {"envelope_xml", rpc::OrNull(r.optional_text("envelope_xml"))},
                        {"ted", rpc::OrNull(r.optional_text("ted"))}});
        // A null document_xml is how an unsigned document is recognised; one is enough to ask for
        // signing.
        unsigned_seen = unsigned_seen || r.is_null("document_xml");
      }
      return Reply::Rows(std::move(rows));
    });
  };
  auto reply = read();
  // Documents are signed just after their sale; one asked for before that is signed now.
  if (unsigned_seen && ctx.services.tax) {
    // Called after the read transaction has ended, so signing can store its result and the second
    // read can see it.
    ctx.services.tax->SignDueOf(business_id, sale_id);
    // There is no further attempt: a document still unsigned now is returned with its XML and
    // stamp null.
    reply = read();
  }
  return reply;
}

}  // namespace

// Ties each procedure name to its handler and declares its arguments. A third value of false marks
// an argument that may be left out, which the handler must then test with has or read as optional.
void Register(rpc::Registry& procedures) {
  procedures.Add({"get_tax_settings", {{"target_business_id", Type::kUuid}}, GetTaxSettings});
  procedures.Add({"update_tax_settings",
                  {{"target_business_id", Type::kUuid},
                   {"target_giro", Type::kText},
                   {"target_acteco", Type::kArray},
                   {"target_address", Type::kText},
                   {"target_comuna", Type::kText},
                   {"target_resolution_number", Type::kInteger, false},
                   {"target_resolution_date", Type::kDate, false},
                   {"target_environment", Type::kText},
                   {"target_enabled", Type::kBoolean}},
                  UpdateTaxSettings});
  // The signer's RUT is optional because the certificate may name it itself; the handler asks for
  // it only when it does not.
  procedures.Add({"upload_tax_certificate",
                  {{"target_business_id", Type::kUuid},
                   {"target_certificate_base64", Type::kFile},
                   {"target_password", Type::kFile},
                   {"target_signer_rut", Type::kText, false}},
                  UploadTaxCertificate});
  procedures.Add({"upload_folio_authorization",
                  {{"target_business_id", Type::kUuid}, {"target_caf_xml", Type::kFile}},
                  UploadFolioAuthorization});
  // The branch code is optional because leaving it out is how a code is cleared.
  procedures.Add({"update_tax_branch",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_tax_branch_code", Type::kInteger, false}},
                  UpdateTaxBranch});
  procedures.Add({"get_tax_status", {{"target_business_id", Type::kUuid}}, GetTaxStatus});
  procedures.Add({"list_rejected_tax_documents", {{"target_business_id", Type::kUuid}}, ListRejectedTaxDocuments});
  // Takes the type as well as the folio, since each type has its own folios and the same number
  // can exist in several.
  procedures.Add({"resend_tax_document",
                  {{"target_business_id", Type::kUuid},
                   {"target_document_type", Type::kInteger},
                   {"target_folio", Type::kInteger}},
                  ResendTaxDocument});
  procedures.Add({"list_sale_documents",
                  {{"target_business_id", Type::kUuid}, {"target_sale_id", Type::kUuid}},
                  ListSaleDocuments});
}

}  // namespace tendalia::tax
