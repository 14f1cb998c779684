// A signed electronic tax document: the DTE with its stamp (TED) and enveloped signature.

#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "core/error.h"
#include "customers/rut.h"
#include "tax/crypto.h"
#include "tax/documents.h"
#include "tax/xml_text.h"
#include "tax/xmldsig.h"

namespace tendalia::tax {
namespace {

using namespace detail;

// Receivers without a name (a boleta to the generic RUT) still need one in the stamp.
constexpr std::string_view kNoName = "Consumidor final";

[[noreturn]] void Unfit(const std::string& why) { throw Refusal("INVALID_DOCUMENT", why); }

// Folio keys are read once per thread and kept: a till signs many documents with one CAF.
EVP_PKEY* FolioKey(const std::string& pem) {
  thread_local std::unordered_map<std::string, Pkey> keys;
  if (auto found = keys.find(pem); found != keys.end()) return found->second.get();
  Pkey key = PrivateKeyFromPem(pem);
  if (!key) Unfit("la clave de la autorización de folios no se puede leer");
  if (keys.size() >= 64) keys.clear();
  return keys.emplace(pem, std::move(key)).first->second.get();
}

// Text fields, cleaned for the document and cut to the schema's lengths.
std::string Clean(std::string_view text, size_t max_chars) { return DocumentText(text, max_chars); }

void OptionalLeaf(std::string& out, std::string_view name, std::string_view value, size_t max_chars) {
  const std::string clean = Clean(value, max_chars);
  if (!clean.empty()) Leaf(out, name, clean);
}

void Adjustment(std::string& out, int& line, int64_t amount, bool exempt) {
  if (amount == 0) return;
  out += "<DscRcgGlobal>";
  Leaf(out, "NroLinDR", ++line);
  Leaf(out, "TpoMov", amount > 0 ? "D" : "R");
  Leaf(out, "GlosaDR", amount > 0 ? "Descuento" : "Ajuste de redondeo");
  Leaf(out, "TpoValor", "$");
  Leaf(out, "ValorDR", amount > 0 ? amount : -amount);
  if (exempt) Leaf(out, "IndExeDR", 1);
  out += "</DscRcgGlobal>";
}

}  // namespace

SignedDocument SignDocument(const Document& document, const FolioAuthorization& caf, const Certificate& certificate) {
  const int type = document.document_type;
  const bool boleta = type == kBoleta;
  if (type != kFactura && type != kBoleta && type != kCreditNote) Unfit("tipo de documento no soportado");
  if (type != caf.document_type) Unfit("la autorización de folios es de otro tipo de documento");
  if (document.folio < caf.first_folio || document.folio > caf.last_folio) {
    Unfit("el folio " + std::to_string(document.folio) + " no está en la autorización de folios");
  }
  if (customers::RutKey(document.emitter.rut) != customers::RutKey(caf.emitter_rut)) {
    Unfit("la autorización de folios es de otro RUT");
  }
  const auto& figures = document.figures;
  if (figures.lines.empty()) Unfit("el documento no tiene líneas");
  bool any_taxed = false, any_exempt = false;
  for (const auto& line : figures.lines) (line.exempt ? any_exempt : any_taxed) = true;

  const std::string emitter_rut = AuthorityRut(document.emitter.rut);
  const std::string receiver_rut = AuthorityRut(document.receiver.rut);
  std::string receiver_name = Clean(document.receiver.legal_name, 100);
  const std::string id = "F" + std::to_string(document.folio) + "T" + std::to_string(type);

  std::string body;
  body.reserve(4096 + figures.lines.size() * 256);
  body += "<Documento ID=\"" + id + "\"><Encabezado><IdDoc>";
  Leaf(body, "TipoDTE", type);
  Leaf(body, "Folio", document.folio);
  Leaf(body, "FchEmis", document.issued_on);
  if (boleta) Leaf(body, "IndServicio", 3);  // sales of goods and services
  body += "</IdDoc><Emisor>";
  Leaf(body, "RUTEmisor", emitter_rut);
  Leaf(body, boleta ? "RznSocEmisor" : "RznSoc", Clean(document.emitter.legal_name, 100));
  Leaf(body, boleta ? "GiroEmisor" : "GiroEmis", Clean(document.emitter.giro, 80));
  if (!boleta) {
    if (Clean(document.emitter.giro, 80).empty()) Unfit("falta el giro del emisor");
    if (document.emitter.acteco.empty()) Unfit("falta el código de actividad económica del emisor");
    for (size_t i = 0; i < document.emitter.acteco.size() && i < 4; ++i)
      Leaf(body, "Acteco", document.emitter.acteco[i]);
  }
  if (document.emitter.branch_code) Leaf(body, "CdgSIISucur", *document.emitter.branch_code);
  OptionalLeaf(body, "DirOrigen", document.emitter.address, 70);
  OptionalLeaf(body, "CmnaOrigen", document.emitter.comuna, 20);
  body += "</Emisor><Receptor>";
  Leaf(body, "RUTRecep", receiver_rut);
  if (boleta) {
    OptionalLeaf(body, "RznSocRecep", receiver_name, 100);
  } else {
    Leaf(body, "RznSocRecep", receiver_name.empty() ? std::string(kNoName) : receiver_name);
    OptionalLeaf(body, "GiroRecep", document.receiver.giro, 40);
  }
  OptionalLeaf(body, "DirRecep", document.receiver.address, 70);
  OptionalLeaf(body, "CmnaRecep", document.receiver.comuna, 20);
  body += "</Receptor><Totales>";
  if (any_taxed) Leaf(body, "MntNeto", figures.net);
  if (any_exempt) Leaf(body, "MntExe", figures.exempt);
  if (any_taxed && !boleta) Leaf(body, "TasaIVA", Decimal(figures.vat_hundredths, 2));
  // A boleta's VAT is a positive integer when present.
  if (any_taxed && (!boleta || figures.vat > 0)) Leaf(body, "IVA", figures.vat);
  Leaf(body, "MntTotal", figures.total);
  body += "</Totales></Encabezado>";

  int line_number = 0;
  for (const auto& line : figures.lines) {
    body += "<Detalle>";
    Leaf(body, "NroLinDet", ++line_number);
    const std::string code = Clean(line.code, 35);
    if (!code.empty()) {
      body += "<CdgItem>";
      Leaf(body, "TpoCodigo", "INT1");  // the business's own code
      Leaf(body, "VlrCodigo", code);
      body += "</CdgItem>";
    }
    if (line.exempt) Leaf(body, "IndExe", 1);
    const std::string name = Clean(line.name, 80);
    Leaf(body, "NmbItem", name.empty() ? "-" : name);
    if (line.quantity_milli > 0) Leaf(body, "QtyItem", Decimal(line.quantity_milli, 3));
    if (line.unit_price_micro > 0) Leaf(body, "PrcItem", Decimal(line.unit_price_micro, 6));
    Leaf(body, "MontoItem", line.amount);
    body += "</Detalle>";
  }
  int adjustment_number = 0;
  Adjustment(body, adjustment_number, figures.global_discount, false);
  Adjustment(body, adjustment_number, figures.exempt_discount, true);
  int reference_number = 0;
  for (const auto& reference : document.references) {
    body += "<Referencia>";
    Leaf(body, "NroLinRef", ++reference_number);
    Leaf(body, "TpoDocRef", reference.document_type);
    Leaf(body, "FolioRef", reference.folio);
    if (!boleta) Leaf(body, "FchRef", reference.issued_on);
    if (reference.code >= 1 && reference.code <= 3) Leaf(body, "CodRef", reference.code);
    OptionalLeaf(body, "RazonRef", reference.reason, 90);
    body += "</Referencia>";
  }

  // The stamp: its data flattened (no whitespace between elements), as signed with the folio key.
  std::string stamp_data = "<DD>";
  Leaf(stamp_data, "RE", emitter_rut);
  Leaf(stamp_data, "TD", type);
  Leaf(stamp_data, "F", document.folio);
  Leaf(stamp_data, "FE", document.issued_on);
  Leaf(stamp_data, "RR", receiver_rut);
  const std::string short_name = Clean(receiver_name, 40);
  Leaf(stamp_data, "RSR", short_name.empty() ? kNoName : std::string_view(short_name));
  Leaf(stamp_data, "MNT", figures.total);
  const std::string first_item = Clean(figures.lines.front().name, 40);
  Leaf(stamp_data, "IT1", first_item.empty() ? "-" : first_item);
  stamp_data += caf.caf_xml;
  Leaf(stamp_data, "TSTED", document.stamped_at);
  stamp_data += "</DD>";
  const std::string stamp_signature = Base64(SignSha1(FolioKey(caf.private_key_pem), Latin1(stamp_data)));
  const std::string ted =
      "<TED version=\"1.0\">" + stamp_data + "<FRMT algoritmo=\"SHA1withRSA\">" + stamp_signature + "</FRMT></TED>";
  body += ted;
  Leaf(body, "TmstFirma", document.stamped_at);
  body += "</Documento>";

  std::string open;
  open.reserve(body.size() + 4096);
  open += kDeclaration;
  open += "<DTE ";
  open += kNamespaces;
  open += " version=\"1.0\">";
  open += body;
  const std::string signature = SignatureOf(open + "</DTE>", id, certificate);
  return {open + signature + "</DTE>", ted};
}

}  // namespace tendalia::tax
