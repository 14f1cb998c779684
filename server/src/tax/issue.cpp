/*
 * Numbers and stores the tax documents of a shop's sales, refunds and reissues, inside the
 * caller's transaction. Each issuing path fills a PendingDocument and hands it to Record, which
 * takes the next folio and writes the row together with the serialized data needed to sign it.
 * Credit notes and reissues start from the sign_data of an earlier row, so what a document was
 * issued with matters long after its sale. No signature is made here: a new row waits for the
 * issuer, and the receipt reads whatever the row holds by then.
 */
#include "core/error.h"
#include "core/ids.h"
#include "customers/rut.h"
#include "tax/sql.h"
#include "tax/store.h"
#include "tax/tax.h"
#include "workspace/store.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;

// Names a type for the refusal in Record. Whatever is neither boleta nor factura falls to the
// credit note, so a new type needs a case of its own.
std::string TypeName(int type) {
  switch (type) {
    case kBoleta:
      return "boleta electrónica";
    case kFactura:
      return "factura electrónica";
    default:
      return "nota de crédito electrónica";
  }
}

// "76123456-7", as the authority writes a RUT.
std::string AuthorityRut(std::string_view rut) {
  // The last character of the key is the check digit: 761234567 becomes 76123456-7. A key of fewer
  // than two characters is returned as it is, so a missing RUT stays empty and MissingForFactura
  // can see it.
  const auto key = customers::RutKey(rut);
  return key.size() < 2 ? key : key.substr(0, key.size() - 1) + "-" + key.back();
}

// Takes the pending document by value because the folio has to be written into it before it is
// serialized. With no folio left it throws before inserting a row.
Issued Record(store::Tx& tx, const std::string& business_id, const std::string& sale_id,
              const std::optional<std::string>& refund_id, PendingDocument pending, Clock::time_point now) {
  auto& d = pending.document;
  const auto taken = TakeFolio(tx, business_id, d.document_type);
  if (!taken) {
    const auto name = TypeName(d.document_type);
    throw Refusal("NO_FOLIOS", "no quedan folios de " + name + " (tipo " + std::to_string(d.document_type) +
                                   "): carga un nuevo archivo de folios (CAF) de " + name +
                                   " en Configuración, Facturación electrónica.");
  }
  // Must come before ToSignData below, or the stored data would lack the folio.
  d.folio = taken->folio;
  // Only the first reference gets columns of its own; a document without references stores null in
  // both.
  const auto* reference = d.references.empty() ? nullptr : &d.references.front();
  Issued issued{NewOrderedUuid(), d.document_type, d.folio};
  tx.query(sql::kInsertDocument,
           {issued.id, business_id, sale_id, store::OrNull(refund_id), taken->range_id,
            static_cast<int64_t>(d.document_type), d.folio, d.issued_on, d.figures.total,
            reference ? store::Param(static_cast<int64_t>(reference->document_type)) : store::Param(nullptr),
            reference ? store::Param(reference->folio) : store::Param(nullptr), ToSignData(pending), ToIso(now)});
  return issued;
}

// What a factura must name of its receiver, missing from this customer.
std::vector<std::string> MissingForFactura(const Receiver& r) {
  // The order of these checks is the order in which the refusal lists the fields.
  std::vector<std::string> missing;
  if (r.rut.empty()) missing.emplace_back("RUT");
  if (r.legal_name.empty()) missing.emplace_back("razón social");
  if (r.giro.empty()) missing.emplace_back("giro");
  if (r.address.empty()) missing.emplace_back("dirección");
  if (r.comuna.empty()) missing.emplace_back("comuna");
  return missing;
}

// Writes a Spanish list: three parts give "RUT, giro y comuna", two give "RUT y giro". The first
// part is tested before the last, so a single part gets no " y ".
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == parts.size() ? " y " : ", ") + parts[i];
  }
  return text;
}

}  // namespace

