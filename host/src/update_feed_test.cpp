/*
 * Checks the path from feed text to offer against a fixed machine and running version, without
 * network or files. Most cases go through offer_for, which chains parse_feed and offer_from_feed,
 * so an empty result means a valid feed with nothing for this machine. Documents that cannot be
 * read are tested on parse_feed directly, since they must throw instead.
 */
#include "update_feed.h"

#include <gtest/gtest.h>

namespace tendalia::host {
namespace {

const UpdateTarget kLinux{"linux", "x86_64", "tar"};
const Version kRunning = *parse_version("0.2.5");

// A FeedError is let through, so a malformed sample fails the test rather than looking like "no
// offer".
std::optional<UpdateOffer> offer_for(const std::string& feed) {
  return offer_from_feed(parse_feed(feed), kRunning, "0.2.5", kLinux);
}

TEST(UpdateFeed, PicksTheThreePartKeyThenTheTwoPartKey) {
  // The two-part key stands before the three-part one in the text, so the choice cannot come from
  // document order.
  const std::string both = R"({"version":"0.2.6","platforms":{
      "windows-x86_64-nsis":{"url":"https://t.cl/w.exe","signature":"c2ln"},
      "linux-x86_64":{"url":"https://t.cl/two.tar.gz","signature":"dHdv"},
      "linux-x86_64-tar":{"url":"https://t.cl/three.tar.gz","signature":"dGhyZWU="}}})";
  ASSERT_TRUE(offer_for(both));
  EXPECT_EQ(offer_for(both)->entry.url, "https://t.cl/three.tar.gz");
  EXPECT_EQ(offer_for(both)->entry.signature, "dGhyZWU=");

  const std::string two_only = R"({"version":"0.2.6","platforms":{
      "linux-x86_64":{"url":"https://t.cl/two.tar.gz","signature":"dHdv"}}})";
  ASSERT_TRUE(offer_for(two_only));
  EXPECT_EQ(offer_for(two_only)->entry.url, "https://t.cl/two.tar.gz");

  // One key differs in system and the other just in processor: a partial match must not be enough.
  const std::string neither = R"({"version":"0.2.6","platforms":{
      "windows-x86_64-nsis":{"url":"https://t.cl/w.exe","signature":"c2ln"},
      "linux-aarch64":{"url":"https://t.cl/arm.tar.gz","signature":"YXJt"}}})";
  EXPECT_FALSE(offer_for(neither));

  // No platform is named here, so the entry applies to kLinux as to others.
  const std::string top_level = R"({"version":"0.2.6","url":"https://t.cl/any.tar.gz","signature":"YW55"})";
  ASSERT_TRUE(offer_for(top_level));
  EXPECT_EQ(offer_for(top_level)->entry.url, "https://t.cl/any.tar.gz");
}

TEST(UpdateFeed, OffersOnlyNewerVersions) {
  const auto feed = [](const std::string& version) {
    return R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
  };
  EXPECT_FALSE(offer_for(feed("0.2.5")));
  // Semantic versioning ignores what follows the plus sign when ordering, so this equals the
  // running 0.2.5.
  EXPECT_FALSE(offer_for(feed("0.2.5+rebuild")));
  EXPECT_FALSE(offer_for(feed("0.2.4")));
  EXPECT_TRUE(offer_for(feed("0.2.6-rc.1")));  // a pre-release of the next version is still newer
  // Parts compare as numbers: 10 is above 5, although as text "0.2.10" would sort before "0.2.5".
  EXPECT_TRUE(offer_for(feed("0.2.10")));
  EXPECT_TRUE(offer_for(feed("1.0.0")));
}

TEST(UpdateFeed, TheOfferCarriesWhatTheInterfaceShows) {
  const std::string text = R"({"version":"0.2.6","notes":"Arreglos en caja","pub_date":"2026-03-01T12:00:00Z",
      "platforms":{"linux-x86_64":{"url":"https://t.cl/p.tar.gz","signature":"c2ln"}}})";
  const auto offer = offer_for(text);
  ASSERT_TRUE(offer);
  const nlohmann::json json = offer_to_json(*offer, 7);
  EXPECT_EQ(json["rid"], 7);
  EXPECT_EQ(json["version"], "0.2.6");
  EXPECT_EQ(json["currentVersion"], "0.2.5");
  EXPECT_EQ(json["date"], "2026-03-01T12:00:00Z");
  EXPECT_EQ(json["body"], "Arreglos en caja");
  // The document is passed on whole, with the fields the offer does not name itself, such as
  // `platforms`.
  EXPECT_EQ(json["rawJson"], nlohmann::json::parse(text));

  // Without notes and pub_date the feed is still valid, and the two keys must be there with null
  // rather than be left out.
  const auto bare = offer_for(R"({"version":"0.2.6","url":"u","signature":"s"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(offer_to_json(*bare, 1)["body"].is_null());
  EXPECT_TRUE(offer_to_json(*bare, 1)["date"].is_null());
}

TEST(UpdateFeed, UnreadableDocumentsAreErrors) {
  // The samples go from text that is not JSON, through JSON that is not an object, to a missing,
  // mistyped or unparsable version, and then to missing, mistyped or incomplete package entries.
  // They must all end as FeedError, so that a caller needs no knowledge of the JSON library's own
  // exceptions.
  for (const char* text : {
           "",
           "<html>not found</html>",
           "[]",
           R"("0.2.6")",
           R"({"platforms":{}})",
           R"({"version":6})",
           R"({"version":"six","platforms":{}})",
           R"({"version":"0.2.6"})",
           R"({"version":"0.2.6","platforms":[]})",
           R"({"version":"0.2.6","platforms":{"linux-x86_64":{"url":"u"}}})",
           R"({"version":"0.2.6","platforms":{"linux-x86_64":{"signature":"s","url":""}}})",
           R"({"version":"0.2.6","platforms":{"linux-x86_64":"u"}})",
           R"({"version":"0.2.6","notes":5,"platforms":{}})",
           R"({"version":"0.2.6","url":"u"})",
       }) {
    // The sample is printed on failure, as the loop would otherwise not tell which one it was.
    EXPECT_THROW(parse_feed(text), FeedError) << text;
  }
}

}  // namespace
}  // namespace tendalia::host
