/*
 * Puts Spanish text comparison and folding, both done by ICU, behind the callbacks SQLite calls.
 * Registration on a connection hands SQLite one heap-allocated collator per strength, and SQLite
 * passes that pointer back with two byte ranges whenever it compares text. Both strengths share
 * one comparison and differ only in how ICU weighs letters and in whether bytes settle a tie.
 * Folding keeps no state between calls, so the server's own code and the SQL function run the same
 * steps.
 */
#include "store/collation.h"

#include <sqlite3.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "store/database.h"

namespace tendalia::store {
namespace {

// Orders by the first differing byte, then by length, so "pan" comes before "pan ". An empty view
// may hold a null pointer, which memcmp must not be given even for zero bytes.
int CompareBytes(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  if (common > 0) {
    if (const int head = std::memcmp(a.data(), b.data(), common); head != 0) return head;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// SQLite gives lengths and promises no closing NUL, so both texts travel as views of exactly that
// size.
int CompareForSqlite(void* collator, int a_size, const void* a, int b_size, const void* b) {
  return static_cast<const Collator*>(collator)->Compare(
      std::string_view(static_cast<const char*>(a), static_cast<size_t>(a_size)),
      std::string_view(static_cast<const char*>(b), static_cast<size_t>(b_size)));
}

void DeleteCollator(void* collator) { delete static_cast<Collator*>(collator); }

void Register(sqlite3* db, std::string_view name, Strength strength) {
  auto collator = std::make_unique<Collator>(strength);
  // The C interface needs a NUL at the end of the name, which a string_view does not promise.
  const std::string key(name);
  // On success SQLite owns the collator and deletes it with the connection (or on re-registration);
  // on failure it has already called the destructor.
  const int rc =
      sqlite3_create_collation_v2(db, key.c_str(), SQLITE_UTF8, collator.release(), CompareForSqlite, DeleteCollator);
  if (rc != SQLITE_OK) throw StoreError("cannot register collation " + key + ": " + sqlite3_errstr(rc));
}

void FoldForSqlite(sqlite3_context* context, int, sqlite3_value** values) {
  // NULL stays NULL; folded to empty text, a missing value would match a search for nothing.
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // Reading the text may convert the value to UTF-8, so the byte count is asked for afterwards:
  // the number 12 becomes "12", size 2.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const auto size = static_cast<size_t>(sqlite3_value_bytes(values[0]));
  // A C++ exception must not unwind through SQLite's C frames, so it becomes an error of the SQL
  // statement.
  try {
    const std::string folded = FoldForMatch(std::string_view(text == nullptr ? "" : text, size));
    // SQLITE_TRANSIENT makes SQLite take its own copy, because `folded` is gone when this block
    // ends.
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, e.what(), -1);
  }
}

}  // namespace

// "Ñandú" goes to "ñandú", then its ñ is swapped for the held character, ú splits into u and
// U+0301, the accent is dropped and ñ returns: "ñandu".
std::string FoldForMatch(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  // ICU calls do nothing once the status holds a failure, so one check covers both calls before
  // it.
  if (U_FAILURE(status)) throw StoreError(std::string("cannot load ICU normalization: ") + u_errorName(status));
  // ñ is held aside as a private-use character while the other accents are taken off.
  constexpr char16_t kEnye = u'\u00F1';
  constexpr char16_t kHeld = u'\uE000';
  // Composing comes first so that n followed by a combining tilde is a single ñ by the time it is
  // looked for.
  icu::UnicodeString s = compose->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  // Lowering before the swap turns Ñ into ñ, so one replacement covers both cases.
  s.toLower(icu::Locale("es"));
  s.findAndReplace(icu::UnicodeString(kEnye), icu::UnicodeString(kHeld));
  // The held character has no decomposition and passes through whole, where ñ would split and lose
  // its tilde below.
  s = decompose->normalize(s, status);
  if (U_FAILURE(status)) throw StoreError(std::string("cannot normalize text: ") + u_errorName(status));
  icu::UnicodeString out;
  for (int32_t i = 0; i < s.length(); ++i) {
    const char16_t c = s.charAt(i);
    if (c >= 0x0300 && c <= 0x036F) continue;  // combining accents
    out.append(c == kHeld ? kEnye : c);
  }
  std::string folded;
  out.toUTF8String(folded);
  return folded;
}

Collator::Collator(Strength strength) : strength_(strength) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open("es", &status);
  if (U_FAILURE(status)) {
    // The destructor does not run when a constructor throws, so the handle is closed by hand on
    // each failing path.
    ucol_close(collator_);
    throw StoreError(std::string("cannot open the Spanish collator: ") + u_errorName(status));
  }
  // Tertiary tells case and accents apart for the order; primary leaves only the base letters, and
  // Spanish keeps ñ a letter of its own there.
  ucol_setStrength(collator_, strength == Strength::kSort ? UCOL_TERTIARY : UCOL_PRIMARY);
  // Text in decomposed form ("e" + combining accent) must meet its composed twin.
  ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator_);
    throw StoreError(std::string("cannot set up the Spanish collator: ") + u_errorName(status));
  }
}

Collator::~Collator() { ucol_close(collator_); }

int32_t Collator::Version() const {
  UVersionInfo version;
  ucol_getVersion(collator_, version);
  uint32_t packed = 0;
  for (const uint8_t part : version) packed = packed << 8 | part;
  return static_cast<int32_t>(packed);
}

int Collator::Compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                   static_cast<int32_t>(b.size()), &status);
  // ICU fails only on arguments it cannot read; SQLite still needs an answer, and bytes give one.
  if (U_FAILURE(status)) return CompareBytes(a, b);
  // ICU has found a difference at the chosen strength, and bytes have no say in it.
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  // For sorting, é as one character (first byte 0xC3) comes after e with a combining accent
  // (0x65), though ICU holds them equal. Matching must answer 0 there, or the two spellings would
  // count as different names.
  return strength_ == Strength::kSort ? CompareBytes(a, b) : 0;
}

int32_t CollationVersion() {
  const Collator collator(Strength::kSort);
  return collator.Version();
}

void RegisterCollations(sqlite3* db) {
  Register(db, kSortCollation, Strength::kSort);
  Register(db, kMatchCollation, Strength::kMatch);
  const std::string name(kFoldFunction);
  // SQLite refuses calls with other than one argument, so FoldForSqlite reads values[0] without a
  // check. The deterministic flag lets indexes use the function, and holds because the result
  // depends on the text alone.
  const int rc = sqlite3_create_function_v2(db, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            FoldForSqlite, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw StoreError("cannot register function " + name + ": " + sqlite3_errstr(rc));
}

}  // namespace tendalia::store
