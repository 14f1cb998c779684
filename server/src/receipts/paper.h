#pragma once
// A sale's receipt as its customer gets it away from the counter: the page its address shows and
// the PDF the server draws, both from the answer get_sale_receipt gives, with the same content as
// the printed receipt (the tax document's title, folio and stamp where the sale has one).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tendalia::receipts {

struct Paper {
  nlohmann::json receipt;  // as get_sale_receipt answers it
  std::string giro;        // the emitter's line of business, printed on a tax document
  std::string time_zone;   // the business's, for the sale's date and time
};

// "$1.190", "$1.190,5": pesos as the interface shows them.
std::string MoneyText(const nlohmann::json& amount);
// "BOLETA ELECTRÓNICA", or "COMPROBANTE" for a sale without a document.
std::string PaperTitle(const Paper& paper);
// The folio of the sale's document, or its own number.
int64_t PaperNumber(const Paper& paper);
// "Boleta electrónica N° 12", "Comprobante N° 7": how a message or a file names the receipt.
std::string PaperName(const Paper& paper);
// "boleta-12", "factura-3", "comprobante-7": a file name's stem (ASCII).
std::string FileStem(const Paper& paper);
std::string SoldAtText(const Paper& paper);
std::string PaymentLabel(const std::string& method);
std::optional<std::string> ResolutionLine(const nlohmann::json& document);

// The stamp as the authority asks: PDF417, error correction level 5, the TED's ISO-8859-1 bytes as
// they are; its dark modules as rectangles in module units.
struct Stamp {
  struct Bar {
    double x, y, width, height;
  };
  double width = 0, height = 0;
  std::vector<Bar> bars;
};
Stamp StampOf(const std::string& ted_utf8);

// The PDF (A4): fonts embedded, the stamp as a PDF417 symbol drawn in vectors.
std::string ReceiptPdf(const Paper& paper);

}  // namespace tendalia::receipts
