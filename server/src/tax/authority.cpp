/*
 * Talks HTTP to the tax authority's two services: one for boletas, and one for DTE that mostly
 * speaks SOAP. Upload and Status first ask Token for a session token, which comes from the cache
 * or is earned by fetching a seed, signing it with the sender's certificate and trading it in.
 * Call carries the requests and throws when no answer arrives. A token refused on the first
 * attempt is dropped through Forget and the request is tried once more. The mutex guards the token
 * cache and is not held during a network call.
 */
#include "tax/authority.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tax/xmldsig.h"

namespace tendalia::tax {
namespace {

using nlohmann::json;

struct Answer {
  long status = 0;
  std::string body;
};

// One field of a multipart form; a non-empty filename makes it an XML file part.
struct Part {
  std::string name, value, filename;
};

// Non-empty parts decide the request: it is then a multipart POST, and method and body are not
// looked at.
struct Request {
  std::string method = "GET";
  std::string url{};
  std::vector<std::string> headers{};
  std::string body{};
  std::vector<Part> parts{};  // a multipart form instead of `body`
};

// Returns whatever HTTP status came back, 4xx and 5xx included, so callers must judge it
// themselves. Only a failed transfer throws: no connection, a timeout or a requested stop.
Answer Call(const Request& request, const AuthorityClient::Limits& limits, std::stop_token stop) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl unavailable");
  Answer answer;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& h : request.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(nullptr, curl_mime_free);
  if (!request.parts.empty()) {
    form.reset(curl_mime_init(curl.get()));
    for (const auto& p : request.parts) {
      auto* part = curl_mime_addpart(form.get());
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.value.data(), p.value.size());
      if (!p.filename.empty()) {
        curl_mime_filename(part, p.filename.c_str());
        curl_mime_type(part, "text/xml");
      }
    }
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
  } else if (request.method == "POST") {
    // libcurl keeps only the pointer to these bytes, so the request has to outlive the transfer;
    // it does, being held by the caller until Call returns.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // Without this libcurl may use signals for its timeouts, which does not suit a program with
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // libcurl reads both limits as whole seconds; the total includes the time spent connecting.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  // This sets the lowest version accepted, TLS 1.2; newer ones may still be negotiated.
  curl_easy_setopt(curl.get(), CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Tendalia");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
  // needs. The body arrives in pieces, and returning any count but the one received would abort
  // the transfer.
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  // A server stopping cuts a call short rather than waiting out the authority.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &stop);
  curl_easy_setopt(
      curl.get(), CURLOPT_XFERINFOFUNCTION, +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        // A non-zero result makes libcurl abort, which surfaces below as the same exception as a
        // missing answer.
        return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
      });
  const auto code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    throw std::runtime_error("the tax authority did not answer (" + request.url + "): " + curl_easy_strerror(code));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// The SOAP services answer their XML escaped inside the return element: read both alike.
std::string Unescaped(std::string text) {
  // The ampersand comes last so that one level of escaping is undone and no more: "&amp;lt;"
  // becomes "&lt;" and not "<".
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return text;
}

// The text of the first element named `name`, with or without a namespace prefix.
std::string TagText(const std::string& xml, const std::string& name) {
  // The name must be followed directly by ">", so an opening tag with attributes is not matched.
  // In "<ns:TOKEN>abc</ns:TOKEN>" the first hit follows a colon, the walk back reaches "<", and
  // "abc" is returned. A longer name that merely ends in the same letters is skipped, because the
  // character before the hit is neither "<" nor ":".
  for (size_t at = xml.find(name + ">"); at != std::string::npos; at = xml.find(name + ">", at + 1)) {
    if (at == 0 || (xml[at - 1] != '<' && xml[at - 1] != ':')) continue;
    size_t open = at - 1;
    while (open > 0 && xml[open] != '<') --open;
    if (xml[open] != '<' || xml[open + 1] == '/') continue;
    const size_t start = at + name.size() + 1;
    // The text runs to the next closing tag of whatever name, so this suits elements that hold
    // text alone. A missing element and an empty one both give "".
    const size_t end = xml.find("</", start);
    if (end == std::string::npos) return "";
    return xml.substr(start, end - start);
  }
  return "";
}

// Splits "76543210-3" into "76543210" and "3", the two fields the services ask for. Dots are not
// removed.
std::pair<std::string, std::string> RutParts(const std::string& rut) {
  const auto dash = rut.find('-');
  if (dash == std::string::npos) throw std::runtime_error("tax: RUT without its check digit: " + rut);
  return {rut.substr(0, dash), rut.substr(dash + 1)};
}

// Drops one final slash, so that paths starting with "/" can be appended.
std::string Trimmed(const std::string& base) {
  return !base.empty() && base.back() == '/' ? base.substr(0, base.size() - 1) : base;
}

// The body goes in as it stands, so callers pass well-formed XML.
std::string Soap(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
         body + "</soapenv:Body></soapenv:Envelope>";
}

// SOAP 1.1 requires a SOAPAction header on HTTP requests, even when its value is empty.
const std::vector<std::string> kSoapHeaders = {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"\""};

// The authority's envelope states while it is still checking; anything else than these and the
// processed state means the envelope as a whole was refused.
bool StillChecking(const std::string& state) {
  for (const char* s : {"REC", "SOK", "FOK", "PRD", "CRT", "PDR", "RPR_PEND", "-11"}) {
    if (state == s) return true;
  }
  return false;
}

// Joins the reasons the boleta service gives, the error list first and the item's own description
// last, with "; " between them. Missing, empty and non-text values are skipped.
std::string Described(const json& item) {
  std::string text;
  const auto add = [&](const json& value) {
    if (!value.is_string() || value.get<std::string>().empty()) return;
    text += (text.empty() ? "" : "; ") + value.get<std::string>();
  };
  if (item.contains("error") && item["error"].is_array()) {
    for (const auto& e : item["error"]) {
      add(e.value("descripcion", json()));
      add(e.value("detalle", json()));
    }
  }
  add(item.value("descripcion", json()));
  return text;
}

}  // namespace

// Only the exact word "production" selects the first set; any other value, a misspelt one
// included, gets the second.
AuthorityAddresses RealAuthorityAddresses(const std::string& environment) {
  if (environment == "production") {
    return {"https://api.sii.cl", "https://rahue.sii.cl", "https://palena.sii.cl"};
  }
  return {"https://apicert.sii.cl", "https://pangal.sii.cl", "https://maullin.sii.cl"};
}

// One host plays all three roles, and the paths alone tell the services apart.
AuthorityAddresses SingleAddress(const std::string& base) {
  const auto b = Trimmed(base);
  return {b, b, b};
}

std::string SignedSeed(const std::string& seed, const Certificate& certificate) {
  const std::string open =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><getToken><item><Semilla>" + seed + "</Semilla></item>";
  // The signature is computed over the closed document and then placed just before its closing
  // tag, so the text around it must stay exactly as it was signed.
  return open + detail::SignatureOf(open + "</getToken>", "", certificate) + "</getToken>";
}

// The certificate is part of the key, so a token earned with one certificate is not reused for
// another.
std::string AuthorityClient::TokenKey(const AuthorityAddresses& at, bool boletas, const Sender& sender) const {
  // Each service has tokens of its own, even where one address serves both.
  return (boletas ? "boleta\n" + at.boleta_api : "dte\n" + at.dte) + "\n" + sender.certificate.certificate_pem;
}

void AuthorityClient::Forget(const AuthorityAddresses& at, bool boletas, const Sender& sender) {
  std::lock_guard lock(mutex_);
  // Erasing a key that is already gone does nothing, so several threads may forget the same token.
  tokens_.erase(TokenKey(at, boletas, sender));
}

// Returns the cached token while it lasts and otherwise earns a new one. The lock is released
// before the network calls, so two threads may both fetch a token for the same key; the later one
// stays in the cache and each caller uses its own.
std::string AuthorityClient::Token(const AuthorityAddresses& at, bool boletas, const Sender& sender,
                                   std::stop_token stop) {
  const auto key = TokenKey(at, boletas, sender);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = tokens_.find(key);
        found != tokens_.end() && found->second.second > std::chrono::steady_clock::now()) {
      return found->second.first;
    }
  }
  std::string seed, token;
  if (boletas) {
    const auto base = Trimmed(at.boleta_api) + "/recursos/v1/boleta.electronica";
    const auto s = Call({.url = base + ".semilla", .headers = {"Accept: application/xml"}}, limits_, stop);
    seed = TagText(s.body, "SEMILLA");
    if (s.status != 200 || seed.empty()) throw std::runtime_error("the boleta service gave no seed");
    const auto t = Call({.method = "POST",
                         .url = base + ".token",
                         .headers = {"Content-Type: application/xml", "Accept: application/xml"},
                         .body = SignedSeed(seed, sender.certificate)},
                        limits_, stop);
    token = TagText(t.body, "TOKEN");
    if (t.status != 200 || token.empty()) {
      throw std::runtime_error("the boleta service refused the signed seed: " + TagText(t.body, "GLOSA"));
    }
  } else {
    const auto base = Trimmed(at.dte) + "/DTEWS/";
    const auto s =
        Call({.method = "POST", .url = base + "CrSeed.jws", .headers = kSoapHeaders, .body = Soap("<getSeed/>")},
             limits_, stop);
    // The DTE service wraps its XML as escaped text, so it must be unescaped before the tags can
    // be found.
    seed = TagText(Unescaped(s.body), "SEMILLA");
    if (seed.empty()) throw std::runtime_error("the DTE service gave no seed");
    const auto t = Call({.method = "POST",
                         .url = base + "GetTokenFromSeed.jws",
                         .headers = kSoapHeaders,
                         .body = Soap("<getToken><pszXml><![CDATA[" + SignedSeed(seed, sender.certificate) +
                                      "]]></pszXml></getToken>")},
                        limits_, stop);
    const auto answer = Unescaped(t.body);
    token = TagText(answer, "TOKEN");
    if (token.empty()) throw std::runtime_error("the DTE service refused the signed seed: " + TagText(answer, "GLOSA"));
  }
  // The authority does not say how long a token lasts; within an hour it has always held.
  std::lock_guard lock(mutex_);
  // Failures have thrown before this point, so an empty token is not cached. The steady clock
  // keeps the 50 minutes right even if the system time is changed.
  tokens_[key] = {token, std::chrono::steady_clock::now() + std::chrono::minutes(50)};
  return token;
}

