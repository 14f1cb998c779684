/*
 * Decides the rules of online orders from plain values alone, with no database or clock, so
 * callers fetch the counts, stock and status first. The two problem functions return the first
 * fault found as Spanish text without a final period, which the callers add.
 */
#include "online/rules.h"

#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace tendalia::online {

// The count includes the order being judged, hence a strict comparison: 30 passes, 31 does not.
bool SenderOverLimit(int64_t sender_hits) { return sender_hits > kOrdersPerSender; }
bool StorefrontOverLimit(int64_t storefront_hits) { return storefront_hits > kOrdersPerStorefront; }
// Misses are read before the current request is counted, hence >= here.
bool ClientGuessingStores(int64_t misses) { return misses >= kStoreMissesPerClient; }

std::optional<std::string> CustomerProblem(const CustomerInput& c) {
  if (Utf8Length(c.name) < 2) return "el nombre debe tener al menos 2 caracteres";
  if (Utf8Length(c.name) > kMaxNameChars) return "el nombre es demasiado largo";
  if (c.phone.empty() && c.email.empty()) return "indica un teléfono o un correo";
  if (!c.phone.empty() && Utf8Length(c.phone) < 6) return "el teléfono debe tener al menos 6 caracteres";
  if (Utf8Length(c.phone) > kMaxPhoneChars) return "el teléfono es demasiado largo";
  if (Utf8Length(c.email) > kMaxEmailChars) return "el correo es demasiado largo";
  if (!c.email.empty() && !IsEmailAddress(c.email)) return "el correo no es válido";
  if (Utf8Length(c.address) > kMaxAddressChars) return "la dirección es demasiado larga";
  if (Utf8Length(c.notes) > kMaxNotesChars) return "las notas son demasiado largas";
  return std::nullopt;
}

std::optional<std::string> SlugProblem(std::string_view slug) {
  if (slug.size() < kMinSlugChars || slug.size() > kMaxSlugChars) {
    return "la dirección de la tienda debe tener entre 3 y 60 caracteres";
  }
  for (size_t i = 0; i < slug.size(); ++i) {
    const char c = slug[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum) continue;
    // A hyphen needs a character on both sides and none may follow another: "mi-tienda" passes,
    // "-mi" and "mi--tienda" fail.
    if (c != '-' || i == 0 || i + 1 == slug.size() || slug[i - 1] == '-') {
      return "la dirección de la tienda solo admite letras sin tilde, números y guiones entre ellos";
    }
  }
  return std::nullopt;
}

std::string NormalizeSlug(std::string_view typed) { return AsciiLower(Trim(typed)); }

std::optional<int64_t> OrderableQuantity(double quantity, int64_t stock_milli) {
  // The finite test and the upper limit also keep the cast below in range.
  if (!std::isfinite(quantity) || quantity < 1 || quantity != std::floor(quantity) || quantity > 1e6) {
    return std::nullopt;
  }
  // 2 units become 2000 thousandths, refused against a stock of 1999.
  const auto milli = static_cast<int64_t>(quantity) * 1000;
  if (milli > stock_milli) return std::nullopt;
  return milli;
}

bool CanSetStatus(std::string_view from, std::string_view to) {
  return from == "pending" && (to == "accepted" || to == "rejected");
}

std::string Reference(int64_t order_number) {
  char text[32];
  // Five digits is a minimum width: 123456 gives "WEB-123456".
  std::snprintf(text, sizeof text, "WEB-%05lld", static_cast<long long>(order_number));
  return text;
}

}  // namespace tendalia::online