// A business with no row counts as not enabled.
bool DocumentsEnabled(store::Tx& tx, const std::string& business_id) {
  const auto found = tx.query(sql::kEnabled, {business_id});
  return !found.rows.empty() && found.rows[0].boolean(0);
}

// Returns nothing when documents are switched off, before the type or the customer is checked, so
// such a business can sell without any of the refusals below.
std::optional<Issued> IssueForSale(store::Tx& tx, const SaleDocumentRequest& request, Clock::time_point now) {
  const auto settings = ReadTaxSettings(tx, request.business_id);
  if (!settings.enabled) return std::nullopt;
  const int type = request.document_type.value_or(kBoleta);
  if (type != kBoleta && type != kFactura) {
    throw Refusal("INVALID_DOCUMENT_TYPE", "una venta emite boleta (39) o factura (33).");
  }
  const auto business = workspace::ReadSettings(tx, request.business_id);
  if (!business) throw NotFound("PGRST116", "El negocio no existe.");
  PendingDocument pending;
  // Stored with the document so that a later credit note can be dated in the same zone.
  pending.time_zone = business->time_zone;
  auto& d = pending.document;
  d.document_type = type;
  d.issued_on = request.issued_on;
  d.emitter = {.rut = AuthorityRut(business->rut.value_or("")),
               .legal_name = business->legal_name,
               .giro = settings.giro,
               .acteco = settings.acteco,
               .address = settings.address,
               .comuna = settings.comuna,
               .branch_code = std::nullopt,
               .resolution_date = settings.resolution_date.value_or(""),
               .resolution_number = settings.resolution_number.value_or(0)};
  // The branch code stays unset when the branch is not found in this business or has no code.
  const auto branch = tx.query(sql::kBranchCode, {request.branch_id, request.business_id});
  if (!branch.rows.empty() && !branch.rows[0].is_null("tax_branch_code")) {
    d.emitter.branch_code = branch.rows[0].integer("tax_branch_code");
  }
  if (request.customer_id) {
    const auto found = tx.query(sql::kCustomer, {*request.customer_id, request.business_id});
    if (!found.rows.empty()) {
      const auto& c = found.rows[0];
      const auto rut = c.optional_text("rut").value_or("");
      if (!rut.empty()) {
        // Only a customer with a RUT is named on a boleta; otherwise the receiver keeps its
        // default.
        d.receiver = {AuthorityRut(rut), c.text("name"), c.optional_text("giro").value_or(""),
                      c.optional_text("address").value_or(""), c.optional_text("comuna").value_or("")};
      } else if (type == kFactura) {
        // Keeps what is known of a customer without RUT, so the refusal below lists only the
        // fields really missing.
        d.receiver = {"", c.text("name"), c.optional_text("giro").value_or(""), c.optional_text("address").value_or(""),
                      c.optional_text("comuna").value_or("")};
      }
    }
  }
  if (type == kFactura) {
    if (!request.customer_id) {
      throw Refusal("FACTURA_NEEDS_CUSTOMER",
                    "una factura necesita un cliente con RUT, razón social, giro, dirección y comuna.");
    }
    // The RUT 66666666-6 is refused for a factura even when every field is filled. In that case
    // the list of missing fields is empty, and the message names the RUT instead.
    if (const auto missing = MissingForFactura(d.receiver); !missing.empty() || d.receiver.rut == "66666666-6") {
      throw Refusal("FACTURA_NEEDS_CUSTOMER", "para emitir una factura, completa en la ficha del cliente: " +
                                                  (missing.empty() ? std::string("RUT") : Joined(missing)) + ".");
    }
  }
  d.figures = DocumentFigures(type, request.figures);
  return Record(tx, request.business_id, request.sale_id, std::nullopt, std::move(pending), now);
}

