#pragma once
// The rules of businesses, their settings and their people, over plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tendalia::workspace {

// Stored bytes, not characters: the columns were sized for this.
inline constexpr size_t kMaxNameLength = 200;
inline constexpr size_t kMaxTextLength = 2000;

struct NewBusiness {
  std::string trade_name;
  std::string legal_name;
  std::string rut;  // empty when not known yet (a business made from the command line)
};

// Why a business cannot be created with these names, or nothing: both names required
// (INVALID_INPUT), the RUT valid when required or given (INVALID_RUT), no field too long.
std::optional<Error> NewBusinessProblem(const NewBusiness& business, bool rut_required);

// The readable part of a storefront address: "Almacén Don Pepe" -> "almac-n-don-pepe", at most 40
// characters, "tienda" when nothing readable is left. The caller adds a random suffix.
std::string SlugBase(std::string_view trade_name);

// A VAT rate in hundredths of a percent: 0 to 100 with up to two decimals, else nothing.
std::optional<int64_t> VatHundredths(double vat_rate);

// The labels of the shop's scales: EAN-13 codes that start with a two-digit prefix (20 to 29 are
// kept for in-store use), then the product's code, then the weight in grams or the price in pesos,
// then the check digit. The code and the value share the ten digits between prefix and check digit.
inline constexpr int64_t kMinScaleCodeLength = 3;
inline constexpr int64_t kMaxScaleCodeLength = 7;
bool IsScaleLabelPrefix(std::string_view prefix);
// Stored as "20,21": each prefix once, in order, whatever order and repeats were sent.
std::string ScalePrefixesText(std::vector<std::string> prefixes);
std::vector<std::string> ScalePrefixesOf(std::string_view text);

// What the settings screen sends, texts already trimmed (the receipt footer keeps its spaces).
struct SettingsChange {
  std::string trade_name{}, legal_name{}, rut{}, address{}, phone{}, email{}, receipt_footer{};
  double vat_rate = 0;
  bool prices_include_vat = false, allow_negative_stock = false;
  bool receipt_show_rut = false, receipt_show_address = false;
  std::optional<bool> cash_rounding{};  // unchanged when not sent
  // Unchanged when not sent, each on its own.
  std::optional<std::vector<std::string>> scale_label_prefixes{};
  std::optional<int64_t> scale_label_code_length{};
  std::optional<std::string> scale_label_value{};  // "weight" (grams) or "price" (pesos)
};
// INVALID_INPUT with the reason, or nothing.
std::optional<Error> SettingsProblem(const SettingsChange& change);

// A person added to a business by an administrator.
struct NewUser {
  std::string full_name;  // trimmed
  std::string email;      // trimmed and lower-cased
  std::string role;
};
// The sentence the users screen shows for a refused person, or nothing.
std::optional<std::string> NewUserProblem(const NewUser& user);

// A business adds at most thirty people an hour: more than a shop hiring ever needs, and a limit
// on anyone who made a business only to attach strangers' accounts to it.
inline constexpr int64_t kPeopleAddedWindowSeconds = 3600;
inline constexpr int64_t kPeopleAddedPerWindow = 30;
bool TooManyPeopleAdded(int64_t additions);

// How long the e-mailed "No conozco este negocio" link can remove the membership it was made for.
inline constexpr int64_t kDeclineLinkSeconds = 30 * 24 * 3600;

}  // namespace tendalia::workspace
