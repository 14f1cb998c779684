/*
 * Collects what a receipt shows and turns it into HTML, e-mail text and a content policy. FilesOf
 * is the part that reads the database, within the caller's transaction; the others build strings
 * from what they are given. Whether the receipt's document is an object decides the branch
 * throughout: with one, the paper carries tax details, a stamp and perhaps an XML, and without one
 * it is marked as internal. A page and its policy have to be made with the same nonce.
 */
#include "receipts/view.h"

#include <cstdio>

#include "core/text.h"
#include "receipts/receipts.h"
#include "receipts/sql.h"
#include "sales/sales.h"
#include "tax/store.h"
#include "workspace/store.h"

namespace tendalia::receipts {

using nlohmann::json;

namespace {

// Null, numbers and other non-strings become an empty string, which several callers below test to
// leave a line out.
std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }
std::string H(const json& value) { return HtmlEscape(Text(value)); }

// The policy admits styles by nonce alone, so these rules travel in the page and elements use
// classes: a style attribute would be refused.
constexpr const char* kStyle = R"(
body{margin:0;font-family:"DejaVu Sans",system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:#f3f6f4;color:#17231f}
main{max-width:760px;margin:0 auto;padding:20px 12px}
.paper{background:#fff;border-radius:12px;padding:24px;box-shadow:0 2px 12px rgba(16,63,53,.12)}
header{display:flex;gap:16px;justify-content:space-between;flex-wrap:wrap}
h1{font-size:22px;margin:0 0 6px}.muted{color:#4d6b62;margin:2px 0}
.box{border:2px solid #b22;color:#17231f;padding:10px 14px;text-align:center;min-width:200px;align-self:flex-start}
.box.plain{border-color:#17231f}.box strong{display:block;margin:4px 0;font-size:16px}
dl{display:grid;grid-template-columns:repeat(auto-fit,minmax(220px,1fr));gap:6px 18px;margin:18px 0}
dt{font-size:12px;color:#4d6b62;text-transform:uppercase;letter-spacing:.04em}dd{margin:0}
table{width:100%;border-collapse:collapse;margin:8px 0 16px}th,td{padding:6px 4px;border-bottom:1px solid #dfe6e3;text-align:left}
th{font-size:12px;color:#4d6b62}.n{text-align:right;white-space:nowrap}
.summary{display:flex;gap:20px;justify-content:space-between;flex-wrap:wrap}
.totals p{display:flex;justify-content:space-between;gap:24px;margin:4px 0}.total{font-size:20px;font-weight:700}
.stamp{margin-top:18px}.stamp svg{width:100%;max-width:300px;height:auto;display:block}
.stamp p{margin:2px 0;font-size:13px}.footer{text-align:center;margin-top:18px;color:#4d6b62}
.cancelled{color:#8d2929;font-weight:700}
.downloads{display:flex;gap:12px;margin-top:18px;flex-wrap:wrap}
.downloads a{background:#103f35;color:#fff;text-decoration:none;padding:12px 18px;border-radius:10px;font-weight:600}
.downloads a.secondary{background:#fff;color:#103f35;border:1px solid #103f35}
.gone{background:#fff;border-radius:12px;padding:24px;font-size:18px}
)";

// Escapes the title itself, so callers pass plain text, and leaves body and main open for the
// caller to close.
std::string Head(const std::string& title, const std::string& nonce) {
  return "<!doctype html><html lang=\"es-CL\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"referrer\" content=\"no-referrer\"><meta name=\"robots\" content=\"noindex, nofollow\">"
         "<title>" +
         HtmlEscape(title) + "</title><style nonce=\"" + HtmlEscape(nonce) + "\">" + kStyle +
         "</style></head><body><main>";
}

std::string StampSvg(const std::string& ted) {
  const auto stamp = StampOf(ted);
  char size[96];
  std::snprintf(size, sizeof size, "viewBox=\"0 0 %.0f %.0f\"", stamp.width, stamp.height);
  std::string path;
  for (const auto& bar : stamp.bars) {
    char piece[96];
    // Each bar is a closed subpath: x 2, y 0, width 1 and height 3 give "M2 0h1v3h-1z". %g writes
    // at most 13 characters, so five numbers fit in the buffer.
    std::snprintf(piece, sizeof piece, "M%g %gh%gv%gh-%gz", bar.x, bar.y, bar.width, bar.height, bar.width);
    path += piece;
  }
  // The viewBox keeps the stamp's own units and the style rules scale it; the white rectangle
  // gives the bars a light ground whatever lies behind.
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Timbre Electrónico SII\" ") +
         size + " shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path d=\"" +
         path + "\" fill=\"#000\"/></svg>";
}

}  // namespace

Files FilesOf(store::Tx& tx, const std::string& business_id, const std::string& sale_id) {
  Files files;
  files.paper.receipt = sales::ReceiptOf(tx, business_id, sale_id);
  if (const auto settings = workspace::ReadSettings(tx, business_id)) files.paper.time_zone = settings->time_zone;
  if (files.paper.receipt["document"].is_object()) {
    files.paper.giro = tax::ReadTaxSettings(tx, business_id).giro;
    // No row leaves document_xml empty, and the page then offers no XML download.
    const auto xml = tx.query(sql::kSaleDocumentXml, {sale_id, business_id});
    if (!xml.rows.empty()) files.document_xml = xml.rows[0].optional_text(0);
  }
  return files;
}

std::string MailSubject(const Paper& paper) {
  const auto trade_name = Text(paper.receipt["business"]["trade_name"]);
  // Without a document, a shop named Tienda and number 12 give "Tu comprobante de Tienda N° 12";
  // with one, PaperName follows a colon.
  if (!paper.receipt["document"].is_object()) {
    return "Tu comprobante de " + trade_name + " N° " + std::to_string(PaperNumber(paper));
  }
  return "Tu comprobante de " + trade_name + ": " + PaperName(paper);
}

// Plain text, so names go in unescaped, unlike on the page.
std::string MailText(const Paper& paper, const std::string& url) {
  const auto& r = paper.receipt;
  std::string text = "Hola:\n\nGracias por tu compra en " + Text(r["business"]["trade_name"]) + ".\n\n";
  text += PaperName(paper) + ", por " + MoneyText(r["total"]) + ", del " + SoldAtText(paper) + ".\n";
  text += "Va adjunto en PDF";
  // Only type 33 promises an attached XML, so whoever attaches the files has to follow the same
  // rule.
  if (r["document"].is_object() && r["document"]["document_type"] == 33) text += ", con su XML firmado";
  text += ". También puedes verlo en:\n" + url + "\n\n";
  text += "Este enlace vale por " + std::to_string(kAddressDays) + " días.\n";
  return text;
}

std::string PagePolicy(const std::string& nonce) {
  // default-src 'none' shuts out scripts and other content not listed; form-action,
  // frame-ancestors and base-uri do not inherit from it and must be named.
  return "default-src 'none'; style-src 'nonce-" + nonce +
         "'; img-src 'self' data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
}

std::string ReceiptPage(const Files* files, const std::string& nonce) {
  if (!files) {
    return Head("Comprobante", nonce) +
           "<p class=\"gone\" id=\"no-disponible\">Este comprobante no está disponible.</p></main></body></html>";
  }
  const auto& paper = files->paper;
  // On a const json, operator[] needs the key to exist, so the receipt must carry each field read
  // here, null where there is no value.
  const auto& r = paper.receipt;
  const auto& b = r["business"];
  const auto& document = r["document"];
  const bool taxed = document.is_object();
  std::string html = Head(PaperName(paper) + " · " + Text(b["trade_name"]), nonce);
  html += "<article class=\"paper\"><header><div><h1>" + H(b["trade_name"]) + "</h1>";
  // Empty entries are skipped and each line is escaped once in the loop, so plain text goes in
  // here.
  for (const auto& line : {Text(b["legal_name"]), taxed ? paper.giro : std::string(),
                           b["rut"].is_string() ? "RUT: " + Text(b["rut"]) : std::string(), Text(b["address"])}) {
    if (!line.empty()) html += "<p class=\"muted\">" + HtmlEscape(line) + "</p>";
  }
  html += std::string("</div><div class=\"box") + (taxed ? "" : " plain") + "\" id=\"documento\">";
  if (taxed && b["rut"].is_string()) html += "<span>R.U.T.: " + H(b["rut"]) + "</span>";
  html += "<strong>" + HtmlEscape(PaperTitle(paper)) + "</strong><span id=\"folio\">N° " +
          std::to_string(PaperNumber(paper)) + "</span></div></header><dl>";
  const auto detail = [&](const std::string& label, const std::string& value) {
    html += "<div><dt>" + HtmlEscape(label) + "</dt><dd>" + HtmlEscape(value) + "</dd></div>";
  };
  detail("Fecha", SoldAtText(paper));
  detail("Sucursal", Text(r["branch"]["name"]));
  if (!Text(r["seller"]).empty()) detail("Vendedor", Text(r["seller"]));
  if (r["customer"].is_object()) {
    detail("Cliente", Text(r["customer"]["name"]) +
                          (r["customer"]["rut"].is_string() ? " · RUT " + Text(r["customer"]["rut"]) : ""));
  }
  if (taxed) detail("Venta", "N° " + std::to_string(r["sale_number"].get<int64_t>()));
  html +=
      "</dl><table><thead><tr><th>Producto</th><th class=\"n\">Cant.</th><th class=\"n\">Precio</th>"
      "<th class=\"n\">Total</th></tr></thead><tbody>";
  for (const auto& item : r["items"]) {
    const double q = item["quantity"].is_number() ? item["quantity"].get<double>() : 0;
    char quantity[32];
    // %g drops trailing zeros and the comma serves as decimal mark: 1.5 becomes "1,5" and 2 stays
    // "2".
    std::snprintf(quantity, sizeof quantity, "%g", q);
    std::string qty = quantity;
    for (auto& c : qty) c = c == '.' ? ',' : c;
    html += "<tr><td>" + H(item["product_name"]) + "</td><td class=\"n\">" + qty + "</td><td class=\"n\">" +
            MoneyText(item["unit_price"]) + "</td><td class=\"n\">" + MoneyText(item["line_total"]) + "</td></tr>";
  }
  html += "</tbody></table><div class=\"summary\"><div><strong>Pagos</strong>";
  for (const auto& p : r["payments"]) {
    html += "<p>" + HtmlEscape(PaymentLabel(Text(p["method"]))) + ": " + MoneyText(p["amount"]);
    if (Text(p["method"]) == "cash") {
      html += " · Recibido " + MoneyText(p["tendered"]) + " · Vuelto " + MoneyText(p["change_amount"]);
    }
    html += "</p>";
  }
  // Rounding may go either way, so just zero or a missing figure hides it; the discount below is
  // shown when positive, with its minus sign added here.
  if (r["rounding"].is_number() && r["rounding"].get<double>() != 0) {
    html += "<p>Redondeo: " + MoneyText(r["rounding"]) + "</p>";
  }
  html += "</div><div class=\"totals\"><p><span>Subtotal</span><span>" + MoneyText(r["subtotal"]) + "</span></p>";
  if (r["discount_amount"].is_number() && r["discount_amount"].get<double>() > 0) {
    html += "<p><span>Descuento</span><span>-" + MoneyText(r["discount_amount"]) + "</span></p>";
  }
  // substr(1) cuts the first character of the formatted rate, the currency sign, leaving the
  // figure before the percent sign. An empty result from MoneyText would make it throw.
  html += "<p><span>IVA (" + MoneyText(b["vat_rate"]).substr(1) + "%)</span><span>" + MoneyText(r["tax_amount"]) +
          "</span></p><p class=\"total\"><span>Total</span><span id=\"total\">" + MoneyText(r["total"]) +
          "</span></p></div></div>";
  if (!Text(r["cancellation_reason"]).empty()) {
    html += "<p class=\"cancelled\">ANULADA: " + H(r["cancellation_reason"]) + "</p>";
  }
  if (taxed) {
    html += "<div class=\"stamp\">";
    // Until the document is signed there is no ted to draw, and the caption stands without bars.
    if (!Text(document["ted"]).empty()) html += StampSvg(Text(document["ted"]));
    html += "<p><strong>Timbre Electrónico SII</strong></p>";
    if (const auto line = ResolutionLine(document)) html += "<p>" + HtmlEscape(*line) + "</p>";
    html += "<p>Verifique documento: www.sii.cl</p></div>";
  }
  if (!Text(b["receipt_footer"]).empty())
    html += "<p class=\"footer\"><strong>" + H(b["receipt_footer"]) + "</strong></p>";
  if (!taxed) html += "<p class=\"footer\">Documento interno, no válido como boleta electrónica tributaria.</p>";
  // A link of just a query keeps the current path, so the token need not be written into the page.
  html += "</article><nav class=\"downloads\"><a href=\"?formato=pdf\" id=\"descargar-pdf\">Descargar PDF</a>";
  // Same condition as the route's own check for XML, so the link is not offered where it would
  // answer 404.
  if (taxed && files->document_xml) {
    html += "<a class=\"secondary\" href=\"?formato=xml\" id=\"descargar-xml\">Descargar XML</a>";
  }
  html += "</nav></main></body></html>";
  return html;
}

}  // namespace tendalia::receipts
