#pragma once
// Spanish text order and matching, the same on both engines. PostgreSQL gets the two collations from
// the migrations (ICU provider); a SQLite connection gets them from RegisterCollations, backed by
// the same ICU rules, so one SQL text (`ORDER BY name COLLATE es_sort`) reads alike on both.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct UCollator;

namespace tendalia::store {

// The order a Chilean reader expects: letters before their accents and capitals ("agua", "Agua",
// "águila"), ñ its own letter between n and o. Text that ICU holds equal is told apart by its
// bytes, as PostgreSQL does for a deterministic collation, so an order is always total.
inline constexpr std::string_view kSortCollation = "es_sort";
// Sameness for names a person tells apart by letters only: blind to case and accents
// ("Lácteos" = "LÁCTEOS" = "lacteos"), but not to ñ ("año" ≠ "ano").
inline constexpr std::string_view kMatchCollation = "es_ci_ai";

enum class Strength { kSort, kMatch };

// One ICU collator for Spanish at the given strength. ICU collators may not be shared between
// threads that compare at once; each SQLite connection holds its own.
class Collator {
 public:
  explicit Collator(Strength strength);
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;
  ~Collator();

  // Negative, zero or positive as `a` sorts before, with or after `b` (UTF-8 text).
  int Compare(std::string_view a, std::string_view b) const;
  // ICU's version of these rules, packed in 32 bits.
  int32_t Version() const;

 private:
  Strength strength_;
  UCollator* collator_;
};

// A piece of text made ready for matching anywhere inside another (a search): composed, lower case
// by Spanish rules and without accents, but with ñ kept apart from n ("ÑUÑOA" gives "ñuñoa",
// "Álvarez" gives "alvarez"). es_ci_ai tells sameness of whole names; LIKE cannot use it on
// PostgreSQL, so searches compare es_fold of both sides instead. The SQL function es_fold is this
// function on SQLite and the same steps in SQL on PostgreSQL (its migration).
std::string FoldForMatch(std::string_view text);
inline constexpr std::string_view kFoldFunction = "es_fold";

// Registers es_sort and es_ci_ai, and the function es_fold, on a SQLite connection; the connection
// owns their collators.
void RegisterCollations(sqlite3* db);

// The version of ICU's Spanish rules, packed in 32 bits. An index holds the order of the rules that
// built it; when this changes, indexes in these collations must be rebuilt.
int32_t CollationVersion();

}  // namespace tendalia::store
