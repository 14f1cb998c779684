#pragma once
// When the outbox tries a message again, and when it stops trying; the headers that make a
// message acceptable to mail servers; when SMTP credentials may travel without encryption.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia::mail {

inline constexpr int64_t kMaxAttempts = 10;

// The wait before the next try of a message that has failed `attempts` times: 30 seconds,
// doubling, at most an hour; nothing once it has failed kMaxAttempts times (it stays visible as
// failed).
std::optional<std::chrono::seconds> RetryDelay(int64_t attempts);

// The `Date:` value in the mail form, always in UTC: "Wed, 16 Dec 2026 01:51:29 +0000". English
// names whatever the process's locale, as the standard wants.
std::string MailDate(std::chrono::system_clock::time_point when);

// The `Message-ID:` value "<unique@domain>", the domain taken from the sender ("Name <a@b.cl>" or
// "a@b.cl"); a sender without a usable domain falls back to tendalia.local.
std::string MessageId(std::string_view unique, std::string_view sender);

// Whether `host` (a URL's host part: a name, an IPv4 address or a bracketed IPv6 address) names
// this machine's loopback interface, where nobody else can listen to the conversation.
bool IsLoopbackHost(std::string_view host);

}  // namespace tendalia::mail
