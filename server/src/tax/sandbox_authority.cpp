#include "tax/sandbox_authority.h"

#include <sodium.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/clock.h"
#include "core/ids.h"
#include "core/text.h"
#include "tax/inspection.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;

inline constexpr const char* kSaveToken =
    "INSERT INTO tax_sandbox_tokens (value, kind, expires_at) VALUES ($1, $2, $3)";
inline constexpr const char* kTakeSeed =
    "DELETE FROM tax_sandbox_tokens WHERE value = $1 AND kind = 'seed' AND expires_at > $2 RETURNING value";
inline constexpr const char* kTokenValid =
    "SELECT value FROM tax_sandbox_tokens WHERE value = $1 AND kind = 'token' AND expires_at > $2";
inline constexpr const char* kForgetExpired = "DELETE FROM tax_sandbox_tokens WHERE expires_at < $1";
inline constexpr const char* kSaveEnvelope =
    "INSERT INTO tax_sandbox_envelopes (track_id, service, company_rut, sender_rut, state, detail, received_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
inline constexpr const char* kRangeUploaded =
    "SELECT id FROM tax_folio_ranges WHERE document_type = $1 AND caf_xml = $2 AND first_folio <= $3 "
    "AND last_folio >= $3 LIMIT 1";
// The copy of a folio received first: the one every later copy is compared with.
inline constexpr const char* kFirstCopy =
    "SELECT d.id, d.digest, d.track_id FROM tax_sandbox_documents d JOIN tax_sandbox_envelopes e "
    "ON e.track_id = d.track_id WHERE d.emitter_rut = $1 AND d.document_type = $2 AND d.folio = $3 "
    "AND d.first_id IS NULL ORDER BY e.received_at, d.track_id, d.position LIMIT 1";
inline constexpr const char* kSaveDocument =
    "INSERT INTO tax_sandbox_documents (id, track_id, position, emitter_rut, document_type, folio, issued_on, total, "
    "digest, first_id, status, reason, decided_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";
inline constexpr const char* kEnvelope =
    "SELECT track_id, service, company_rut, state, detail, received_at FROM tax_sandbox_envelopes WHERE track_id = $1";
// A repeated copy answers with its first copy's decision.
inline constexpr const char* kDecisions =
    "SELECT d.id, d.document_type, d.folio, d.total, d.issued_on, d.first_id, "
    "CASE WHEN d.first_id IS NULL THEN d.status ELSE f.status END AS status, "
    "CASE WHEN d.first_id IS NULL THEN d.reason ELSE f.reason END AS reason FROM tax_sandbox_documents d "
    "LEFT JOIN tax_sandbox_documents f ON f.id = d.first_id WHERE d.track_id = $1 ORDER BY d.position";
inline constexpr const char* kNewest =
    "SELECT track_id, service, company_rut, state, detail, received_at FROM tax_sandbox_envelopes "
    "ORDER BY received_at DESC, track_id DESC LIMIT 100";
inline constexpr const char* kDecide =
    "UPDATE tax_sandbox_documents SET status = $2, reason = $3, decided_at = $4 WHERE id = $1 AND status = 'waiting'";

constexpr auto kSeedLife = std::chrono::minutes(5);
constexpr auto kTokenLife = std::chrono::hours(1);
// An upload is at most 500 boletas: a few megabytes.
constexpr size_t kMaxEnvelope = 16 * 1024 * 1024;

std::string Digits(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + randombytes_uniform(10));
  if (out[0] == '0') out[0] = '1';
  return out;
}

bool SameMachine(const httplib::Request& req) {
  const auto& from = req.remote_addr;
  return from == "127.0.0.1" || from == "::1" || from == "::ffff:127.0.0.1" ||
         (!from.empty() && from == req.local_addr);
}

