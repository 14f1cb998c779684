#pragma once
// Remote procedures under /rest/v1/rpc/<name>: a registry of named procedures, each declaring its
// arguments, so nothing undeclared or ill-typed reaches a procedure.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace tendalia::rpc {

// kText is one line of at most 200 characters (names, codes, addresses); kLongText may hold
// line breaks, up to 2000 characters (notes, reasons, descriptions, footers).
// kFile: a file's contents sent as text (base64 or XML), bounded only by the body's size; the
// procedure that takes it checks what it holds.
enum class Type { kUuid, kText, kLongText, kNumber, kInteger, kBoolean, kDate, kObject, kArray, kFile };

struct Arg {
  std::string name;
  Type type;
  bool required = true;  // optional arguments may be absent or null
};

// The validated arguments of one call.
class Args {
 public:
  explicit Args(nlohmann::json values) : values_(std::move(values)) {}
  bool has(const std::string& name) const { return values_.contains(name) && !values_[name].is_null(); }
  std::string text(const std::string& name) const { return has(name) ? values_[name].get<std::string>() : ""; }
  std::optional<std::string> optional_text(const std::string& name) const;
  double number(const std::string& name) const { return has(name) ? values_[name].get<double>() : 0; }
  int64_t integer(const std::string& name) const { return has(name) ? values_[name].get<int64_t>() : 0; }
  bool boolean(const std::string& name) const { return has(name) && values_[name].get<bool>(); }
  const nlohmann::json& json(const std::string& name) const { return values_.at(name); }

 private:
  nlohmann::json values_;
};

// A text field of an answer that may be missing: JSON null when it is.
inline nlohmann::json OrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// What a procedure answers: a set of rows, one row, a bare value, or nothing (204).
struct Reply {
  enum class Shape { kRows, kRow, kScalar, kVoid, kRawRows };
  Shape shape = Shape::kVoid;
  nlohmann::json body;
  std::string raw{};  // kRawRows: a JSON array already written out
  size_t raw_count = 0;

  static Reply Rows(nlohmann::json rows) { return {Shape::kRows, std::move(rows)}; }
  static Reply Row(nlohmann::json row) { return {Shape::kRow, std::move(row)}; }
  static Reply Scalar(nlohmann::json value) { return {Shape::kScalar, std::move(value)}; }
  static Reply Nothing() { return {Shape::kVoid, nullptr}; }
  // Large lists written with a JsonWriter; `count` is the number of rows in the array.
  static Reply RawRows(std::string json_array, size_t count) {
    return {Shape::kRawRows, nullptr, std::move(json_array), count};
  }
};

struct Procedure {
  std::string name;
  std::vector<Arg> args;
  std::function<Reply(Context&, const Args&)> run;
  bool open_to_nobody = false;  // storefront procedures; every other one needs a signed-in caller
};

class Registry {
 public:
  void Add(Procedure procedure);
  const Procedure* Find(const std::string& name) const;
  // Checks the body against the declaration: unknown names, missing required ones and wrong types
  // are refused with a 400 that names the argument.
  static Args Validate(const Procedure& procedure, const nlohmann::json& body);

 private:
  std::map<std::string, Procedure> procedures_;
};

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry);

}  // namespace tendalia::rpc
