#pragma once
// Tables under /rest/v1/<table>: the filter language the interface uses, over a registry of
// business tables. Identifiers in the SQL come only from the registry; every value is bound.

#include <httplib.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/context.h"

namespace tendalia::rest {

enum class ColumnType {
  kText,
  kUuid,
  kInteger,
  kBoolean,      // 0/1 in the store, true/false in JSON
  kTimestamp,    // ISO 8601 text
  kCents,        // integer cents in the store, a peso amount in JSON
  kThousandths,  // integer thousandths in the store, a quantity in JSON
};

// Writes are checked against these declarations before any SQL runs: types, required and null
// values, text (one line of at most 200 characters) and the amount and quantity bounds.
struct Column {
  std::string name;
  ColumnType type;
  bool writable = false;  // a client may set it on insert and update
  bool required = false;  // an insert must carry it
  std::string source{};   // the stored column when its name differs (vat_rate_hundredths for vat_rate)
  bool nullable = false;  // a write may set it to null
};

struct Table {
  std::string name;
  std::vector<Column> columns{};     // must include `id` (uuid) and the scope column
  std::string scope{"business_id"};  // the column naming the business a row belongs to
  std::string read_code{};           // empty: any member of the business may read
  std::string write_code{};          // needed for insert and update
  bool insertable = false;
  bool updatable = false;
  // Extra rules of the table, run inside the write transaction for each row written (the row as
  // it will be stored, in JSON form). Throw an Error to refuse. An insert stores the row as the
  // check leaves it, so a check may also settle a value's stored form (an update runs after the
  // row was written: settle it there with the table's own statement).
  std::function<void(Context&, store::Tx&, nlohmann::json& row, bool insert)> check{};
  // What a write that breaks one of the table's unique rules answers (a readable sentence with its
  // code word); empty: the engine's own words.
  std::string duplicate_message{};
  // Run in the write transaction after each row is written, with the row before it (null for an
  // insert) and after it, in JSON form: where a table's changes leave a trace in the audit log.
  std::function<void(Context&, store::Tx&, const nlohmann::json& before, const nlohmann::json& after)> after_write{};
};

class Registry {
 public:
  void Add(Table table);
  const Table* Find(const std::string& name) const;

 private:
  std::map<std::string, Table> tables_;
};

// One parsed read: what a GET (or the row selection of a PATCH) asks for.
struct Query {
  std::vector<const Column*> select;
  struct Filter {
    const Column* column;
    std::string op;  // eq neq gt gte lt lte like ilike is in
    std::vector<std::string> values;
  };
  std::vector<Filter> filters;
  struct Order {
    const Column* column;
    bool ascending = true;
    std::optional<bool> nulls_first;
  };
  std::vector<Order> order;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};

// Parses the query string of a table request; unknown columns, operators and values are refused.
Query ParseQuery(const Table& table, const httplib::Params& params);

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry);

}  // namespace tendalia::rest
