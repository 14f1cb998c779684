/*
 * Builds, as strings, the HTML pages that e-mailed links open and the Content-Security-Policy sent
 * with them. Nothing here reads a request or the store: the caller makes a nonce and must give the
 * same one to the policy and to the page, or the browser drops the style block. PageStart opens
 * the document, one body follows, and kPageEnd closes the elements PageStart left open. Text
 * passed in for a page goes through HtmlEscape before it joins the markup.
 */
#include "auth/link_page.h"

#include <cctype>
#include <string_view>

#include "core/text.h"

namespace tendalia::auth {
namespace {

// Style rules belong in this block: the policy's nonce covers a style element but not style
// attributes, which the browser would ignore.
constexpr const char* kStyle =
    "body{margin:0;font-family:system-ui,sans-serif;background:#f4f6f8;color:#1f2933}"
    "main{min-height:100vh;display:flex;align-items:center;justify-content:center;padding:16px;box-sizing:border-box}"
    ".card{background:#fff;border-radius:12px;box-shadow:0 2px 12px rgba(0,0,0,.08);padding:28px;max-width:420px;"
    "width:100%;box-sizing:border-box}"
    ".eyebrow{margin:0 0 4px;font-size:12px;letter-spacing:.08em;text-transform:uppercase;color:#52606d}"
    "h1{margin:0 0 12px;font-size:22px}p{line-height:1.5}"
    "button{width:100%;padding:12px;border:0;border-radius:8px;background:#0b6e4f;color:#fff;font-size:16px;"
    "cursor:pointer}"
    ".desktop{display:block;margin-top:12px;padding:11px;border:1px solid #0b6e4f;border-radius:8px;color:#0b6e4f;"
    "text-align:center;text-decoration:none;font-size:16px}";

// The desktop program's own address for the same link: it posts the token itself and opens the
// password screen in its window. Only the one-time token travels, never a session.
std::string DesktopAddress(const LinkPageView& view) {
  std::string address = "tendalia:verify?token=";
  // The unsigned type keeps std::isalnum defined and the shift below non-negative for bytes above
  // 127.
  for (const unsigned char c : view.token) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      address += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Other bytes become percent escapes: '&' (0x26) turns into %26, so a token cannot start a
      // second parameter.
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  // The type is chosen from two fixed texts and not copied; a value other than "invite" counts as
  // recovery.
  return address + (view.type == "invite" ? "&type=invite" : "&type=recovery");
}

// Only `value` is escaped; `name` goes in as it stands, so pass a literal.
std::string Hidden(const char* name, const std::string& value) {
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + HtmlEscape(value) + "\">";
}

std::string PageStart(const std::string& nonce) {
  return "<!doctype html><html lang=\"es-CL\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"referrer\" content=\"no-referrer\"><meta name=\"robots\" content=\"noindex\">"
         "<title>Tendalia</title><style nonce=\"" +
         HtmlEscape(nonce) + "\">" + kStyle +
         "</style></head><body><main><div class=\"card\"><p class=\"eyebrow\">Tendalia</p>";
}

constexpr const char* kPageEnd = "</div></main></body></html>";

}  // namespace

// frame-ancestors and base-uri do not fall back to default-src, so each has to be named.
std::string LinkPagePolicy(const std::string& nonce) {
  // No form-action: the button's answer sends the browser on to the interface, which may live on
  // another allowed origin, and browsers hold that redirect to the form's policy.
  return "default-src 'none'; style-src 'nonce-" + nonce + "'; frame-ancestors 'none'; base-uri 'none'";
}

std::string LinkPage(const LinkPageView& view, const std::string& nonce) {
  const bool invite = view.type == "invite";
  std::string html = PageStart(nonce);
  html += invite ? "<h1>Te invitaron a Tendalia</h1><p>Continúa para crear tu contraseña.</p>"
                 : "<h1>Restablece tu contraseña</h1><p>Continúa para crear una contraseña nueva.</p>";
  // The relative action resolves against the page's own address: from /auth/v1/verify it posts to
  // /auth/v1/verify. The field names must match the parameters the POST route reads.
  html += "<form method=\"post\" action=\"verify\">" + Hidden("token", view.token) + Hidden("type", view.type) +
          Hidden("redirect_to", view.redirect_to) + "<button type=\"submit\">Continuar</button></form>";
  // Two layers of escaping: percent escapes for the address, then HTML escapes for the attribute,
  // where the '&' before `type` needs one.
  html += "<a class=\"desktop\" href=\"" + HtmlEscape(DesktopAddress(view)) + "\">Abrir en Tendalia</a>";
  html += kPageEnd;
  return html;
}

// `token` is used only by kAsk, and `business` by kAsk and kDone, so callers may pass empty text
// for the rest.
std::string DeclinePage(DeclineStep step, const std::string& business, const std::string& token,
                        const std::string& nonce) {
  std::string html = PageStart(nonce);
  switch (step) {
    case DeclineStep::kAsk:
      html += "<h1>¿No conoces este negocio?</h1><p>Alguien te agregó a <strong>" + HtmlEscape(business) +
              "</strong> en Tendalia. Si no lo conoces, quita tu acceso: tu cuenta deja de pertenecer a ese "
              "negocio.</p><form method=\"post\" action=\"decline\">" +
              Hidden("token", token) + "<button type=\"submit\">No conozco este negocio</button></form>";
      break;
    case DeclineStep::kDone:
      html += "<h1>Listo</h1><p>Tu cuenta ya no pertenece a <strong>" + HtmlEscape(business) + "</strong>.</p>";
      break;
    case DeclineStep::kDead:
      html +=
          "<h1>Este enlace ya no sirve</h1><p>Ya se usó, venció o ese acceso ya no existe. Si todavía ves "
          "el negocio en Tendalia, pide a su administrador que te quite.</p>";
      break;
  }
  html += kPageEnd;
  return html;
}

}  // namespace tendalia::auth
