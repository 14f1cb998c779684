#pragma once
// The authentication rules over plain values: how long a password must be, when failed sign-ins
// slow down and lock, how often recovery mail may go out, how long links last, where they lead.

#include <chrono>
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

// Failed sign-ins per address, counted in a window: answers slow down from the third failure and
// stop for the rest of the window at the tenth.
inline constexpr int64_t kSignInWindowSeconds = 15 * 60;
bool SignInLocked(int64_t failures);
std::chrono::milliseconds SignInDelay(int64_t failures);

// Recovery e-mails per address and hour, counted whether or not the address has an account.
inline constexpr int64_t kRecoveryWindowSeconds = 3600;
bool RecoveryAllowed(int64_t requests_in_window);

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

}  // namespace tendalia::auth