// The page is this server's own: another site open in a browser on this machine (which the
// same-machine check lets through) must neither read its form token nor post its decisions.
bool SameOrigin(const httplib::Request& req) {
  return !req.has_header("Origin") || req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

std::string Escaped(const std::string& xml) {
  std::string out;
  for (char c : xml) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

std::string Answer(const std::string& body, const std::string& header) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\">" +
         (body.empty() ? "" : "<SII:RESP_BODY>" + body + "</SII:RESP_BODY>") + "<SII:RESP_HDR>" + header +
         "</SII:RESP_HDR></SII:RESPUESTA>";
}

// The DTE services answer SOAP with their XML escaped inside the return element.
std::string SoapReturn(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns1:Response><ns1:Return>" +
         Escaped(inner) + "</ns1:Return></ns1:Response></soapenv:Body></soapenv:Envelope>";
}

std::string TokenOfCookie(const std::string& cookie) {
  static const std::regex token(R"((?:^|;\s*)TOKEN=([A-Za-z0-9_-]+))");
  std::smatch m;
  return std::regex_search(cookie, m, token) ? m[1].str() : "";
}

const char* TypeName(int64_t type) {
  return type == kBoleta ? "Boleta electrónica" : type == kFactura ? "Factura electrónica" : "Nota de crédito";
}

const char* DecisionName(const std::string& status) {
  if (status == "accepted") return "Aceptado";
  if (status == "accepted_with_remarks") return "Aceptado con reparos";
  if (status == "rejected") return "Rechazado";
  return "Esperando decisión";
}

class SandboxAuthority {
 public:
  SandboxAuthority(store::Database& db, const AuthorityKeys& keys, SandboxAuthorityOptions options)
      : db_(db), keys_(keys), options_(options), form_token_(RandomToken(24)) {}

  std::string NewSeed() {
    const auto seed = Digits(12);
    db_.Write([&](store::Tx& tx) {
      tx.query(kForgetExpired, {NowIso()});
      tx.query(kSaveToken, {seed, "seed", ToIso(Clock::now() + kSeedLife)});
    });
    return seed;
  }

  // A token for a request that signs a seed this authority gave and nobody used yet.
  std::string TokenFor(const std::string& request) {
    const auto seed = SignedSeedOf(request);
    if (!seed) return "";
    return db_.Write([&](store::Tx& tx) -> std::string {
      if (tx.query(kTakeSeed, {*seed, NowIso()}).rows.empty()) return "";
      auto token = RandomToken(24);
      tx.query(kSaveToken, {token, "token", ToIso(Clock::now() + kTokenLife)});
      return token;
    });
  }

  bool Valid(const std::string& token) {
    if (token.empty()) return false;
    return db_.Read([&](store::Tx& tx) { return !tx.query(kTokenValid, {token, NowIso()}).rows.empty(); });
  }

  // Records an envelope and decides what can be decided at once; answers its track id.
  std::string Receive(const std::string& file, bool boletas, const std::string& company_rut,
                      const std::string& sender_rut) {
    const auto inspected = InspectEnvelope(file, boletas, keys_);
    const auto track_id = Digits(10);
    const auto now = NowIso();
    db_.Write([&](store::Tx& tx) {
      const bool refused = !inspected.state_code.empty();
      std::string state = refused ? inspected.state_code : "EPR";
      std::string detail = inspected.problem;
      if (!refused && inspected.emitter_rut != company_rut) {
        state = "RCT";
        detail = "el emisor del envío no es la empresa que lo sube";
      } else if (!refused && inspected.sender_rut != sender_rut) {
        state = "RCT";
        detail = "quien firma el envío no es quien lo sube";
      }
      tx.query(kSaveEnvelope, {track_id, boletas ? "boleta" : "dte", company_rut, sender_rut, state,
                               detail.empty() ? store::Param(nullptr) : store::Param(detail), now});
      if (state != "EPR") return;
      int64_t position = 0;
      for (const auto& d : inspected.documents) {
        std::string status = options_.manual ? "waiting" : "accepted";
        std::string reason = d.problem;
        std::optional<std::string> first_id;
        if (reason.empty() && tx.query(kRangeUploaded, {int64_t{d.document_type}, d.caf_xml, d.folio}).rows.empty()) {
          reason = "el folio no está en un rango de folios autorizado y cargado";
        }
        if (reason.empty()) {
          const auto first = tx.query(kFirstCopy, {d.emitter_rut, int64_t{d.document_type}, d.folio});
          if (!first.rows.empty() && first.rows[0].text("digest") == d.digest) {
            // Sent again unchanged: the same document, which keeps the decision of its first copy.
            first_id = first.rows[0].text("id");
            status = "repeated";
          } else if (!first.rows.empty()) {
            reason = "el folio " + std::to_string(d.folio) + " ya fue recibido (envío " +
                     first.rows[0].text("track_id") + ")";
          }
        }
        if (!reason.empty()) status = "rejected";
        const bool decided = status == "accepted" || status == "rejected";
        tx.query(kSaveDocument,
                 {NewUuid(), track_id, position++, d.emitter_rut, int64_t{d.document_type}, d.folio, d.issued_on,
                  d.total, d.digest, first_id ? store::Param(*first_id) : store::Param(nullptr), status,
                  reason.empty() ? store::Param(nullptr) : store::Param(reason),
                  decided ? store::Param(now) : store::Param(nullptr)});
      }
    });
    return track_id;
  }

  struct Decision {
    std::string id;
    int64_t document_type = 0, folio = 0, total = 0;
    std::string issued_on, status;
    std::optional<std::string> reason;
    bool repeated = false;
  };
  struct Envelope {
    std::string track_id, service, company_rut, state, received_at;
    std::optional<std::string> detail;
    std::vector<Decision> documents;
    bool Waiting() const {
      for (const auto& d : documents)
        if (d.status == "waiting") return true;
      return false;
    }
  };

  std::vector<Envelope> Load(const std::optional<std::string>& track_id) {
    return db_.Read([&](store::Tx& tx) {
      std::vector<Envelope> out;
      const auto rows = track_id ? tx.query(kEnvelope, {*track_id}) : tx.query(kNewest);
      for (const auto& r : rows.rows) {
        Envelope e{r.text("track_id"),
                   r.text("service"),
                   r.text("company_rut"),
                   r.text("state"),
                   r.text("received_at"),
                   r.optional_text("detail"),
                   {}};
        for (const auto& d : tx.query(kDecisions, {e.track_id}).rows) {
          e.documents.push_back({d.text("id"), d.integer("document_type"), d.integer("folio"), d.integer("total"),
                                 d.text("issued_on"), d.text("status"), d.optional_text("reason"),
                                 d.optional_text("first_id").has_value()});
        }
        out.push_back(std::move(e));
      }
      return out;
    });
  }

  // The boleta service's answer: the envelope's state, its counts and each document not accepted as it was.
  json BoletaStatus(const Envelope& e) {
    json answer = {
        {"rut_emisor", e.company_rut}, {"trackid", std::stoll(e.track_id)}, {"fecha_recepcion", e.received_at}};
    if (e.state != "EPR") {
      answer["estado"] = e.state;
      answer["error"] = json::array({{{"descripcion", e.detail.value_or("")}}});
      return answer;
    }
    answer["estado"] = e.Waiting() ? "REC" : "EPR";
    if (e.Waiting()) return answer;
    int64_t accepted = 0, rejected = 0, remarks = 0;
    json details = json::array();
    for (const auto& d : e.documents) {
      if (d.status == "accepted") ++accepted;
      if (d.status == "rejected") ++rejected;
      if (d.status == "accepted_with_remarks") ++remarks;
      if (d.status == "rejected" || d.status == "accepted_with_remarks") {
        details.push_back({{"tipo", d.document_type},
                           {"folio", d.folio},
                           {"estado", d.status == "rejected" ? "RCH" : "RPR"},
                           {"error", json::array({{{"descripcion", d.reason.value_or("")}}})}});
      }
    }
    answer["estadistica"] = json::array({{{"tipo", kBoleta},
                                          {"informados", e.documents.size()},
                                          {"aceptados", accepted + remarks},
                                          {"rechazados", rejected},
                                          {"reparos", remarks}}});
    answer["detalle_rep_rech"] = details;
    return answer;
  }

  std::string DteStatus(const Envelope& e) {
    if (e.state != "EPR") {
      return Answer("", "<ESTADO>" + e.state + "</ESTADO><GLOSA>" + Escaped(e.detail.value_or("")) + "</GLOSA>");
    }
    if (e.Waiting()) return Answer("", "<ESTADO>REC</ESTADO><GLOSA>Envío recibido</GLOSA>");
    int64_t accepted = 0, rejected = 0, remarks = 0;
    std::string glosa = "Envío procesado";
    for (const auto& d : e.documents) {
      if (d.status == "accepted") ++accepted;
      if (d.status == "rejected") ++rejected;
      if (d.status == "accepted_with_remarks") ++remarks;
      if (d.reason && !d.reason->empty()) glosa = *d.reason;
    }
    return Answer("<INFORMADOS>" + std::to_string(e.documents.size()) + "</INFORMADOS><ACEPTADOS>" +
                      std::to_string(accepted + remarks) + "</ACEPTADOS><RECHAZADOS>" + std::to_string(rejected) +
                      "</RECHAZADOS><REPAROS>" + std::to_string(remarks) + "</REPAROS>",
                  "<ESTADO>EPR</ESTADO><GLOSA>" + Escaped(glosa) + "</GLOSA>");
  }

  bool Decide(const std::string& id, const std::string& decision, const std::string& reason) {
    return db_.Write([&](store::Tx& tx) {
      return tx.query(kDecide, {id, decision, reason.empty() ? store::Param(nullptr) : store::Param(reason), NowIso()})
                 .changes > 0;
    });
  }

  std::string Page(const std::string& nonce, const std::string& notice) {
    const auto envelopes = Load(std::nullopt);
    std::string html =
        "<!doctype html><html lang=\"es-CL\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>SII de prueba</title>"
        "<style nonce=\"" +
        nonce +
        "\">body{font-family:system-ui,sans-serif;margin:1.5rem;color:#1f2933}table{border-collapse:collapse;"
        "width:100%;margin:.5rem 0 1.5rem}th,td{border-bottom:1px solid #d9e2ec;padding:.35rem .5rem;text-align:left;"
        "vertical-align:top}.rechazado{color:#b42318}.aceptado{color:#067647}.nota{background:#fff4e5;padding:.5rem;"
        "border-radius:4px}form{display:inline-flex;gap:.35rem;margin:.15rem 0}</style></head><body>"
        "<h1>SII de prueba</h1><p class=\"nota\">Autoridad tributaria de prueba: lo que recibe aquí no tiene validez "
        "ante el SII.</p>";
    if (!notice.empty()) html += "<p class=\"nota\" role=\"alert\">" + HtmlEscape(notice) + "</p>";
    if (envelopes.empty()) html += "<p>Aún no ha recibido envíos.</p>";
    for (const auto& e : envelopes) {
      html += "<section><h2>Envío " + HtmlEscape(e.track_id) + "</h2><p>" +
              (e.service == "boleta" ? "Boletas" : "Facturas y notas de crédito") + " de " + HtmlEscape(e.company_rut) +
              ", recibido " + HtmlEscape(e.received_at) + "</p>";
      if (e.state != "EPR") {
        html += "<p class=\"rechazado\">Envío rechazado (" + HtmlEscape(e.state) +
                "): " + HtmlEscape(e.detail.value_or("")) + "</p></section>";
        continue;
      }
      html +=
          "<table><thead><tr><th>Documento</th><th>Folio</th><th>Fecha</th><th>Total</th><th>Decisión</th>"
          "</tr></thead><tbody>";
      for (const auto& d : e.documents) {
        const std::string css = d.status == "rejected" ? "rechazado" : d.status == "waiting" ? "" : "aceptado";
        html += "<tr data-folio=\"" + std::to_string(d.folio) + "\"><td>" + TypeName(d.document_type) + "</td><td>" +
                std::to_string(d.folio) + "</td><td>" + HtmlEscape(d.issued_on) + "</td><td>$" +
                std::to_string(d.total) + "</td><td class=\"" + css + "\">" + DecisionName(d.status);
        if (d.repeated) html += " (recibido antes)";
        if (d.reason) html += ": " + HtmlEscape(*d.reason);
        if (d.status == "waiting" && !d.repeated) {
          const std::string hidden = "<input type=\"hidden\" name=\"documento\" value=\"" + HtmlEscape(d.id) +
                                     "\"><input type=\"hidden\" name=\"token\" value=\"" + form_token_ + "\">";
          const std::string action = std::string(kSandboxAuthorityPath) + "/decisiones";
          html += "<div><form method=\"post\" action=\"" + action + "\">" + hidden +
                  "<button name=\"decision\" value=\"accepted\">Aceptar</button></form></div><div><form "
                  "method=\"post\" action=\"" +
                  action + "\">" + hidden + "<label>Motivo <input name=\"motivo\" required maxlength=\"300\"></label>" +
                  "<button name=\"decision\" value=\"accepted_with_remarks\">Aceptar con reparos</button>"
                  "<button name=\"decision\" value=\"rejected\">Rechazar</button></form></div>";
        }
        html += "</td></tr>";
      }
      html += "</tbody></table></section>";
    }
    return html + "</body></html>";
  }

  bool FormTokenMatches(const std::string& token) const {
    return token.size() == form_token_.size() && sodium_memcmp(token.data(), form_token_.data(), token.size()) == 0;
  }

 private:
  store::Database& db_;
  const AuthorityKeys& keys_;
  SandboxAuthorityOptions options_;
  std::string form_token_;
};

}  // namespace