// Returns nothing when the sale has no document to correct. Type, date, figures and references are
// replaced; the emitter and receiver stay as stored.
std::optional<Issued> IssueCreditNote(store::Tx& tx, const CreditNoteRequest& request, Clock::time_point now) {
  const auto original = tx.query(sql::kSaleDocument, {request.sale_id, request.business_id});
  if (original.rows.empty()) return std::nullopt;
  const auto& o = original.rows[0];
  // The note comes from the same emitter to the same receiver, and names the document it corrects.
  auto pending = FromSignData(o.text("sign_data"));
  auto& d = pending.document;
  d.document_type = kCreditNote;
  // The day is the shop's, not UTC's: at 02:00 UTC, a zone four hours behind is still on the
  // previous date.
  d.issued_on = LocalDate(now, pending.time_zone);
  d.figures = DocumentFigures(kCreditNote, request.figures);
  // Assigned, not appended, so references of the original document are not carried into the note.
  d.references = {{static_cast<int>(o.integer("document_type")), o.integer("folio"), o.text("issued_on"), request.code,
                   request.reason}};
  return Record(tx, request.business_id, request.sale_id, request.refund_id, std::move(pending), now);
}

// Copies a rejected document under a new folio and today's date, then links the old row to the new
// one.
Issued ReissueRejected(store::Tx& tx, const std::string& business_id, int document_type, int64_t folio,
                       Clock::time_point now) {
  const auto found = tx.query(sql::kRejectedDocument, {business_id, int64_t{document_type}, folio});
  if (found.rows.empty()) {
    throw Refusal("NOT_REJECTED", "ese documento no está rechazado por el SII o ya fue reenviado.");
  }
  const auto& r = found.rows[0];
  auto pending = FromSignData(r.text("sign_data"));
  // What the shop fixed since (the emitter's data) goes into the new document; the sale stays as sold.
  const auto settings = ReadTaxSettings(tx, business_id);
  const auto business = workspace::ReadSettings(tx, business_id);
  if (!business) throw NotFound("PGRST116", "El negocio no existe.");
  // A reference into pending, so these changes must be made before pending is moved into Record.
  // The branch code is not refreshed and stays as first issued.
  auto& e = pending.document.emitter;
  e.rut = AuthorityRut(business->rut.value_or(""));
  e.legal_name = business->legal_name;
  e.giro = settings.giro;
  e.acteco = settings.acteco;
  e.address = settings.address;
  e.comuna = settings.comuna;
  e.resolution_date = settings.resolution_date.value_or("");
  e.resolution_number = settings.resolution_number.value_or(0);
  pending.time_zone = business->time_zone;
  pending.document.issued_on = LocalDate(now, business->time_zone);
  const auto issued = Record(tx, business_id, r.text("sale_id"), r.optional_text("refund_id"), std::move(pending), now);
  // The new row has to exist first, since its id is written to the old one. No changed row means
  // the old document was not linked, so this throws rather than return a second replacement.
  if (tx.query(sql::kReplace, {r.text("id"), issued.id}).changes == 0) {
    throw Refusal("NOT_REJECTED", "ese documento ya fue reenviado.");
  }
  return issued;
}

// Gives null for a sale without a document. The resolution comes from the stored sign data, not
// the current settings, so a reprinted receipt keeps the one its document was issued under.
json ReceiptDocument(store::Tx& tx, const std::string& business_id, const std::string& sale_id) {
  const auto found = tx.query(sql::kSaleDocument, {sale_id, business_id});
  if (found.rows.empty()) return nullptr;
  const auto& r = found.rows[0];
  const auto pending = FromSignData(r.text("sign_data"));
  const auto& e = pending.document.emitter;
  return {{"document_type", r.integer("document_type")},
          {"folio", r.integer("folio")},
          {"issued_on", r.text("issued_on")},
          {"ted", rpc::OrNull(r.optional_text("ted"))},
          {"resolution_number", e.resolution_number},
          {"resolution_date", e.resolution_date},
          {"status", r.text("status")},
          {"status_detail", rpc::OrNull(r.optional_text("status_detail"))}};
}

}  // namespace tendalia::tax