std::string AuthorityClient::Upload(const AuthorityAddresses& at, bool boletas, const Sender& sender,
                                    const std::string& envelope, std::stop_token stop) {
  // Both RUTs are split before any request, so one without a dash fails without contacting the
  // authority.
  const auto [sender_number, sender_digit] = RutParts(sender.sender_rut);
  const auto [company_number, company_digit] = RutParts(sender.company_rut);
  const auto url = boletas ? Trimmed(at.boleta_upload) + "/recursos/v1/boleta.electronica.envio"
                           : Trimmed(at.dte) + "/cgi_dte/UPL/DTEUpload";
  const auto latin1 = Latin1(envelope);
  // The loop has no bound of its own, but it continues only on attempt 0, so an envelope is posted
  // at most twice.
  for (int attempt = 0;; ++attempt) {
    const auto token = Token(at, boletas, sender, stop);
    const auto answer = Call({.method = "POST",
                              .url = url,
                              .headers = {"Cookie: TOKEN=" + token, "Accept: application/json"},
                              .parts = {{"rutSender", sender_number, ""},
                                        {"dvSender", sender_digit, ""},
                                        {"rutCompany", company_number, ""},
                                        {"dvCompany", company_digit, ""},
                                        {"archivo", latin1, "envio.xml"}}},
                             limits_, stop);
    if ((answer.status == 401 || answer.status == 403) && attempt == 0) {
      Forget(at, boletas, sender);  // expired early: one more token
      continue;
    }
    if (boletas) {
      // With exceptions turned off, an answer that is not JSON yields a value that is no object,
      // and so ends in the refusal below, with the start of the answer quoted.
      const auto body = json::parse(answer.body, nullptr, false);
      if (answer.status / 100 == 2 && body.is_object() && body.contains("trackid")) {
        const auto& id = body["trackid"];
        // The track id may come as text or as a number; both 123 and "123" are returned as "123".
        return id.is_string() ? id.get<std::string>() : id.dump();
      }
      throw std::runtime_error("the boleta service refused the envelope (HTTP " + std::to_string(answer.status) +
                               "): " + answer.body.substr(0, 300));
    }
    const auto reply = Unescaped(answer.body);
    const auto status = TagText(reply, "STATUS");
    const auto track = TagText(reply, "TRACKID");
    // Success takes all three: a 2xx answer, status 0 and a track id.
    if (answer.status / 100 == 2 && status == "0" && !track.empty()) return track;
    if (attempt == 0 && (status == "5" || answer.status == 401)) {  // 5: the token was not accepted
      Forget(at, boletas, sender);
      continue;
    }
    throw std::runtime_error("the DTE service refused the envelope (status " + status + ")");
  }
}

