/*
 * Parses version text strictly and orders the results by precedence. parse_version peels the text
 * from the right, build metadata first, then the pre-release, and what remains must be three
 * numbers. The comparison relies on the parser having refused numeric identifiers with leading
 * zeros.
 */
#include "semver.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

namespace tendalia::host {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Refuses leading zeros, so 0 passes and 01 does not. A number beyond 64 bits makes from_chars
// report an error and is refused too.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so 1..3 gives three parts with an empty one in the middle, which the
// callers' checks then refuse. The views point into the given text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool valid_identifier(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (const auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
    return c;
  if (prerelease.empty() && other.prerelease.empty()) return std::strong_ordering::equal;
  if (prerelease.empty()) return std::strong_ordering::greater;
  if (other.prerelease.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(prerelease.size(), other.prerelease.size()); ++i) {
    const auto& a = prerelease[i];
    const auto& b = other.prerelease[i];
    // Numeric identifiers stay text, so their size has no limit: 2 sorts before 11 because it is
    // shorter.
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
      // Equal-length digit strings compare like numbers; shorter ones (no leading zeros) are smaller.
      if (const auto c = a.size() <=> b.size(); c != 0) return c;
      if (const auto c = a.compare(b) <=> 0; c != 0) return c;
    } else if (a_numeric != b_numeric) {
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const auto c = a.compare(b) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list wins: alpha sorts before alpha.1.
  return prerelease.size() <=> other.prerelease.size();
}

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The plus is handled before the dash because build metadata may itself contain a dash:
  // 1.2.3+a-b has no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version version;
  // The first dash is the separator; later ones belong to the identifiers, so 1.2.3-a-b has the
  // single identifier a-b.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      if (!valid_identifier(part) || (all_digits(part) && part.size() > 1 && part.front() == '0')) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace tendalia::host
