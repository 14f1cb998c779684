#include "auth/jwt.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/base64url.h"

namespace tendalia::auth {

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
  if (secret_.size() < 32) throw std::runtime_error("token-signing secret is too short");
}

std::string TokenSigner::Mac(std::string_view signing_input) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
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
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto signature = Base64UrlDecode(token.substr(second + 1));
  const std::string expected = Mac(token.substr(0, second));
  if (!signature || signature->size() != expected.size() ||
      sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  const auto header = Base64UrlDecode(token.substr(0, first));
  const auto payload = Base64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!header || !payload) return std::nullopt;
  const auto h = nlohmann::json::parse(*header, nullptr, false);
  const auto p = nlohmann::json::parse(*payload, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256" || !p.is_object()) return std::nullopt;
  Claims claims;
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

std::string LoadOrCreateSecret(const std::string& path) {
  if (std::ifstream in{path, std::ios::binary}) {
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (secret.size() >= 32) return secret;
    throw std::runtime_error("token-signing secret in " + path + " is too short");
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string secret(64, '\0');
  randombytes_buf(secret.data(), secret.size());
  const std::string temp = path + ".tmp";
  {
    const mode_t old = umask(077);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    umask(old);
    out.write(secret.data(), static_cast<std::streamsize>(secret.size()));
    if (!out) throw std::runtime_error("cannot write token-signing secret to " + path);
  }
  std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Two processes starting together: link() never replaces, so the first one wins and both read
  // the same file back.
  (void)::link(temp.c_str(), path.c_str());
  std::filesystem::remove(temp);
  return LoadOrCreateSecret(path);
}

}  // namespace tendalia::auth
