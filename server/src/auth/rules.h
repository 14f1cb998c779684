#pragma once
// The authentication rules over plain values: how long a password must be, when failed sign-ins
// slow down and lock, how often recovery mail may go out, how long links last, where they lead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"

namespace tendalia::auth {

inline constexpr int64_t kAccessTokenSeconds = 3600;

// Characters, not bytes: "ñandú-12" is long enough.
inline constexpr size_t kMinimumPasswordLength = 8;
bool LongEnough(std::string_view password);

// Failed sign-ins are counted per address and sending client together, so a stranger failing
// from one place never locks the owner out of another. A client is refused (no thread waits) for
// the rest of a 15-minute window after 10 failures for one address or 30 for any addresses; an
// address failing 20 times within a minute from every client together is refused for the rest of
// that minute, which slows a guesser spread over many machines and its owner only briefly.
inline constexpr int64_t kSignInWindowSeconds = 15 * 60;
inline constexpr int64_t kSignInAddressWindowSeconds = 60;
struct SignInCounts {
  int64_t pair = 0;     // attempts on this address from this client, this one included
  int64_t client = 0;   // failures from this client, any address
  int64_t address = 0;  // failures on this address from every client in the current minute
};
enum class SignInBlock { kNone, kPair, kClient, kAddress };
SignInBlock SignInBlocked(const SignInCounts& counts);

// Recovery e-mails per hour, counted whether or not the address has an account: 3 for one address
// from one client, 10 from one client, 10 for one address from every client together.
inline constexpr int64_t kRecoveryWindowSeconds = 3600;
struct RecoveryCounts {
  int64_t pair = 0;
  int64_t client = 0;
  int64_t address = 0;
};
enum class RecoveryBlock { kNone, kClient, kAddress };
RecoveryBlock RecoveryBlocked(const RecoveryCounts& counts);

// E-mailed one-time links: "recovery" lasts an hour, "invite" a week.
enum class LinkKind { kRecovery, kInvite };
std::string_view LinkKindName(LinkKind kind);
int64_t LinkLifetimeSeconds(LinkKind kind);

// A stored link as presented again: good only for the kind it was made for, once, before it expires.
struct LinkState {
  std::string kind;
  int64_t expires_at = 0;  // Unix seconds
  bool used = false;
};
bool LinkUsable(const LinkState& link, std::string_view presented_kind, int64_t now);

// Where an e-mailed link may send the browser back: an allowed origin as asked, otherwise the same
// path on this server's public address (the desktop window's own origin is no place a browser
// that opens the e-mail can reach, and anything else would be an open redirect).
std::string ResolveRedirect(const Config& config, const std::string& requested);

// An address on this server as people reach it (e-mailed links): the public address and `path`.
std::string PublicAddress(const Config& config, std::string_view path);

}  // namespace tendalia::auth
