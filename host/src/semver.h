// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tendalia::host {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped

  // Precedence: build metadata ignored, a pre-release sorts before its release, numeric
  // identifiers compare as numbers and sort before alphanumeric ones.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == std::strong_ordering::equal; }
};

// Null for anything that is not a semantic version (a leading "v" is tolerated, as feeds written
// by hand often carry one).
std::optional<Version> parse_version(std::string_view text);

}  // namespace tendalia::host
