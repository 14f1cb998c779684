/*
 * Holds the workspace's rules on input: what a business, its settings and a new user may contain,
 * and how slugs, VAT rates and scale label prefixes are converted. The functions work on their
 * arguments alone and take no transaction. The checks answer the first problem they find, or
 * nothing, and leave throwing to the caller. VatHundredths and IsScaleLabelPrefix serve both
 * sides, so what a check accepts is what the conversion can handle.
 */
#include "workspace/rules.h"

#include <algorithm>
#include <cmath>

#include "access/roles.h"
#include "core/text.h"
#include "customers/rut.h"

namespace tendalia::workspace {
namespace {

// Measures bytes, not letters: in UTF-8 an "ñ" takes two, so a Spanish text reaches the limit with
// fewer letters. A value exactly at the limit passes.
std::optional<Error> TooLong(const std::string& value, size_t limit, const std::string& field) {
  if (value.size() <= limit) return std::nullopt;
  return Refusal("INVALID_INPUT", field + " es demasiado largo.");
}

}  // namespace

std::optional<Error> NewBusinessProblem(const NewBusiness& b, bool rut_required) {
  if (b.trade_name.empty() || b.legal_name.empty()) {
    return Refusal("INVALID_INPUT", "El nombre comercial y la razón social son obligatorios.");
  }
  // An empty RUT is a problem only when one is required; a RUT that is present is checked in both
  // cases.
  if ((rut_required || !b.rut.empty()) && !customers::IsValidRut(b.rut)) {
    return Refusal("INVALID_RUT", "El RUT no es válido.");
  }
  if (auto e = TooLong(b.trade_name, kMaxNameLength, "business_trade_name")) return e;
  if (auto e = TooLong(b.legal_name, kMaxNameLength, "business_legal_name")) return e;
  return TooLong(b.rut, kMaxNameLength, "business_rut");
}

namespace {

// The Spanish letters of a trade name as their plain forms, so "Almacén Ñuble" reads
// "almacen-nuble" in the storefront's address rather than losing letters.
std::string FoldSpanishLetters(std::string_view text) {
  // Each letter is a sequence of several bytes in UTF-8, hence a text on the left and a char on
  // the right. Capitals need their own entries because AsciiLower, which runs afterwards, is for
  // ASCII letters.
  static const std::pair<std::string_view, char> kFolds[] = {{"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'},
                                                             {"ü", 'u'}, {"ñ", 'n'}, {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'},
                                                             {"Ó", 'o'}, {"Ú", 'u'}, {"Ü", 'u'}, {"Ñ", 'n'}};
  std::string out;
  // The index moves inside the body: by the whole letter when one is folded, by one byte
  // otherwise. Bytes of other characters are copied unchanged and SlugBase turns them into dashes.
  for (size_t i = 0; i < text.size();) {
    bool folded = false;
    for (const auto& [letter, plain] : kFolds) {
      if (text.substr(i, letter.size()) == letter) {
        out.push_back(plain);
        i += letter.size();
        folded = true;
        break;
      }
    }
    if (!folded) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

// Keeps letters and digits and turns each run of anything else into one dash, with none at either
// end: "¡Kiosko #1!" gives "kiosko-1".
std::string SlugBase(std::string_view trade_name) {
  std::string slug;
  for (char c : AsciiLower(FoldSpanishLetters(trade_name))) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum)
      slug.push_back(c);
    else if (!slug.empty() && slug.back() != '-')
      slug.push_back('-');
    // The cut may fall right after a dash, so trailing dashes are removed after the loop and not
    // inside it.
    if (slug.size() >= 40) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A name with no usable letter or digit, such as "***", still needs a base for its address.
  return slug.empty() ? "tienda" : slug;
}

std::optional<int64_t> VatHundredths(double vat_rate) {
  // The finite check matters because NaN compares false with both bounds and would slip past them.
  if (!std::isfinite(vat_rate) || vat_rate < 0 || vat_rate > 100) return std::nullopt;
  const double hundredths = vat_rate * 100;
  // 19.99 is 1998.9999… in binary: near enough to a whole hundredth counts as one.
  if (std::fabs(hundredths - std::round(hundredths)) > 1e-6) return std::nullopt;
  // 19.5 gives 1950. 19.995 gives about 1999.5, half a unit from a whole number, and was refused
  // above.
  return static_cast<int64_t>(std::llround(hundredths));
}

// Checks a whole settings change before anything is written. UpdateBusinessSettings relies on it
// to dereference VatHundredths, so the rate check must stay.
std::optional<Error> SettingsProblem(const SettingsChange& c) {
  if (c.trade_name.empty() || c.legal_name.empty()) {
    return Refusal("INVALID_INPUT", "El nombre comercial y la razón social son obligatorios.");
  }
  if (!c.email.empty() && !IsEmailAddress(c.email)) return Refusal("INVALID_INPUT", "El correo no es válido.");
  if (!VatHundredths(c.vat_rate)) {
    return Refusal("INVALID_INPUT", "La tasa de IVA debe estar entre 0 y 100, con hasta dos decimales.");
  }
  const std::pair<const std::string*, const char*> names[] = {
      {&c.trade_name, "target_trade_name"}, {&c.legal_name, "target_legal_name"}, {&c.rut, "target_rut"},
      {&c.address, "target_address"},       {&c.phone, "target_phone"},           {&c.email, "target_email"}};
  for (const auto& [value, field] : names) {
    if (auto e = TooLong(*value, kMaxNameLength, field)) return e;
  }
  // An absent optional means "unchanged" and is not checked. A list that is present but empty
  // passes.
  if (c.scale_label_prefixes) {
    for (const auto& prefix : *c.scale_label_prefixes) {
      if (!IsScaleLabelPrefix(prefix)) {
        return Refusal("INVALID_INPUT", "Los prefijos de las etiquetas de balanza van del 20 al 29.");
      }
    }
  }
  if (c.scale_label_code_length &&
      (*c.scale_label_code_length < kMinScaleCodeLength || *c.scale_label_code_length > kMaxScaleCodeLength)) {
    return Refusal("INVALID_INPUT", "El código de producto de las etiquetas de balanza tiene de 3 a 7 dígitos.");
  }
  if (c.scale_label_value && *c.scale_label_value != "weight" && *c.scale_label_value != "price") {
    return Refusal("INVALID_INPUT", "Las etiquetas de balanza indican el peso o el precio.");
  }
  return TooLong(c.receipt_footer, kMaxTextLength, "target_receipt_footer");
}

bool IsScaleLabelPrefix(std::string_view prefix) {
  return prefix.size() == 2 && prefix[0] == '2' && prefix[1] >= '0' && prefix[1] <= '9';
}

std::string ScalePrefixesText(std::vector<std::string> prefixes) {
  // std::unique removes only neighbours that are equal, so the sort must come first: 25, 20, 25
  // becomes "20,25". Equal sets of prefixes therefore give equal texts.
  std::sort(prefixes.begin(), prefixes.end());
  prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
  std::string text;
  for (const auto& prefix : prefixes) text += (text.empty() ? "" : ",") + prefix;
  return text;
}

std::vector<std::string> ScalePrefixesOf(std::string_view text) {
  std::vector<std::string> prefixes;
  // Reads back what ScalePrefixesText writes and drops pieces that are not prefixes: "20,x,25"
  // gives 20 and 25. An empty text gives an empty list.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    // Without a comma, `comma` is npos and substr takes all that is left.
    const std::string_view prefix = text.substr(0, comma);
    if (IsScaleLabelPrefix(prefix)) prefixes.emplace_back(prefix);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return prefixes;
}

// The count includes the addition being made, so the one that reaches the limit exactly still
// passes and the next is refused.
bool TooManyPeopleAdded(int64_t additions) { return additions > kPeopleAddedPerWindow; }

// Answers a plain sentence instead of an Error, because CreateBusinessUser wraps it in its own
// reply format. It expects the name and address already trimmed.
std::optional<std::string> NewUserProblem(const NewUser& user) {
  if (VisibleLength(user.full_name) < 2 || user.full_name.size() > kMaxNameLength) {
    return "Ingresa el nombre completo (al menos 2 caracteres).";
  }
  if (TextProblem(user.full_name, TextShape::kLine, kMaxLineChars)) {
    return "El nombre completo tiene caracteres no permitidos.";
  }
  if (!IsEmailAddress(user.email)) return "Ingresa un correo electrónico válido.";
  if (!access::IsRole(user.role)) return "Elige un rol válido.";
  return std::nullopt;
}

}  // namespace tendalia::workspace
