#include "mail/rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace tendalia::mail {

std::optional<std::chrono::seconds> RetryDelay(int64_t attempts) {
  constexpr std::chrono::seconds kFirst{30};
  constexpr std::chrono::seconds kLongest{3600};
  if (attempts >= kMaxAttempts) return std::nullopt;
  const int64_t doublings = std::clamp<int64_t>(attempts - 1, 0, 7);  // 30 s << 7 is past the hour
  return std::min(kLongest, kFirst * (int64_t{1} << doublings));
}

std::string MailDate(std::chrono::system_clock::time_point when) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays.at(static_cast<size_t>(utc.tm_wday)),
                utc.tm_mday, kMonths.at(static_cast<size_t>(utc.tm_mon)), utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

std::string MessageId(std::string_view unique, std::string_view sender) {
  if (const auto open = sender.find('<'); open != std::string_view::npos) {
    sender.remove_prefix(open + 1);
    sender = sender.substr(0, sender.find('>'));
  }
  const auto at = sender.rfind('@');
  std::string_view domain = at == std::string_view::npos ? std::string_view{} : sender.substr(at + 1);
  // The sender comes from a settings file: anything but a plain domain would break the header.
  const bool usable = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
  if (!usable) domain = "tendalia.local";
  return "<" + std::string(unique) + "@" + std::string(domain) + ">";
}

bool IsLoopbackHost(std::string_view host) {
  std::string name(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (!name.empty() && name.back() == '.') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace tendalia::mail
