/*
 * Talks to Flow over HTTP: it creates payment orders and turns Flow's answers about them into
 * Confirmation values. Requests go through Call, which adds the key, signs the parameters and
 * sends them with libcurl. A posted notice supplies only a token; Verify passes it to Ask, which
 * fetches the status, amount and payment time from Flow. Failures leave as exceptions, and their
 * kind tells an unreachable Flow from one that does not recognise the payment.
 */
#include "payments/flow.h"

#include <curl/curl.h>
#include <date/date.h>
#include <date/tz.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/error.h"
#include "core/json_input.h"
#include "payments/rules.h"

namespace tendalia::payments {
namespace {

struct Answer {
  long status = 0;
  std::string body;
};

// The result is allocated by libcurl and must be released with curl_free. A length of zero makes
// libcurl measure the text itself, which is still right for an empty string.
std::string Escaped(CURL* curl, const std::string& text) {
  std::unique_ptr<char, decltype(&curl_free)> out(curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size())),
                                                  curl_free);
  return out ? std::string(out.get()) : std::string();
}

// One call to Flow: the signed parameters as a form (POST) or a query (GET).
Answer Call(const FlowSettings& settings, const std::string& method, const std::string& resource,
            std::map<std::string, std::string> params) {
  // The key is part of the signed text, so it must be added before the signature is computed. The
  // map is this function's own copy, so neither addition reaches the caller.
  params["apiKey"] = settings.api_key;
  params["s"] = FlowSignature(settings.secret_key, params);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl unavailable");
  std::string form;
  // Only the values sent are escaped; the signature above covers the raw ones. An amount and a
  // currency become "amount=25000&currency=CLP", with no leading ampersand.
  for (const auto& [key, value] : params) form += (form.empty() ? "" : "&") + key + "=" + Escaped(curl.get(), value);
  std::string url = settings.api_url + resource;
  if (method == "GET") {
    url += "?" + form;
  } else {
    // Setting this option also makes the request a POST. libcurl keeps the pointer without copying
    // the text, so the form must stay alive and unchanged until the transfer ends.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
  }
  Answer answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
  // This limit covers the whole call, including the up to 5 seconds allowed for connecting.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* body = static_cast<std::string*>(user);
        // The cap is 65536 bytes for the whole body, not for one chunk. Returning fewer bytes than
        // were offered makes libcurl abort, so the call then ends in the exception below.
        if (body->size() + size * count > 64 * 1024) return 0;  // no answer of Flow is this large
        body->append(data, size * count);
        return size * count;
      });
  // An HTTP error such as 401 still counts as a completed transfer here, so callers must check the
  // status themselves.
  if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("Flow did not answer");
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// The token of Flow's form body `token=<token>`; Flow's tokens are plain letters and digits.
std::string TokenOf(const std::string& body) {
  if (body.rfind("token=", 0) != 0) throw BadRequest("La confirmación no trae el token.");
  // For "token=AB12&x=1" the ampersand is at 10, so 10 - 6 = 4 characters are taken from position
  // 6, giving "AB12". Without an ampersand the rest of the body is the token.
  const auto token = body.substr(6, body.find('&') == std::string::npos ? std::string::npos : body.find('&') - 6);
  if (token.empty() || token.size() > 100) throw BadRequest("La confirmación no trae el token.");
  for (char c : token) {
    // The cast is needed because isalnum is undefined for negative char values. Hyphen and
    // underscore pass as well as letters and digits.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
      throw BadRequest("La confirmación no trae el token.");
    }
  }
  return token;
}

}  // namespace

FlowSettings ReadFlowSettings(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("--payments flow needs " + path + " with api_key= and secret_key= lines");
  FlowSettings settings;
  for (std::string line; std::getline(in, line);) {
    // A file with Windows line endings would otherwise leave a carriage return at the end of the
    // key or secret, and the signatures would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The split is at the first equals sign, so a value may contain more of them. Spaces are not
    // trimmed, unknown names are ignored, and a repeated name keeps its last value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "api_key") settings.api_key = value;
    if (key == "secret_key") settings.secret_key = value;
    if (key == "api_url") settings.api_url = value;
  }
  if (settings.api_key.empty() || settings.secret_key.empty()) {
    throw std::runtime_error(path + " must hold api_key= and secret_key= lines");
  }
  while (!settings.api_url.empty() && settings.api_url.back() == '/') settings.api_url.pop_back();
  return settings;
}

