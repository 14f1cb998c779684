// The update feed document and the choice of what, if anything, it offers this machine.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "semver.h"

namespace tendalia::host {

struct FeedEntry {
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
};

// Which package of a release this build installs: operating system, processor, package kind.
struct UpdateTarget {
  std::string_view os;
  std::string_view arch;
  std::string_view kind;
};

struct Feed {
  Version version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, FeedEntry, std::less<>> platforms;
  std::optional<FeedEntry> any_platform;  // the form with `url` and `signature` at the top level
  nlohmann::json raw;
};

class FeedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FeedError when the text is not a feed document.
Feed parse_feed(std::string_view text);

// "os-arch-kind" first, then "os-arch"; null when the feed has neither.
std::optional<FeedEntry> entry_for(const Feed& feed, const UpdateTarget& target);

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw;
  FeedEntry entry;
};

// An offer only for a version newer than the running one and with a package for this machine.
std::optional<UpdateOffer> offer_from_feed(const Feed& feed, const Version& current, std::string_view current_text,
                                           const UpdateTarget& target);

// The offer as the interface receives it; `rid` is the handle later commands name it by.
nlohmann::json offer_to_json(const UpdateOffer& offer, std::uint64_t rid);

}  // namespace tendalia::host
