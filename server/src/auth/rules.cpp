/*
 * Decides over plain values: callers gather the counts, the stored link and the time, and these
 * functions compare them with fixed limits without touching the database or a clock. Redirects
 * take the longest path: the requested URL is cut into origin and path, and the origin decides
 * whether the URL stands or its path moves to the public address.
 */
#include "auth/rules.h"

#include <algorithm>

#include "core/text.h"

namespace tendalia::auth {
namespace {

constexpr int64_t kSignInPairFailures = 10;
constexpr int64_t kSignInClientFailures = 30;
constexpr int64_t kSignInAddressFailures = 20;
constexpr int64_t kRecoveryPair = 3;
constexpr int64_t kRecoveryClient = 10;
constexpr int64_t kRecoveryAddress = 10;

std::string Origin(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto end = url.find_first_of("/?#", scheme + 3);
  return AsciiLower(url.substr(0, end));
}

std::string PathOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "/";
  const auto start = url.find_first_of("/?#", scheme + 3);
  if (start == std::string::npos || url[start] == '#') return "/";
  auto path = url.substr(start, url.find('#', start) - start);
  return path.front() == '/' ? path : "/" + path;
}

std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string PublicAddress(const Config& config, std::string_view path) {
  return TrimSlash(config.public_url) + std::string(path);
}

bool LongEnough(std::string_view password) { return Utf8Length(password) >= kMinimumPasswordLength; }

SignInBlock SignInBlocked(const SignInCounts& counts) {
  // The pair count includes the current attempt, so 11 means ten earlier ones; the other two hold
  // past failures, hence >= there.
  if (counts.pair > kSignInPairFailures) return SignInBlock::kPair;
  if (counts.client >= kSignInClientFailures) return SignInBlock::kClient;
  if (counts.address >= kSignInAddressFailures) return SignInBlock::kAddress;
  return SignInBlock::kNone;
}

RecoveryBlock RecoveryBlocked(const RecoveryCounts& counts) {
  if (counts.client > kRecoveryClient) return RecoveryBlock::kClient;
  if (counts.pair > kRecoveryPair || counts.address > kRecoveryAddress) return RecoveryBlock::kAddress;
  return RecoveryBlock::kNone;
}

std::string_view LinkKindName(LinkKind kind) { return kind == LinkKind::kInvite ? "invite" : "recovery"; }

int64_t LinkLifetimeSeconds(LinkKind kind) { return kind == LinkKind::kInvite ? 7 * 24 * 3600 : 3600; }

bool LinkUsable(const LinkState& link, std::string_view presented_kind, int64_t now) {
  return link.kind == presented_kind && !link.used && now < link.expires_at;
}

std::string ResolveRedirect(const Config& config, const std::string& requested) {
  const std::string public_url = TrimSlash(config.public_url);
  if (requested.empty()) return public_url + "/";
  const std::string origin = Origin(requested);
  const bool web = origin.starts_with("http://") || origin.starts_with("https://");
  if (web && (origin == AsciiLower(public_url) ||
              std::any_of(config.allowed_redirects.begin(), config.allowed_redirects.end(),
                          [&](const auto& o) { return AsciiLower(TrimSlash(o)) == origin; }))) {
    return requested;
  }
  return public_url + PathOf(requested);
}

}  // namespace tendalia::auth
