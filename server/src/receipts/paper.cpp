/*
 * Turns a receipt's JSON into the texts a customer reads: title, name, file stem, amounts, date,
 * payment method and resolution line. The document's type decides the wording, with 0 standing for
 * a sale that has no document, and PaperNumber likewise picks between the folio and the sale
 * number. The JSON is read through const references, where nlohmann's operator[] does not add a
 * missing key, so a key must be present before it is looked up here.
 */
#include "receipts/paper.h"

#include <date/tz.h>

#include <cmath>
#include <cstdio>

#include "core/clock.h"

namespace tendalia::receipts {

using nlohmann::json;

namespace {

std::string Grouped(int64_t whole) {
  std::string digits = std::to_string(whole);
  // Works from the right, so an insertion does not shift the places still to come: 1234567 becomes
  // 1234.567, then 1.234.567. Expects no negative number, since the minus would be counted as a
  // digit.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ".");
  return digits;
}

int DocumentType(const Paper& paper) {
  const auto& document = paper.receipt["document"];
  return document.is_object() ? document["document_type"].get<int>() : 0;
}

}  // namespace

std::string MoneyText(const json& amount) {
  const double value = amount.is_number() ? amount.get<double>() : 0.0;
  // Rounded to whole cents on the absolute value, so the sign is decided once, afterwards: -0.001
  // gives 0 cents and prints "$0", not "-$0".
  const auto cents = static_cast<int64_t>(std::llround(std::fabs(value) * 100.0));
  std::string out = (value < 0 && cents != 0 ? "-$" : "$") + Grouped(cents / 100);
  if (cents % 100 != 0) {
    char decimals[4];
    std::snprintf(decimals, sizeof decimals, "%02d", static_cast<int>(cents % 100));
    std::string d = decimals;
    // 1190.5 is 119050 cents, so "50" becomes "5" and the result "$1.190,5"; 1190.05 keeps its
    // "05".
    if (d.back() == '0') d.pop_back();
    out += "," + d;
  }
  return out;
}

std::string PaperTitle(const Paper& paper) {
  switch (DocumentType(paper)) {
    case 0:
      return "COMPROBANTE";
    case 33:
      return "FACTURA ELECTRÓNICA";
    case 39:
      return "BOLETA ELECTRÓNICA";
    case 61:
      return "NOTA DE CRÉDITO ELECTRÓNICA";
    default:
      return "DOCUMENTO TIPO " + std::to_string(DocumentType(paper));
  }
}

int64_t PaperNumber(const Paper& paper) {
  const auto& document = paper.receipt["document"];
  return document.is_object() ? document["folio"].get<int64_t>() : paper.receipt["sale_number"].get<int64_t>();
}

std::string PaperName(const Paper& paper) {
  switch (DocumentType(paper)) {
    case 0:
      return "Comprobante N° " + std::to_string(PaperNumber(paper));
    case 33:
      return "Factura electrónica N° " + std::to_string(PaperNumber(paper));
    case 39:
      return "Boleta electrónica N° " + std::to_string(PaperNumber(paper));
    default:
      return "Documento N° " + std::to_string(PaperNumber(paper));
  }
}

std::string FileStem(const Paper& paper) {
  const int type = DocumentType(paper);
  const char* kind = type == 0 ? "comprobante" : type == 33 ? "factura" : type == 39 ? "boleta" : "documento";
  return std::string(kind) + "-" + std::to_string(PaperNumber(paper));
}

std::string SoldAtText(const Paper& paper) {
  const auto when = FromIso(paper.receipt["sold_at"].get<std::string>());
  // A date that does not parse is shown as it came instead of failing the whole receipt.
  if (!when) return paper.receipt["sold_at"].get<std::string>();
  try {
    // locate_zone throws on a name the time zone database lacks; the catch below then prints the
    // time in UTC and says so.
    const auto local =
        date::make_zoned(date::locate_zone(paper.time_zone.empty() ? "America/Santiago" : paper.time_zone),
                         std::chrono::floor<std::chrono::minutes>(*when));
    return date::format("%d-%m-%Y %H:%M", local.get_local_time());
  } catch (const std::exception&) {
    return date::format("%d-%m-%Y %H:%M UTC", std::chrono::floor<std::chrono::minutes>(*when));
  }
}

std::string PaymentLabel(const std::string& method) {
  if (method == "cash") return "Efectivo";
  if (method == "debit_card") return "Tarjeta de débito";
  if (method == "credit_card") return "Tarjeta de crédito";
  if (method == "transfer") return "Transferencia";
  if (method == "other") return "Otro";
  return method;
}

std::optional<std::string> ResolutionLine(const json& document) {
  if (!document.is_object() || document["resolution_number"].is_null()) return std::nullopt;
  // A string is taken bare, as dump() would wrap it in quotes; a number such as 80 goes through
  // dump() and gives "80".
  std::string number = document["resolution_number"].is_string() ? document["resolution_number"].get<std::string>()
                                                                 : document["resolution_number"].dump();
  if (number.empty()) return std::nullopt;
  std::string line = "Res. N° " + number;
  const auto& day = document["resolution_date"];
  if (day.is_string() && day.get<std::string>().size() >= 4) line += " de " + day.get<std::string>().substr(0, 4);
  return line;
}

}  // namespace tendalia::receipts