std::string FlowSignature(std::string_view secret, const std::map<std::string, std::string>& params) {
  std::string text;
  for (const auto& [key, value] : params) {  // a std::map is already sorted by name
    // Parameters {apiKey: K, token: T1} give the text "apiKeyKtokenT1". Leaving out `s` lets a
    // receiver pass in the parameters exactly as they arrived and compare the result.
    if (key != "s") text += key + value;
  }
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  // The init, update and final form takes a secret of any length, whereas libsodium's single-call
  // version expects a fixed-size key.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  // Two hex digits per byte plus the closing zero that sodium_bin2hex writes.
  char hex[sizeof mac * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return hex;
}

FlowProcessor::FlowProcessor(FlowSettings settings, std::string public_url)
    : settings_(std::move(settings)), public_url_(std::move(public_url)) {
  while (!public_url_.empty() && public_url_.back() == '/') public_url_.pop_back();
}

// Overwrites the secret before the string releases its memory. A plain memset at this point could
// be optimised away; sodium_memzero is not.
FlowProcessor::~FlowProcessor() { sodium_memzero(settings_.secret_key.data(), settings_.secret_key.size()); }

Checkout FlowProcessor::CreateCheckout(const CheckoutRequest& r) {
  // Flow sends its receipt to the payer and will not make an order without an address.
  if (!r.payer_email) {
    throw Error(ErrorKind::kRefusal, "PAYER_EMAIL_REQUIRED", "Flow pide el correo del cliente para crear el cobro.");
  }
  const auto answer = Call(settings_, "POST", "/payment/create",
                           {{"commerceOrder", r.order_id},
                            {"subject", r.description},
                            {"currency", "CLP"},
                            {"amount", std::to_string(r.amount_pesos)},
                            {"email", *r.payer_email},
                            {"urlConfirmation", public_url_ + "/pagos/confirmaciones"},
                            {"urlReturn", public_url_ + "/pagos/retorno"},
                            {"timeout", std::to_string(kLinkLifetimeSeconds)}});
  const auto body = ParseJsonInput(answer.body);
  if (answer.status != 200 || !body || !body->is_object() || !(*body)["url"].is_string() ||
      !(*body)["token"].is_string()) {
    // The Flow tests expect CreateCharge to report a failure here as PROCESSOR_UNAVAILABLE and to
    // leave the charge cancelled.
    throw std::runtime_error("Flow refused the payment order (" + std::to_string(answer.status) + ")");
  }
  const auto token = (*body)["token"].get<std::string>();
  // The token serves twice: as the checkout's identifier, by which later notices name the charge,
  // and as the query of the address the payer opens.
  return {token, (*body)["url"].get<std::string>() + "?token=" + token};
}

// Needs no network call, so the caller can turn away a token that belongs to no charge before
// Verify contacts Flow.
std::string FlowProcessor::CheckoutNamed(const Delivery& delivery, int64_t) const { return TokenOf(delivery.body); }

Confirmation FlowProcessor::Verify(const Delivery& delivery, int64_t now) const {
  return Ask(TokenOf(delivery.body), now);
}

Confirmation FlowProcessor::Ask(const std::string& token, int64_t now) const {
  Answer answer;
  try {
    answer = Call(settings_, "GET", "/payment/getStatus", {{"token", token}});
  } catch (const std::exception&) {
    // Silence from Flow says nothing about the payment, so this is a conflict that leaves room for
    // a later question, unlike the refusal below for an answer that does not describe a payment.
    throw Error(ErrorKind::kConflict, "PROCESSOR_UNAVAILABLE", "Flow no respondió; el pago se confirmará después.");
  }
  const auto body = ParseJsonInput(answer.body);
  if (answer.status != 200 || !body || !body->is_object() || !(*body)["status"].is_number_integer() ||
      !(*body)["amount"].is_number()) {
    throw Error(ErrorKind::kUnauthenticated, "INVALID_SIGNATURE", "Flow no reconoce ese pago.");
  }
  const auto status = (*body)["status"].get<int>();
  // Any status other than 2, 3 or 4 counts as pending, so an unfamiliar number does not settle a
  // charge.
  const char* outcome = status == 2 ? "approved" : status == 3 ? "rejected" : status == 4 ? "cancelled" : "pending";
  const auto order =
      (*body)["flowOrder"].is_number_integer() ? std::to_string((*body)["flowOrder"].get<int64_t>()) : std::string();
  // The payment's own time decides whether it came before the link expired, however late Flow's
  // notice (or our question) arrives; without one, the moment of asking.
  const auto& payment = (*body)["paymentData"];
  const auto paid_at = status == 2 && payment.is_object() && payment["date"].is_string()
                           ? FlowPaymentTime(payment["date"].get<std::string>())
                           : std::nullopt;
  // Order 7000 with status 2 gives the event id "flow:7000:2": the same report repeated yields the
  // same id, and a changed status a new one. The amount may arrive as 25000.0 and is cut to whole
  // pesos.
  return {.checkout_id = token,
          .outcome = outcome,
          .amount_pesos = static_cast<int64_t>((*body)["amount"].get<double>()),
          .event_id = "flow:" + order + ":" + std::to_string(status),
          .at = paid_at.value_or(now)};
}

std::optional<int64_t> FlowPaymentTime(const std::string& text) {
  std::istringstream in(text);
  date::local_seconds local;
  in >> date::parse("%Y-%m-%d %H:%M:%S", local);
  if (in.fail()) return std::nullopt;
  try {
    // Flow writes Chilean local time. Of the two readings around a change of the clocks, the
    // earlier instant is taken: a payment Flow approved is not lost to an hour's doubt.
    const auto when = date::make_zoned(date::locate_zone("America/Santiago"), local, date::choose::earliest);
    return when.get_sys_time().time_since_epoch().count();
  } catch (const std::exception&) {
    // Reached when the time zone cannot be loaded, for example. Ask then falls back to the moment
    // of asking.
    return std::nullopt;
  }
}

}  // namespace tendalia::payments