std::string SandboxAuthorityAddress(const std::string& listen) {
  const auto colon = listen.rfind(':');
  std::string host = colon == std::string::npos ? listen : listen.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : listen.substr(colon);
  if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::" || host == "[::]") host = "[::1]";
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "http://" + host + port + kSandboxAuthorityPath;
}

void RegisterSandboxAuthority(httplib::Server& server, store::Database& db, const AuthorityKeys& keys,
                              SandboxAuthorityOptions options) {
  auto authority = std::make_shared<SandboxAuthority>(db, keys, options);
  const std::string base = kSandboxAuthorityPath;
  // Every route answers only the machine itself; anyone else sees nothing there.
  const auto local = [](auto handler) {
    return [handler](const httplib::Request& req, httplib::Response& res) {
      if (!SameMachine(req)) return void(res.status = 404);
      res.set_header("Cache-Control", "no-store");
      try {
        handler(req, res);
      } catch (const std::exception& e) {
        std::cerr << "tendalia-server: sandbox tax authority: " << e.what() << "\n";
        res.status = 500;
        res.set_content("error interno del SII de prueba", "text/plain; charset=utf-8");
      }
    };
  };

  // ---- The boleta service (REST) ----
  server.Get(base + "/recursos/v1/boleta.electronica.semilla", local([authority](const auto&, auto& res) {
               res.set_content(Answer("<SEMILLA>" + authority->NewSeed() + "</SEMILLA>", "<ESTADO>00</ESTADO>"),
                               "application/xml");
             }));
  server.Post(base + "/recursos/v1/boleta.electronica.token", local([authority](const auto& req, auto& res) {
                const auto token = authority->TokenFor(req.body);
                if (token.empty()) {
                  res.status = 400;
                  return res.set_content(Answer("", "<ESTADO>10</ESTADO><GLOSA>Firma de la semilla no válida</GLOSA>"),
                                         "application/xml");
                }
                res.set_content(Answer("<TOKEN>" + token + "</TOKEN>", "<ESTADO>00</ESTADO>"), "application/xml");
              }));
  const auto upload = [authority](bool boletas) {
    return [authority, boletas](const httplib::Request& req, httplib::Response& res) {
      if (!authority->Valid(TokenOfCookie(req.get_header_value("Cookie")))) {
        if (boletas) return void(res.status = 401);
        return res.set_content("<RECEPCIONDTE><STATUS>5</STATUS></RECEPCIONDTE>", "text/html");
      }
      const auto field = [&](const char* name) {
        return req.has_file(name) ? req.get_file_value(name).content : req.get_param_value(name);
      };
      const auto file = field("archivo");
      if (file.empty() || file.size() > kMaxEnvelope) {
        if (boletas) return void(res.status = 400);
        return res.set_content("<RECEPCIONDTE><STATUS>1</STATUS></RECEPCIONDTE>", "text/html");
      }
      const auto company = field("rutCompany") + "-" + field("dvCompany");
      const auto sender = field("rutSender") + "-" + field("dvSender");
      const auto track_id = authority->Receive(file, boletas, company, sender);
      if (boletas) {
        return res.set_content(json{{"rut_emisor", company},
                                    {"rut_envia", sender},
                                    {"trackid", std::stoll(track_id)},
                                    {"fecha_recepcion", NowIso()},
                                    {"estado", "REC"}}
                                   .dump(),
                               "application/json");
      }
      res.set_content("<RECEPCIONDTE><RUTSENDER>" + Escaped(sender) + "</RUTSENDER><RUTCOMPANY>" + Escaped(company) +
                          "</RUTCOMPANY><TIMESTAMP>" + NowIso() + "</TIMESTAMP><STATUS>0</STATUS><TRACKID>" + track_id +
                          "</TRACKID></RECEPCIONDTE>",
                      "text/html");
    };
  };
  server.Post(base + "/recursos/v1/boleta.electronica.envio", local(upload(true)));
  server.Get(base + R"(/recursos/v1/boleta\.electronica\.envio/(\d+)-([0-9Kk])-(\d+))",
             local([authority](const httplib::Request& req, httplib::Response& res) {
               if (!authority->Valid(TokenOfCookie(req.get_header_value("Cookie")))) return void(res.status = 401);
               const auto found = authority->Load(req.matches[3].str());
               if (found.empty() || found[0].service != "boleta" ||
                   found[0].company_rut != req.matches[1].str() + "-" + req.matches[2].str()) {
                 res.status = 404;
                 return res.set_content(json{{"estado", "-1"}, {"descripcion", "No existe el envío"}}.dump(),
                                        "application/json");
               }
               res.set_content(authority->BoletaStatus(found[0]).dump(), "application/json");
             }));

  // ---- The DTE service (SOAP seed, token and status; upload over a form) ----
  server.Post(base + "/DTEWS/CrSeed.jws", local([authority](const auto&, auto& res) {
                res.set_content(
                    SoapReturn(Answer("<SEMILLA>" + authority->NewSeed() + "</SEMILLA>", "<ESTADO>00</ESTADO>")),
                    "text/xml");
              }));
  server.Post(base + "/DTEWS/GetTokenFromSeed.jws", local([authority](const auto& req, auto& res) {
                const auto start = req.body.find("<![CDATA[");
                const auto end = req.body.find("]]>", start == std::string::npos ? 0 : start);
                const auto token = start == std::string::npos || end == std::string::npos
                                       ? ""
                                       : authority->TokenFor(req.body.substr(start + 9, end - start - 9));
                res.set_content(
                    SoapReturn(token.empty() ? Answer("", "<ESTADO>-07</ESTADO><GLOSA>Firma no válida</GLOSA>")
                                             : Answer("<TOKEN>" + token + "</TOKEN>", "<ESTADO>00</ESTADO>")),
                    "text/xml");
              }));
  server.Post(base + "/cgi_dte/UPL/DTEUpload", local(upload(false)));
  server.Post(base + "/DTEWS/QueryEstUp.jws", local([authority](const auto& req, auto& res) {
                static const std::regex token(R"(<Token>([A-Za-z0-9_-]*)</Token>)"),
                    track(R"(<TrackId>(\d+)</TrackId>)"),
                    rut(R"(<RutCompania>(\d+)</RutCompania><DvCompania>([0-9Kk])</DvCompania>)");
                std::smatch t, k, r;
                if (!std::regex_search(req.body, t, token) || !authority->Valid(t[1].str())) {
                  return res.set_content(SoapReturn(Answer("", "<ESTADO>-11</ESTADO><GLOSA>TOKEN NO VALIDO</GLOSA>")),
                                         "text/xml");
                }
                const auto found = std::regex_search(req.body, k, track) ? authority->Load(k[1].str())
                                                                         : decltype(authority->Load(""))();
                if (found.empty() || found[0].service != "dte" || !std::regex_search(req.body, r, rut) ||
                    found[0].company_rut != r[1].str() + "-" + r[2].str()) {
                  return res.set_content(SoapReturn(Answer("", "<ESTADO>-3</ESTADO><GLOSA>No existe el envío</GLOSA>")),
                                         "text/xml");
                }
                res.set_content(SoapReturn(authority->DteStatus(found[0])), "text/xml");
              }));

  // ---- Its page: what it received, newest first, and the decisions waiting in manual mode ----
  const auto page = [authority](httplib::Response& res, const std::string& notice) {
    const auto nonce = RandomToken(16);
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'nonce-" + nonce +
                                                  "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    res.set_header("X-Frame-Options", "DENY");
    // No "no-referrer" here: under it the browser posts the page's forms with Origin "null",
    // and the decisions could not be told from another site's.
    res.set_content(authority->Page(nonce, notice), "text/html; charset=utf-8");
  };
  server.Get(base + "/?", local([page](const httplib::Request& req, httplib::Response& res) {
               if (!SameOrigin(req)) return void(res.status = 403);
               page(res, "");
             }));
  server.Post(base + "/decisiones", local([authority, page](const httplib::Request& req, httplib::Response& res) {
                if (!SameOrigin(req) || !authority->FormTokenMatches(req.get_param_value("token"))) {
                  res.status = 403;
                  return page(res, "La decisión no vino de esta página: vuelva a abrirla.");
                }
                const auto decision = req.get_param_value("decision");
                auto reason = req.get_param_value("motivo");
                if (reason.size() > 300) {
                  size_t cut = 300;  // not inside a character
                  while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
                  reason.resize(cut);
                }
                if (decision != "accepted" && decision != "accepted_with_remarks" && decision != "rejected") {
                  res.status = 400;
                  return page(res, "Decisión desconocida.");
                }
                if (decision != "accepted" && reason.find_first_not_of(" \t\r\n") == std::string::npos) {
                  res.status = 400;
                  return page(res, "Indique el motivo.");
                }
                authority->Decide(req.get_param_value("documento"), decision, decision == "accepted" ? "" : reason);
                res.status = 303;
                res.set_header("Location", std::string(kSandboxAuthorityPath) + "/");
              }));
}

}  // namespace tendalia::tax
