#pragma once
// The one error taxonomy of the server. Services throw `Error`; each protocol boundary (auth, rest,
// storage, functions) maps it once into that protocol's JSON shape and status.

#include <stdexcept>
#include <string>

namespace tendalia {

enum class ErrorKind {
  kBadRequest,       // malformed input: shape, type, size or range
  kUnauthenticated,  // no valid caller where one is needed
  kForbidden,        // caller known but lacks the right
  kNotFound,         // unknown table, procedure, object or row
  kDuplicate,        // unique conflict
  kConflict,         // other conflicts (foreign keys, states)
  kRefusal,          // a business rule refused: the message carries an upper-case code word
  kNotAcceptable,    // an object answer was asked for but the result is not exactly one row
  kUnprocessable,    // understood but unacceptable (weak password, address already used)
  kTooMany,          // rate limited
  kTooLarge,         // body over the limit
};

struct Error : std::runtime_error {
  Error(ErrorKind error_kind, std::string error_code, const std::string& message)
      : std::runtime_error(message), kind(error_kind), code(std::move(error_code)) {}

  ErrorKind kind;
  std::string code;  // protocol code (auth error_code, PostgREST code) or refusal word
};

// A business rule's refusal: the message begins with the code word, as the interface looks for it.
inline Error Refusal(const std::string& word, const std::string& detail) {
  return Error(ErrorKind::kRefusal, word, detail.empty() ? word : word + ": " + detail);
}
inline Error BadRequest(const std::string& message) { return Error(ErrorKind::kBadRequest, "22023", message); }
inline Error Forbidden(const std::string& message = "permission denied") {
  return Error(ErrorKind::kForbidden, "42501", message);
}
inline Error NotFound(const std::string& code, const std::string& message) {
  return Error(ErrorKind::kNotFound, code, message);
}

}  // namespace tendalia