// Asks how far an uploaded envelope has got. While the authority is still checking, the state
// returns before decided is set; after that it carries the outcome.
EnvelopeState AuthorityClient::Status(const AuthorityAddresses& at, bool boletas, const Sender& sender,
                                      const std::string& track_id, std::stop_token stop) {
  const auto [company_number, company_digit] = RutParts(sender.company_rut);
  for (int attempt = 0;; ++attempt) {
    const auto token = Token(at, boletas, sender, stop);
    EnvelopeState state;
    if (boletas) {
      const auto answer = Call({.url = Trimmed(at.boleta_api) + "/recursos/v1/boleta.electronica.envio/" +
                                       company_number + "-" + company_digit + "-" + track_id,
                                .headers = {"Cookie: TOKEN=" + token, "Accept: application/json"}},
                               limits_, stop);
      if ((answer.status == 401 || answer.status == 403) && attempt == 0) {
        Forget(at, boletas, sender);
        continue;
      }
      const auto body = json::parse(answer.body, nullptr, false);
      if (answer.status != 200 || !body.is_object()) {
        throw std::runtime_error("the boleta service gave no status (HTTP " + std::to_string(answer.status) + ")");
      }
      state.state = body.value("estado", "");
      if (StillChecking(state.state)) return state;
      state.decided = true;
      // EPR is the processed state: the envelope was handled, and the outcome is then told
      // document by document. Here whole is left untouched and documents lists only those named in
      // the answer.
      if (state.state != "EPR") {
        state.whole = "rejected";
        state.whole_detail = "envío rechazado (" + state.state + ")";
        if (const auto why = Described(body); !why.empty()) state.whole_detail += ": " + why;
        return state;
      }
      if (body.contains("detalle_rep_rech") && body["detalle_rep_rech"].is_array()) {
        for (const auto& d : body["detalle_rep_rech"]) {
          const auto code = d.value("estado", "");
          // The type of the default decides how the number is read, so int64_t keeps a large folio
          // from being cut to an int.
          state.documents.push_back({d.value("tipo", 0), d.value("folio", int64_t{0}),
                                     code == "RPR" ? "accepted_with_remarks" : "rejected", Described(d)});
        }
      }
      return state;
    }
    const auto answer =
        Call({.method = "POST",
              .url = Trimmed(at.dte) + "/DTEWS/QueryEstUp.jws",
              .headers = kSoapHeaders,
              .body = Soap("<getEstUp><RutCompania>" + company_number + "</RutCompania><DvCompania>" + company_digit +
                           "</DvCompania><TrackId>" + track_id + "</TrackId><Token>" + token + "</Token></getEstUp>")},
             limits_, stop);
    const auto reply = Unescaped(answer.body);
    state.state = TagText(reply, "ESTADO");
    if (state.state.empty()) throw std::runtime_error("the DTE service gave no status");
    // The state -11 also counts as still checking, so this test has to come first: only when the
    // message mentions TOKEN is the token renewed, and on the second attempt the state is returned
    // as undecided.
    if (state.state == "-11" && attempt == 0 && TagText(reply, "GLOSA").find("TOKEN") != std::string::npos) {
      Forget(at, boletas, sender);
      continue;
    }
    if (StillChecking(state.state)) return state;
    state.decided = true;
    // A missing count reads as 0, and so does one that is not a number.
    const auto count = [&](const char* name) {
      const auto text = TagText(reply, name);
      return text.empty() ? 0L : std::strtol(text.c_str(), nullptr, 10);
    };
    const auto glosa = TagText(reply, "GLOSA");
    // Rejections are tested before remarks, so EPR with RECHAZADOS 1 and REPAROS 2 gives
    // "rejected". This service reports counts, so the verdict covers the whole envelope and
    // documents stays empty.
    if (state.state != "EPR" || count("RECHAZADOS") > 0) {
      state.whole = "rejected";
      state.whole_detail = "rechazado (" + state.state + ")" + (glosa.empty() ? "" : ": " + glosa);
    } else if (count("REPAROS") > 0) {
      state.whole = "accepted_with_remarks";
      state.whole_detail = glosa.empty() ? "aceptado con reparos" : glosa;
    } else {
      state.whole = "accepted";
    }
    return state;
  }
}

}  // namespace tendalia::tax
