/*
 * Turns the feed's text into a checked Feed, picks the package for a target and shapes the
 * resulting offer as JSON. parse_feed does the checking of the document and reports trouble as
 * FeedError, so the later steps work on typed fields. offer_from_feed then compares versions and
 * asks entry_for for a package; an empty result there means nothing to offer, not an error. The
 * functions share no state.
 */
#include "update_feed.h"

namespace tendalia::host {
namespace {

// A missing field and an explicit null both give an empty result; a value of another type, such as
// `"notes": 5`, is an error.
std::optional<std::string> optional_text(const nlohmann::json& document, std::string_view name) {
  const auto it = document.find(name);
  if (it == document.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw FeedError("feed field `" + std::string(name) + "` must be a text");
  return it->get<std::string>();
}

// Checks that both texts are there and not empty, but not that they are a usable address or
// signature. `where` opens the error message so that it names the entry at fault.
FeedEntry parse_entry(const nlohmann::json& entry, const std::string& where) {
  if (!entry.is_object()) throw FeedError(where + " must be an object");
  const auto url = optional_text(entry, "url");
  const auto signature = optional_text(entry, "signature");
  if (!url || url->empty()) throw FeedError(where + " has no `url`");
  if (!signature || signature->empty()) throw FeedError(where + " has no `signature`");
  return {*url, *signature};
}

}  // namespace

Feed parse_feed(std::string_view text) {
  Feed feed;
  try {
    feed.raw = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    throw FeedError("the update feed is not JSON");
  }
  if (!feed.raw.is_object()) throw FeedError("the update feed is not a JSON object");

  const auto version = optional_text(feed.raw, "version");
  if (!version) throw FeedError("the update feed has no `version`");
  const auto parsed = parse_version(*version);
  if (!parsed) throw FeedError("the update feed's version \"" + *version + "\" is not a semantic version");
  feed.version = *parsed;
  feed.version_text = *version;
  feed.notes = optional_text(feed.raw, "notes");
  feed.pub_date = optional_text(feed.raw, "pub_date");

  // `platforms` wins when the document also has a top-level `url`. An empty object is accepted and
  // simply matches no target; null is refused here, unlike in the optional texts.
  if (const auto platforms = feed.raw.find("platforms"); platforms != feed.raw.end()) {
    if (!platforms->is_object()) throw FeedError("feed field `platforms` must be an object");
    for (const auto& [key, entry] : platforms->items()) {
      feed.platforms.emplace(key, parse_entry(entry, "platform " + key));
    }
  } else if (feed.raw.contains("url") || feed.raw.contains("signature")) {
    // Entered when either field is present, so a document with just one of them gets parse_entry's
    // error naming the other.
    feed.any_platform = parse_entry(feed.raw, "the update feed");
  } else {
    throw FeedError("the update feed has neither `platforms` nor `url`");
  }
  return feed;
}

std::optional<FeedEntry> entry_for(const Feed& feed, const UpdateTarget& target) {
  // The top-level form names no platform, so it is returned whatever the target is.
  if (feed.any_platform) return feed.any_platform;
  const std::string two_parts = std::string(target.os) + "-" + std::string(target.arch);
  const std::string three_parts = two_parts + "-" + std::string(target.kind);
  // The more exact key goes first: for linux, x86_64 and tar, "linux-x86_64-tar" is tried before
  // "linux-x86_64".
  for (const auto& key : {three_parts, two_parts}) {
    if (const auto it = feed.platforms.find(key); it != feed.platforms.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<UpdateOffer> offer_from_feed(const Feed& feed, const Version& current, std::string_view current_text,
                                           const UpdateTarget& target) {
  // Strictly newer: an equal version gives no offer.
  if (!(feed.version > current)) return std::nullopt;
  auto entry = entry_for(feed, target);
  if (!entry) return std::nullopt;
  // Filled by position, so the order must follow the fields of UpdateOffer: pub_date becomes
  // `date` and notes becomes `body`.
  return UpdateOffer{feed.version_text, std::string(current_text), feed.pub_date, feed.notes,
                     feed.raw,          std::move(*entry)};
}

nlohmann::json offer_to_json(const UpdateOffer& offer, std::uint64_t rid) {
  // Absent texts are sent as null, so the keys are present in every answer.
  const auto or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  };
  return {{"rid", rid},
          {"version", offer.version},
          {"currentVersion", offer.current_version},
          {"date", or_null(offer.date)},
          {"body", or_null(offer.body)},
          {"rawJson", offer.raw}};
}

}  // namespace tendalia::host
