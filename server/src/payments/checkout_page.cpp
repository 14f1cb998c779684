/*
 * Builds the HTML a payer sees for a charge, appended top to bottom to one string, and the
 * security policy that goes with it. The same nonce must reach both functions for one response,
 * because the policy admits only a style block that carries it. The shop's name, the description
 * and the reference go through HtmlEscape before they enter the markup. A missing view ends early
 * with a short page; otherwise the status and the sandbox flag choose between buttons, a waiting
 * line and a final state.
 */
#include "payments/checkout_page.h"

#include "core/text.h"
#include "payments/rules.h"
#include "payments/sandbox.h"

namespace tendalia::payments {

namespace {

constexpr const char* kStyle = R"(
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:#f3f6f4;color:#17231f}
main{max-width:420px;margin:0 auto;padding:24px 16px}
.card{background:#fff;border-radius:14px;padding:24px;box-shadow:0 2px 12px rgba(16,63,53,.12)}
.eyebrow{font-size:12px;letter-spacing:.08em;text-transform:uppercase;color:#4d6b62;margin:0 0 8px}
h1{font-size:20px;margin:0 0 16px}
.amount{font-size:34px;font-weight:700;color:#103f35;margin:8px 0}
.line{margin:4px 0;color:#33473f}
.note{font-size:13px;color:#5b6f68;margin-top:18px}
.state{font-weight:600;padding:12px;border-radius:10px;margin-top:16px}
.ok{background:#dcefe7;color:#086b50}.bad{background:#f7dddd;color:#8d2929}
.test{margin:0 0 14px;padding:10px 12px;border-radius:10px;background:#fff1c9;color:#755500;font-weight:700}
form{display:flex;gap:12px;margin-top:20px}
button{flex:1;font-size:17px;padding:14px;border-radius:10px;border:0;cursor:pointer}
.pay{background:#103f35;color:#fff}.reject{background:#fff;color:#8d2929;border:1px solid #d9b3b3}
)";

// The status picks a fixed sentence and is not itself written into the page. A value not named
// here, such as "cancelled", falls to the last sentence; "pending" is handled by CheckoutPage
// before it gets here.
std::string StateLine(const std::string& status) {
  if (status == "approved")
    return R"(<p class="state ok" id="estado">Pago aprobado. Ya puedes cerrar esta página.</p>)";
  if (status == "rejected") return R"(<p class="state bad" id="estado">Pago rechazado.</p>)";
  if (status == "expired") return R"(<p class="state bad" id="estado">Este enlace de pago venció.</p>)";
  return R"(<p class="state bad" id="estado">Este cobro ya no se puede pagar.</p>)";
}

}  // namespace

// The nonce goes in verbatim between single quotes, so it must hold no quote, space or semicolon.
// The last three directives are spelled out because browsers do not fall back to default-src for
// them.
std::string CheckoutPolicy(const std::string& nonce) {
  return "default-src 'none'; style-src 'nonce-" + nonce +
         "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

std::string CheckoutPage(const std::optional<CheckoutView>& view, const std::string& nonce) {
  std::string html =
      "<!doctype html><html lang=\"es-CL\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta name=\"referrer\" content=\"no-referrer\">";
  html += view ? "<title>Pagar a " + HtmlEscape(view->business_name) + "</title>" : "<title>Enlace de pago</title>";
  html += "<style nonce=\"" + HtmlEscape(nonce) + "\">" + kStyle + "</style></head><body><main><div class=\"card\">";
  // This branch must close the same div, main, body and html that were opened above. Below it the
  // view can be dereferenced without another check.
  if (!view) {
    html +=
        "<p class=\"eyebrow\">Pago seguro</p><h1>Este enlace de pago no existe.</h1>"
        "<p class=\"line\">Pide a la tienda un enlace nuevo.</p></div></main></body></html>";
    return html;
  }
  // The sandbox says first and plainly that nothing is paid here.
  html += view->sandbox ? std::string("<p class=\"test\" id=\"prueba\">") + kSandboxNotice + "</p>"
                        : "<p class=\"eyebrow\">Pago seguro</p>";
  html += "<h1>" + HtmlEscape(view->business_name) + "</h1>";
  html += "<p class=\"amount\" id=\"monto\">" + PesosText(view->amount_pesos) + "</p>";
  html += "<p class=\"line\" id=\"descripcion\">" + HtmlEscape(view->description) + "</p>";
  html += "<p class=\"line\">Referencia " + HtmlEscape(view->reference) + "</p>";
  if (view->status == "pending" && !view->sandbox) {
    html += R"(<p class="state" id="estado">Esperando la confirmación del pago.</p>)";
  } else if (view->status == "pending") {
    // With no action attribute the form posts back to the page's own address, which form-action
    // 'self' allows. The browser sends only the pressed button, as decision=pagar or
    // decision=rechazar.
    html +=
        "<form method=\"post\">"
        "<button class=\"pay\" type=\"submit\" name=\"decision\" value=\"pagar\">Pagar</button>"
        "<button class=\"reject\" type=\"submit\" name=\"decision\" value=\"rechazar\">Rechazar</button>"
        "</form>";
  } else {
    html += StateLine(view->status);
  }
  html += view->sandbox ? "<p class=\"note\">Procesador de prueba de Tendalia: pagar aquí no cobra nada. La tienda "
                          "verá el resultado en Tendalia.</p>"
                        : "<p class=\"note\">La tienda verá el resultado en Tendalia.</p>";
  html += "</div></main></body></html>";
  return html;
}

}  // namespace tendalia::payments
