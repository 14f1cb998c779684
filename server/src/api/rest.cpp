/*
 * Serves table reads, inserts and updates over HTTP in PostgREST's style, for tables described by
 * a registry. A request is matched to its table, ParseQuery turns the URL parameters into columns,
 * filters and order, and an Sql object collects text and bound values side by side. AppendScope
 * limits reads and updates to businesses where the caller holds the table's code, while inserts
 * ask access::Require for each row. FilterValue and WriteValue convert text and JSON to the stored
 * form, and ReadValue converts back. The database work of one request runs in one transaction.
 */
#include "api/rest.h"

#include <charconv>
#include <cmath>

#include "access/rights.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "http/protocol.h"

namespace tendalia::rest {
namespace {

using nlohmann::json;
using store::Param;

constexpr int64_t kMaxLimit = 10000;
// The refusal text in the POST handler spells out 1000, so change the two together.
constexpr size_t kMaxRowsPerInsert = 1000;

Error BadQuery(const std::string& message) { return Error(ErrorKind::kBadRequest, "PGRST100", message); }
Error UnknownColumn(const Table& t, const std::string& name) {
  return Error(ErrorKind::kBadRequest, "PGRST204",
               "Could not find the '" + name + "' column of '" + t.name + "' in the schema cache");
}

const Column* FindColumn(const Table& t, std::string_view name) {
  for (const auto& c : t.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The whole text must be the number: 12x, an empty text or a value beyond 64 bits gives nothing.
std::optional<int64_t> ParseInteger(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  // strtod needs a terminating NUL, which a string_view does not promise, and it reads inf and
  // nan, which are refused below.
  std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Turns a decimal into whole hundredths or thousandths. Rounding matters because 19.99 * 100 is
// 1998.9999999999998 in a double and must become 1999. The bound of 9e15 lies below 2^53, up to
// which a double holds whole numbers exactly, so the cast to int64_t loses nothing.
Param Scaled(double value, double scale) {
  const double scaled = std::round(value * scale);
  if (std::fabs(scaled) > 9e15) throw BadQuery("number out of range");
  return static_cast<int64_t>(scaled);
}

// A filter value in the column's stored form.
Param FilterValue(const Column& c, const std::string& text) {
  // A branch that cannot convert breaks out to the throw at the end. For 12.5 a cents column
  // yields 1250 and a thousandths column 12500.
  switch (c.type) {
    case ColumnType::kText:
    case ColumnType::kUuid:
    case ColumnType::kTimestamp:
      return text;
    case ColumnType::kInteger:
      if (const auto v = ParseInteger(text)) return *v;
      break;
    case ColumnType::kBoolean:
      if (text == "true") return true;
      if (text == "false") return false;
      break;
    case ColumnType::kCents:
      if (const auto v = ParseNumber(text)) return Scaled(*v, 100);
      break;
    case ColumnType::kThousandths:
      if (const auto v = ParseNumber(text)) return Scaled(*v, 1000);
      break;
  }
  throw BadQuery("invalid value for column " + c.name + ": " + text);
}

Error NotNull(const std::string& column) {
  return Error(ErrorKind::kBadRequest, "23502", "null value in column \"" + column + "\" violates not-null constraint");
}

// A JSON value of a written row in the column's stored form.
Param WriteValue(const Column& c, const json& v) {
  // Null is settled first, so the branches below deal with real values alone; a mismatch of type
  // falls out of the switch to the final throw.
  if (v.is_null()) {
    if (!c.nullable) throw NotNull(c.name);
    return nullptr;
  }
  switch (c.type) {
    case ColumnType::kText:
      if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        if (const auto fault = TextProblem(text, TextShape::kLine, kMaxLineChars)) {
          throw fault->too_long
              ? Error(ErrorKind::kBadRequest, "22001", "TEXT_TOO_LONG: " + c.name + " " + fault->message + ".")
              : Error(ErrorKind::kBadRequest, "22P02", "INVALID_TEXT: " + c.name + " " + fault->message + ".");
        }
        return text;
      }
      break;
    case ColumnType::kTimestamp:
      if (v.is_string()) return v.get<std::string>();
      break;
    case ColumnType::kUuid:
      if (v.is_string() && IsUuid(v.get<std::string>())) return v.get<std::string>();
      break;
    case ColumnType::kInteger:
      // 3 passes and 3.0 does not, since the JSON parser keeps the second as a float.
      if (v.is_number_integer()) return v.get<int64_t>();
      break;
    case ColumnType::kBoolean:
      if (v.is_boolean()) return v.get<bool>();
      break;
    case ColumnType::kCents:
      if (v.is_number()) {
        CheckAmountBound(v.get<double>(), c.name);
        return Scaled(v.get<double>(), 100);
      }
      break;
    case ColumnType::kThousandths:
      if (v.is_number()) {
        CheckQuantityBound(v.get<double>(), c.name);
        return Scaled(v.get<double>(), 1000);
      }
      break;
  }
  throw Error(ErrorKind::kBadRequest, "22P02", "invalid value for column " + c.name);
}

// `i` is the position in the SELECT list, so the columns must be read in the order ColumnList
// wrote them.
json ReadValue(const Column& c, const store::Row& row, size_t i) {
  if (row.is_null(i)) return nullptr;
  switch (c.type) {
    case ColumnType::kInteger:
      return row.integer(i);
    case ColumnType::kBoolean:
      return row.boolean(i);
    case ColumnType::kCents:
      return CentsJson(row.integer(i));
    case ColumnType::kThousandths:
      return ThousandthsJson(row.integer(i));
    default:
      return row.text(i);
  }
}

// Splits "a,b,c" at top-level commas, keeping double-quoted items whole (PostgREST's list form).
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  std::string item;
  bool quoted = false;
  // The quotes themselves are dropped, and a backslash inside them takes the next character
  // literally: a,"b,c" gives the two items a and b,c. An empty text gives one empty item, not
  // none, which callers must allow for.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && i + 1 < text.size()) {
      item.push_back(text[++i]);
    } else if (c == ',' && !quoted) {
      out.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  out.push_back(item);
  return out;
}

// Text and parameters that grow together. Bind stores the value and returns its placeholder, the
// third one being $3, so each placeholder must go into the text of the same object.
struct Sql {
  std::string text;
  std::vector<Param> params;
  std::string Bind(Param p) {
    params.push_back(std::move(p));
    return "$" + std::to_string(params.size());
  }
};

// Reads, filters and ordering use the source when a column has one; INSERT and UPDATE write the
// column's name as it is.
const std::string& Stored(const Column& c) { return c.source.empty() ? c.name : c.source; }

// Opens the WHERE clause that AppendFilters extends with AND, so it must run first. The list of
// businesses must not be empty, since IN () is not standard SQL; the callers return or skip before
// that.
void AppendScope(Sql& sql, const Table& table, const std::vector<std::string>& businesses) {
  sql.text += " WHERE " + table.scope + " IN (";
  for (size_t i = 0; i < businesses.size(); ++i) sql.text += (i ? ", " : "") + sql.Bind(businesses[i]);
  sql.text += ")";
}

// Each filter becomes one more AND condition. With one business already bound, price=gte.12.5 on a
// cents column adds AND price >= $2 and binds 1250.
void AppendFilters(Sql& sql, const Query& q) {
  for (const auto& f : q.filters) {
    const std::string& col = Stored(*f.column);
    if (f.op == "is") {
      const auto& v = f.values[0];
      if (v == "null")
        sql.text += " AND " + col + " IS NULL";
      else
        sql.text += " AND " + col + " = " + sql.Bind(v == "true");
    } else if (f.op == "in") {
      if (f.values.empty()) {
        // A list without items matches no row, which this condition says without an empty IN ().
        sql.text += " AND 0 = 1";
        continue;
      }
      sql.text += " AND " + col + " IN (";
      for (size_t i = 0; i < f.values.size(); ++i)
        sql.text += (i ? ", " : "") + sql.Bind(FilterValue(*f.column, f.values[i]));
      sql.text += ")";
    } else if (f.op == "like" || f.op == "ilike") {
      std::string pattern = f.values[0];
      // The star is the wildcard in the URL and becomes SQL's percent sign: *rbol* is bound as
      // %rbol%.
      for (auto& c : pattern) c = c == '*' ? '%' : c;
      sql.text += f.op == "ilike" ? " AND lower(" + col + ") LIKE lower(" + sql.Bind(pattern) + ")"
                                  : " AND " + col + " LIKE " + sql.Bind(pattern);
    } else {
      static const std::map<std::string, std::string> kOps = {{"eq", "="},   {"neq", "<>"}, {"gt", ">"},
                                                              {"gte", ">="}, {"lt", "<"},   {"lte", "<="}};
      sql.text += " AND " + col + " " + kOps.at(f.op) + " " + sql.Bind(FilterValue(*f.column, f.values[0]));
    }
  }
}

std::string ColumnList(const std::vector<const Column*>& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + Stored(*columns[i]);
  return out;
}

json RowsToJson(const std::vector<const Column*>& columns, const store::Result& result) {
  json rows = json::array();
  for (const auto& row : result.rows) {
    json object = json::object();
    for (size_t i = 0; i < columns.size(); ++i) object[columns[i]->name] = ReadValue(*columns[i], row, i);
    rows.push_back(std::move(object));
  }
  return rows;
}

struct Prefer {
  std::string return_mode = "minimal";
  bool count_exact = false;
};

// Reads repeated headers as well as comma lists, and a later return= replaces an earlier one. From
// return=representation, count=exact it takes the mode representation and sets count_exact.
Prefer ParsePrefer(const httplib::Request& req) {
  Prefer prefer;
  for (size_t i = 0, n = req.get_header_value_count("Prefer"); i < n; ++i) {
    const auto header = req.get_header_value("Prefer", i);
    for (auto part : SplitList(header)) {
      part.erase(0, part.find_first_not_of(' '));
      if (part.rfind("return=", 0) == 0) prefer.return_mode = part.substr(7);
      if (part == "count=exact") prefer.count_exact = true;
    }
  }
  return prefer;
}

bool WantsObject(const httplib::Request& req) {
  return req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

// A client that asks for a single object gets it only for exactly one row; none or several give a
// 406 that names the count.
void Answer(const httplib::Request& req, httplib::Response& res, int status, json rows) {
  if (WantsObject(req)) {
    if (rows.size() != 1) {
      http::SendJson(res, 406,
                     {{"code", "PGRST116"},
                      {"details", "The result contains " + std::to_string(rows.size()) + " rows"},
                      {"hint", nullptr},
                      {"message", "Cannot coerce the result to a single JSON object"}});
      return;
    }
    http::SendJson(res, status, rows[0]);
    return;
  }
  http::SendJson(res, status, rows);
}

// A write that breaks a unique rule, answered in the table's own words where it has them.
void Unique(const Table& table, const std::function<void()>& write) {
  try {
    write();
  } catch (const store::UniqueViolation&) {
    if (table.duplicate_message.empty()) throw;
    throw Error(ErrorKind::kDuplicate, "23505", table.duplicate_message);
  }
}

const Table& Lookup(const Registry& registry, const httplib::Request& req) {
  const std::string name = req.matches[1];
  const Table* table = registry.Find(name);
  if (!table) {
    throw NotFound("PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
  }
  return *table;
}

void RequireCaller(const Context& ctx) {
  if (!ctx.caller.signed_in()) throw Forbidden("Se necesita una sesión iniciada.");
}

// The ids of the rows a write's filters select, among the businesses where the caller may write.
std::vector<std::string> SelectIds(store::Tx& tx, const Table& table, const Query& q,
                                   const std::vector<std::string>& businesses) {
  // The ids are fixed before the update: a PATCH on status=eq.open that sets status to closed
  // would find none of its rows by the same filter afterwards, while the ids still lead to them.
  Sql sql;
  sql.text = "SELECT id FROM " + table.name;
  AppendScope(sql, table, businesses);
  AppendFilters(sql, q);
  std::vector<std::string> ids;
  for (const auto& row : tx.query(sql.text, sql.params).rows) ids.push_back(row.text("id"));
  return ids;
}

// Reads row by row to answer in the order of `ids`; an id that is no longer there is left out.
json ReadByIds(store::Tx& tx, const Table& table, const std::vector<const Column*>& columns,
               const std::vector<std::string>& ids) {
  json rows = json::array();
  Sql sql;
  sql.text = "SELECT " + ColumnList(columns) + " FROM " + table.name + " WHERE id = $1";
  for (const auto& id : ids) {
    auto one = RowsToJson(columns, tx.query(sql.text, {id}));
    if (!one.empty()) rows.push_back(one[0]);
  }
  return rows;
}

// The row as it will be stored, after the column rules; business and id may not change on update.
json CheckedRow(const Table& table, const json& body, bool insert) {
  if (!body.is_object()) throw BadQuery("each row must be a JSON object");
  json row = json::object();
  for (const auto& [name, value] : body.items()) {
    const Column* c = FindColumn(table, name);
    if (!c) throw UnknownColumn(table, name);
    // id and business_id may be given on insert even when they are not marked writable.
    const bool key = name == "id" || name == "business_id";
    if (!(c->writable || (insert && key))) {
      throw Error(ErrorKind::kBadRequest, "42501", "column " + name + " cannot be written");
    }
    (void)WriteValue(*c, value);  // type, null, text and bound checks
    row[name] = value;
  }
  if (insert) {
    for (const auto& c : table.columns) {
      if (c.required && (!row.contains(c.name) || row[c.name].is_null())) throw NotNull(c.name);
    }
    // Rights are checked per business, so an inserted row must name one. The column has to be in
    // the table's list too, or the loop above refuses it as unknown.
    if (!row.contains("business_id") || !row["business_id"].is_string()) throw NotNull("business_id");
  }
  return row;
}

}  // namespace

void Registry::Add(Table table) {
  // The name is copied first because the table is moved in the same call, and the error message
  // needs it as well.
  const auto name = table.name;
  if (!tables_.emplace(name, std::move(table)).second) throw std::logic_error("table registered twice: " + name);
}

const Table* Registry::Find(const std::string& name) const {
  const auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

// Turns URL parameters into a Query that points into `table`, which must outlive it. Names and
// values are checked here, so bad input is refused before a transaction starts. Filters on the
// same column add up: created_at=gte.A and created_at=lt.B together form a range. With no select
// parameter the whole column list is taken, and PATCH uses that with empty parameters to read full
// rows.
Query ParseQuery(const Table& table, const httplib::Params& params) {
  Query q;
  for (const auto& [key, value] : params) {
    if (key == "select") {
      for (auto name : SplitList(value)) {
        if (name == "*") {
          for (const auto& c : table.columns) q.select.push_back(&c);
          continue;
        }
        const Column* c = FindColumn(table, name);
        if (!c) throw Error(ErrorKind::kBadRequest, "42703", "column " + table.name + "." + name + " does not exist");
        q.select.push_back(c);
      }
    } else if (key == "order") {
      for (const auto& term : SplitList(value)) {
        const auto dot = term.find('.');
        const Column* c = FindColumn(table, term.substr(0, dot));
        if (!c) throw Error(ErrorKind::kBadRequest, "42703", "column " + table.name + "." + term + " does not exist");
        Query::Order order{c, true, std::nullopt};
        size_t pos = dot;
        // For name.desc.nullslast the first dot is at 4, so the word is desc up to the dot at 9,
        // and the next turn takes nullslast. A term without a dot skips the loop and sorts
        // upwards.
        while (pos != std::string::npos) {
          const auto next = term.find('.', pos + 1);
          const auto word = term.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
          if (word == "asc")
            order.ascending = true;
          else if (word == "desc")
            order.ascending = false;
          else if (word == "nullsfirst")
            order.nulls_first = true;
          else if (word == "nullslast")
            order.nulls_first = false;
          else
            throw BadQuery("unknown order modifier " + word);
          pos = next;
        }
        q.order.push_back(order);
      }
    } else if (key == "limit" || key == "offset") {
      const auto n = ParseInteger(value);
      if (!n || *n < 0) throw BadQuery(key + " must be a whole number");
      (key == "limit" ? q.limit : q.offset) = std::min(*n, kMaxLimit);
    } else if (key == "apikey" || key == "columns" || key == "on_conflict") {
      continue;
    } else {
      const Column* c = FindColumn(table, key);
      if (!c) throw Error(ErrorKind::kBadRequest, "42703", "column " + table.name + "." + key + " does not exist");
      // Only the first dot separates, so eq.1.5 gives the operator eq and the operand 1.5.
      const auto dot = value.find('.');
      const std::string op = value.substr(0, dot);
      const std::string operand = dot == std::string::npos ? "" : value.substr(dot + 1);
      static const std::vector<std::string> kOps = {"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in"};
      if (dot == std::string::npos || std::find(kOps.begin(), kOps.end(), op) == kOps.end()) {
        throw BadQuery("unknown operator in filter " + key + "=" + value);
      }
      // Values travel as bound text: they must be text the engines accept (no NUL, valid UTF-8).
      if (TextProblem(operand, TextShape::kLines, 4000)) throw BadQuery("invalid characters in filter " + key);
      Query::Filter filter{c, op, {}};
      if (op == "in") {
        if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')') throw BadQuery("in needs (a,b)");
        const auto inner = operand.substr(1, operand.size() - 2);
        // in.() leaves the list empty, because SplitList would turn the empty text into one empty
        // item.
        if (!inner.empty()) filter.values = SplitList(inner);
        for (const auto& v : filter.values) (void)FilterValue(*c, v);
      } else if (op == "is") {
        if (operand != "null" && operand != "true" && operand != "false")
          throw BadQuery("is takes null, true or false");
        filter.values = {operand};
      } else {
        // The conversion is run for its refusal alone, and the text is converted again when it is
        // bound. Patterns are exempt, since a star is no valid number.
        if (op != "like" && op != "ilike") (void)FilterValue(*c, operand);
        filter.values = {operand};
      }
      q.filters.push_back(std::move(filter));
    }
  }
  if (q.select.empty()) {
    for (const auto& c : table.columns) q.select.push_back(&c);
  }
  return q;
}

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry) {
  const auto read = [&registry](const httplib::Request& req, httplib::Response& res, Context& ctx) {
    const Table& table = Lookup(registry, req);
    RequireCaller(ctx);
    const Query q = ParseQuery(table, req.params);
    const bool count_exact = ParsePrefer(req).count_exact;
    // One read transaction: the count and the rows describe the same moment.
    auto [rows, total] = ctx.services.db.Read([&](store::Tx& tx) {
      std::pair<json, int64_t> out{json::array(), 0};
      const auto businesses = access::BusinessesWith(tx, ctx.caller, table.read_code);
      // A caller without the right in any business sees an empty list, not a refusal.
      if (businesses.empty()) return out;
      Sql sql;
      sql.text = "SELECT " + ColumnList(q.select) + " FROM " + table.name;
      AppendScope(sql, table, businesses);
      AppendFilters(sql, q);
      if (count_exact) {
        // Copied before ORDER BY and LIMIT are added, so the total covers all matching rows and
        // not just the page.
        Sql count = sql;
        count.text = "SELECT COUNT(*) AS total FROM (" + sql.text + ") AS counted";
        out.second = tx.query(count.text, count.params).rows[0].integer("total");
      }
      for (size_t i = 0; i < q.order.size(); ++i) {
        const auto& o = q.order[i];
        // Names read in Spanish order ("Árbol" with the A's, "ñ" after "n") on both engines.
        sql.text += (i ? ", " : " ORDER BY ") + Stored(*o.column) +
                    (o.column->type == ColumnType::kText ? " COLLATE es_sort" : "") + (o.ascending ? " ASC" : " DESC");
        if (o.nulls_first) sql.text += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
      }
      // The LIMIT clause goes out even when just an offset was given, then with 10000 rows.
      if (q.limit || q.offset) sql.text += " LIMIT " + sql.Bind(q.limit.value_or(kMaxLimit));
      if (q.offset) sql.text += " OFFSET " + sql.Bind(*q.offset);
      out.first = RowsToJson(q.select, tx.query(sql.text, sql.params));
      return out;
    });
    const int64_t from = q.offset.value_or(0);
    const std::string range =
        rows.empty() ? "*" : std::to_string(from) + "-" + std::to_string(from + int64_t(rows.size()) - 1);
    res.set_header("Content-Range", range + "/" + (count_exact ? std::to_string(total) : "*"));
    Answer(req, res, 200, std::move(rows));
    // httplib sends HEAD requests through the Get handler, so the body is built and then dropped
    // here.
    if (req.method == "HEAD") res.body.clear();
  };
  server.Get(R"(/rest/v1/([A-Za-z0-9_]+))", http::Guard(services, http::Protocol::kRest, read));

  server.Post(R"(/rest/v1/([A-Za-z0-9_]+))",
              http::Guard(services, http::Protocol::kRest, [&registry](const auto& req, auto& res, Context& ctx) {
                const Table& table = Lookup(registry, req);
                RequireCaller(ctx);
                if (!table.insertable) throw Forbidden("No se pueden crear filas en " + table.name + ".");
                const json body = http::ParseJsonBody(req);
                const json items = body.is_array() ? body : json::array({body});
                if (items.empty() || items.size() > kMaxRowsPerInsert) throw BadQuery("between 1 and 1000 rows");
                const Query q = ParseQuery(table, req.params);
                const bool representation = ParsePrefer(req).return_mode == "representation";
                json rows = ctx.services.db.Write([&](store::Tx& tx) {
                  std::vector<std::string> ids;
                  for (const auto& item : items) {
                    json row = CheckedRow(table, item, true);
                    // Asked per row, because rows in one request may name different businesses.
                    access::Require(tx, ctx.caller, row["business_id"].get<std::string>(), table.write_code);
                    // Filled in before check and after_write run, so they see the row with its id
                    // and creation time.
                    if (!row.contains("id") || row["id"].is_null()) row["id"] = NewUuid();
                    if (FindColumn(table, "created_at") && !row.contains("created_at")) row["created_at"] = NowIso();
                    if (table.check) table.check(ctx, tx, row, true);
                    Sql sql;
                    std::string names, values;
                    for (const auto& [name, value] : row.items()) {
                      names += (names.empty() ? "" : ", ") + name;
                      // Each name has passed CheckedRow or been set just above, but FindColumn
                      // must still find id, so an insertable table has to list that column.
                      values += (values.empty() ? "" : ", ") + sql.Bind(WriteValue(*FindColumn(table, name), value));
                    }
                    sql.text = "INSERT INTO " + table.name + " (" + names + ") VALUES (" + values + ")";
                    Unique(table, [&] { tx.query(sql.text, sql.params); });
                    // The null stands for the row before the write, which an insert does not have.
                    if (table.after_write) table.after_write(ctx, tx, nullptr, row);
                    ids.push_back(row["id"].get<std::string>());
                  }
                  return representation ? ReadByIds(tx, table, q.select, ids) : json();
                });
                // A null value, unlike an empty array, means the client did not ask for the rows
                // back.
                if (rows.is_null()) {
                  res.status = 201;
                  return;
                }
                Answer(req, res, 201, std::move(rows));
              }));

  server.Patch(R"(/rest/v1/([A-Za-z0-9_]+))",
               http::Guard(services, http::Protocol::kRest, [&registry](const auto& req, auto& res, Context& ctx) {
                 const Table& table = Lookup(registry, req);
                 RequireCaller(ctx);
                 if (!table.updatable) throw Forbidden("No se pueden modificar filas de " + table.name + ".");
                 const json patch = CheckedRow(table, http::ParseJsonBody(req), false);
                 if (patch.empty()) throw BadQuery("nothing to update");
                 const Query q = ParseQuery(table, req.params);
                 // Without a filter the update would reach each row of the businesses the caller
                 // may write to.
                 if (q.filters.empty()) throw BadQuery("an update needs at least one filter");
                 const bool representation = ParsePrefer(req).return_mode == "representation";
                 json rows = ctx.services.db.Write([&](store::Tx& tx) {
                   const auto businesses = access::BusinessesWith(tx, ctx.caller, table.write_code);
                   std::vector<std::string> ids;
                   if (!businesses.empty()) ids = SelectIds(tx, table, q, businesses);
                   // A member whose role lacks the write code everywhere is refused. Someone with
                   // no active membership, or whose filters match nothing, gets the ordinary empty
                   // result.
                   if (ids.empty() && !access::BusinessesWith(tx, ctx.caller, "").empty() && businesses.empty()) {
                     throw Forbidden("Tu rol no permite esta acción (" + table.write_code + ").");
                   }
                   for (const auto& id : ids) {
                     Sql sql;
                     std::string sets;
                     for (const auto& [name, value] : patch.items()) {
                       sets += (sets.empty() ? "" : ", ") + name + " = " +
                               sql.Bind(WriteValue(*FindColumn(table, name), value));
                     }
                     sql.text = "UPDATE " + table.name + " SET " + sets + " WHERE id = " + sql.Bind(id);
                     // Must be read before the UPDATE runs, and is read for after_write alone.
                     const json before =
                         table.after_write ? ReadByIds(tx, table, ParseQuery(table, {}).select, {id})[0] : json();
                     Unique(table, [&] { tx.query(sql.text, sql.params); });
                     // Unlike on insert, the check comes after the write: the patch holds the
                     // changed columns alone, and the check gets the full row as it now stands.
                     if (table.check) {
                       json row = ReadByIds(tx, table, ParseQuery(table, {}).select, {id})[0];
                       table.check(ctx, tx, row, false);
                     }
                     if (table.after_write) {
                       table.after_write(ctx, tx, before, ReadByIds(tx, table, ParseQuery(table, {}).select, {id})[0]);
                     }
                   }
                   return representation ? ReadByIds(tx, table, q.select, ids) : json();
                 });
                 if (rows.is_null()) {
                   res.status = 204;
                   return;
                 }
                 Answer(req, res, 200, std::move(rows));
               }));

  server.Delete(R"(/rest/v1/([A-Za-z0-9_]+))",
                http::Guard(services, http::Protocol::kRest, [&registry](const auto& req, auto&, Context&) {
                  // Looked up first, so an unknown table is answered as not found and a known one
                  // with the refusal.
                  const Table& table = Lookup(registry, req);
                  throw Forbidden("No se pueden eliminar filas de " + table.name + ".");
                }));
}

}  // namespace tendalia::rest
