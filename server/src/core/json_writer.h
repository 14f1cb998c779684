#pragma once
// A direct JSON text writer for large answers (thousands of rows), where building a document tree
// first would cost more than the query itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace tendalia {

class JsonWriter {
 public:
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Integer(int64_t value);
  JsonWriter& Number(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // An amount stored as an integer scaled by 10^decimals, written as a plain number (1234.5).
  JsonWriter& Scaled(int64_t value, int decimals);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonWriter& Open(char c);
  JsonWriter& Close(char c);
  void Separate();
  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};

}  // namespace tendalia
