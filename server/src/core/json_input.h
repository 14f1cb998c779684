#pragma once
// JSON that comes from outside the server (request bodies, token payloads). Values are built,
// copied and destroyed recursively, so nesting is bounded before anything is built.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tendalia {

// Far above any real request: a sale with its items and payments is three levels deep.
inline constexpr int kMaxJsonDepth = 32;

// Whether no array or object in `text` opens more than `max_depth` levels deep. Reads the text
// once, without recursion; malformed text is left for the parser to refuse.
bool JsonDepthWithin(std::string_view text, int max_depth = kMaxJsonDepth);

// The parsed value, or nothing when the text is not JSON or nests deeper than allowed.
std::optional<nlohmann::json> ParseJsonInput(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace tendalia
