#include "customers/rut.h"

#include <algorithm>

namespace tendalia::customers {

std::string CleanRut(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == 'k') c = 'K';
    if ((c >= '0' && c <= '9') || c == 'K') out.push_back(c);
  }
  return out;
}

bool IsValidRut(std::string_view text) {
  const std::string rut = CleanRut(text);
  if (rut.size() < 8 || rut.size() > 9) return false;
  const std::string_view body = std::string_view(rut).substr(0, rut.size() - 1);
  int sum = 0;
  int weight = 2;
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    if (*it < '0' || *it > '9') return false;
    sum += (*it - '0') * weight;
    weight = weight == 7 ? 2 : weight + 1;
  }
  const int value = 11 - sum % 11;
  const char expected = value == 11 ? '0' : value == 10 ? 'K' : static_cast<char>('0' + value);
  return rut.back() == expected;
}

std::string RutKey(std::string_view text) {
  const std::string rut = CleanRut(text);
  if (rut.size() < 2) return rut;
  const size_t first = rut.find_first_not_of('0');
  // The check character always stays, even after a body of zeros.
  return rut.substr(std::min(first, rut.size() - 1));
}

std::string FormatRut(std::string_view text) {
  const std::string rut = CleanRut(text);
  if (rut.size() < 2) return rut;
  const std::string body = rut.substr(0, rut.size() - 1);
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (i > 0 && (body.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(body[i]);
  }
  return out + "-" + rut.back();
}

}  // namespace tendalia::customers
