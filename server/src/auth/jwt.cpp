/*
 * Signs and checks HS256 access tokens with one shared secret, and loads or creates that secret in
 * the database. Signing joins the encoded header and payload with a dot and appends the encoded
 * MAC of exactly those bytes; checking recomputes the MAC over the received text before any JSON
 * is parsed. A successful check is remembered under the whole token text, so a repeat costs a
 * lookup and an expiry comparison, under a mutex because the const methods change shared state.
 * LoadOrCreateSecret returns raw bytes, the form TokenSigner takes, although the database holds
 * them as hex.
 */
#include "auth/jwt.h"

#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "auth/sql.h"
#include "core/base64url.h"
#include "core/clock.h"
#include "core/json_input.h"
#include "store/database.h"

namespace tendalia::auth {

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.size() < 32) throw std::runtime_error("token-signing secret is too short");
}

std::string TokenSigner::Mac(std::string_view signing_input) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  // The init/update/final form accepts a key of any length, so secrets of 48 or 64 bytes both
  // work.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret_.data()), secret_.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signing_input.data()),
                                signing_input.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

std::string TokenSigner::Sign(const Claims& c) const {
  static const std::string kHeader = Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  const nlohmann::json payload = {{"sub", c.sub},     {"aud", "authenticated"},     {"role", "authenticated"},
                                  {"email", c.email}, {"session_id", c.session_id}, {"iat", c.iat},
                                  {"exp", c.exp},     {"is_anonymous", false}};
  std::string input = kHeader + "." + Base64UrlEncode(payload.dump());
  return input + "." + Base64UrlEncode(Mac(input));
}

std::optional<Claims> TokenSigner::Verify(std::string_view token, int64_t now) const {
  {
    // The lock covers just the lookup; the MAC and JSON work below runs outside it. Two threads
    // may therefore check the same new token at once, and emplace keeps whichever entry came
    // first.
    std::lock_guard lock(remembered_mutex_);
    if (const auto it = remembered_.find(std::string(token)); it != remembered_.end()) {
      // An expired entry is left in place: with exp 2000 a call at 2000 is refused, yet one at
      // 1999 still succeeds.
      if (it->second.exp <= now) return std::nullopt;
      return it->second;
    }
  }
  auto claims = VerifyAfresh(token, now);
  // Refused tokens are not stored, so a stream of bad ones cannot push good ones out.
  if (claims) {
    std::lock_guard lock(remembered_mutex_);
    if (remembered_.size() >= kMaxRemembered) remembered_.clear();
    remembered_.emplace(std::string(token), *claims);
  }
  return claims;
}

std::optional<Claims> TokenSigner::VerifyAfresh(std::string_view token, int64_t now) const {
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required; a missing first dot carries npos through to this test.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto signature = Base64UrlDecode(token.substr(second + 1));
  const std::string expected = Mac(token.substr(0, second));
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // Its time does not depend on where the bytes differ.
  if (!signature || signature->size() != expected.size() ||
      sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  const auto header = Base64UrlDecode(token.substr(0, first));
  const auto payload = Base64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!header || !payload) return std::nullopt;
  const auto h = ParseJsonInput(*header).value_or(nlohmann::json(nullptr));
  const auto p = ParseJsonInput(*payload).value_or(nlohmann::json(nullptr));
  if (!h.is_object() || h.value("alg", "") != "HS256" || !p.is_object()) return std::nullopt;
  Claims claims;
  // A missing claim or one of the wrong type throws here and refuses the token; only `email` may
  // be absent.
  try {
    claims.sub = p.at("sub").get<std::string>();
    claims.session_id = p.at("session_id").get<std::string>();
    claims.email = p.value("email", "");
    claims.iat = p.at("iat").get<int64_t>();
    claims.exp = p.at("exp").get<int64_t>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (claims.exp <= now) return std::nullopt;
  return claims;
}

namespace {
constexpr const char* kSecretName = "token_signing_secret";

// The hex text of a new secret: the old per-machine file's when there is one, so the tokens it
// signed stay good.
std::string Offer(const std::string& legacy_path) {
  std::string secret;
  if (std::ifstream in{legacy_path, std::ios::binary}) {
    secret.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (secret.size() < 32) throw std::runtime_error("token-signing secret in " + legacy_path + " is too short");
  } else {
    secret.resize(64);
    randombytes_buf(secret.data(), secret.size());
  }
  // The extra byte is for the terminating NUL that sodium_bin2hex writes: 64 secret bytes need
  // 129, and pop_back leaves 128 digits.
  std::string hex(secret.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  sodium_memzero(secret.data(), secret.size());
  hex.pop_back();
  return hex;
}

}  // namespace

// Servers starting together may both offer one; the offer that landed first is the one all read.
std::string LoadOrCreateSecret(store::Database& db, const std::string& legacy_path) {
  const std::string stored = db.Write([&](store::Tx& tx) {
    auto found = tx.query(sql::kStoredSetting, {std::string(kSecretName)});
    if (!found.rows.empty()) return found.rows[0].text("value");
    tx.query(sql::kOfferSetting, {std::string(kSecretName), Offer(legacy_path), NowIso()});
    return tx.query(sql::kStoredSetting, {std::string(kSecretName)}).rows.at(0).text("value");
  });
  std::string secret(stored.size() / 2, '\0');
  size_t length = 0;
  // The decoded length must match the buffer, and the 32-byte floor also rejects an empty stored
  // value, which would otherwise decode to a matching length of zero.
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(secret.data()), secret.size(), stored.data(), stored.size(),
                     nullptr, &length, nullptr) != 0 ||
      length != secret.size() || length < 32) {
    throw std::runtime_error("the token-signing secret stored in the database is damaged");
  }
  return secret;
}

}  // namespace tendalia::auth
