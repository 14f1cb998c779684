#pragma once
// A result row read by column name, so each area maps its rows to typed structs in one place and
// a reordered SELECT cannot shift a value into the wrong field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"

namespace tendalia::store {

class NamedRow {
 public:
  explicit NamedRow(const Row& row) : row_(row) {}
  size_t at(std::string_view name) const {
    for (size_t i = 0; i < row_.size(); ++i)
      if (row_.column(i) == name) return i;
    throw StoreError("the statement answers no column " + std::string(name));
  }
  std::string text(std::string_view name) const { return row_.text(at(name)); }
  std::optional<std::string> optional_text(std::string_view name) const { return row_.optional_text(at(name)); }
  int64_t integer(std::string_view name) const { return row_.integer(at(name)); }
  bool boolean(std::string_view name) const { return row_.boolean(at(name)); }
  bool is_null(std::string_view name) const { return row_.is_null(at(name)); }

 private:
  const Row& row_;
};

}  // namespace tendalia::store
