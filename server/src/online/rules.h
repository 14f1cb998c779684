#pragma once
// The rules of online orders over plain values: what a storefront address may be, what a
// customer must give, how much an order may ask for, how often orders may come, and which status
// changes the shop may make.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia::online {

// Orders are counted per sender address and per storefront in windows of one hour (the page tells
// a customer who meets the limit to wait an hour). Thirty orders an hour from one address leaves
// room for a whole office or a phone carrier's shared address; six hundred an hour for a
// storefront is ten a minute, far beyond what a small shop receives, yet it stops a flood. Only
// orders that pass their sender's limit count for the storefront, so one sender uses at most a
// twentieth of it and cannot close the storefront to everyone else.
inline constexpr int64_t kRateWindowSeconds = 3600;
inline constexpr int64_t kOrdersPerSender = 30;
inline constexpr int64_t kOrdersPerStorefront = 600;
bool SenderOverLimit(int64_t sender_hits);
bool StorefrontOverLimit(int64_t storefront_hits);
// Storefront addresses that lead nowhere, asked from one client in the same hour: a customer
// mistypes a few, a program guessing addresses thousands. Past the limit the client is told
// nothing about any address until the hour ends.
inline constexpr int64_t kStoreMissesPerClient = 100;
bool ClientGuessingStores(int64_t misses);

inline constexpr size_t kMaxOrderLines = 50;
inline constexpr size_t kMaxNameChars = 120;
inline constexpr size_t kMaxPhoneChars = 40;
inline constexpr size_t kMaxEmailChars = 200;
inline constexpr size_t kMaxAddressChars = 200;
inline constexpr size_t kMaxNotesChars = 1000;

// What the customer typed, trimmed.
struct CustomerInput {
  std::string name, phone, email, address, notes;
};
// Why the customer's details cannot make an order (a name of two characters or more, and a phone
// or an e-mail address, each within its length), or nothing.
std::optional<std::string> CustomerProblem(const CustomerInput& customer);

// A storefront's address word: 3 to 60 of a-z, 0-9 and single hyphens between them.
inline constexpr size_t kMinSlugChars = 3;
inline constexpr size_t kMaxSlugChars = 60;
std::optional<std::string> SlugProblem(std::string_view slug);
// The slug as looked up and stored: trimmed and lower-cased, so "Mi-Tienda" finds "mi-tienda".
std::string NormalizeSlug(std::string_view typed);

// A storefront sells whole units; each line asks for at least one and at most what the selling
// branch holds. Answers the quantity in thousandths, or nothing when it cannot be ordered.
std::optional<int64_t> OrderableQuantity(double quantity, int64_t stock_milli);

// Only a pending order may be accepted or rejected; everything after that is the backend's.
bool CanSetStatus(std::string_view from, std::string_view to);

// "WEB-00042": the reference the customer and the shop speak of.
std::string Reference(int64_t order_number);

}  // namespace tendalia::online
