// The receipt's PDF: cairo draws the page, pango sets the text (and has cairo embed the fonts it
// used), zint makes the stamp's PDF417 symbol, drawn as vectors so it prints sharp at any size.

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <zint.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "receipts/paper.h"
#include "tax/documents.h"

namespace tendalia::receipts {

using nlohmann::json;

namespace {

// Coordinates are points from the page's top left corner with y growing downwards, so kBottom
// (799.89) is the largest y inside the margin.
constexpr double kPageWidth = 595.28, kPageHeight = 841.89;  // A4 in points
constexpr double kMargin = 42;
constexpr double kRightEdge = kPageWidth - kMargin;
constexpr double kBottom = kPageHeight - kMargin;
// The authority asks for modules no narrower than 0.17 mm: 0.19 mm, as the interface draws it.
constexpr double kModule = 0.19 / 25.4 * 72;

enum class Align { kStart, kCenter, kEnd };

// Draws on a cairo context it borrows, which must outlive it. It keeps no cursor: Text returns the
// height it used and the caller moves its own y by that much.
class Page {
 public:
  explicit Page(cairo_t* cr) : cr_(cr) {}

  // Sets `text` in a box `width` wide at (x, y); answers the height it took.
  double Text(double x, double y, double width, const std::string& text, double size, bool bold = false,
              Align align = Align::kStart, double grey = 0.1) {
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_cairo_create_layout(cr_), g_object_unref);
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
        pango_font_description_from_string("DejaVu Sans"), pango_font_description_free);
    // An absolute size is in device units, here points, so no font resolution comes into it; Pango
    // counts in 1/PANGO_SCALE of a unit, hence the factor here and on the width.
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    // Breaks between words, or inside a word too long for the box, so a long name or code does not
    // run into the next column.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), align == Align::kStart    ? PANGO_ALIGN_LEFT
                                             : align == Align::kCenter ? PANGO_ALIGN_CENTER
                                                                       : PANGO_ALIGN_RIGHT);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    cairo_set_source_rgb(cr_, grey, grey, grey);
    // The layout is drawn with its top left corner at the current point, so y is the top of the
    // first line and not its baseline.
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout.get());
    int w = 0, h = 0;
    // The height covers the wrapped lines too, so a name that takes two lines pushes what follows
    // further down.
    pango_layout_get_size(layout.get(), &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  void Line(double x1, double y1, double x2, double y2, double width = 0.6) {
    cairo_set_source_rgb(cr_, 0.75, 0.78, 0.77);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    cairo_stroke(cr_);
  }

  void Box(double x, double y, double w, double h, double red) {
    cairo_set_source_rgb(cr_, red, 0.1, 0.1);
    cairo_set_line_width(cr_, 1.6);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
  }

  void NewPage() { cairo_show_page(cr_); }
  cairo_t* cr() { return cr_; }

 private:
  cairo_t* cr_;
};

// Drawn so that a module is kModule; answers the height drawn.
double DrawStamp(cairo_t* cr, double x, double y, const std::string& ted_utf8) {
  // One module is 0.19 / 25.4 * 72 = 0.539 points. The bars come in modules from the stamp's own
  // corner, so each is scaled first and then moved to (x, y).
  const auto stamp = StampOf(ted_utf8);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& bar : stamp.bars) {
    cairo_rectangle(cr, x + bar.x * kModule, y + bar.y * kModule, bar.width * kModule, bar.height * kModule);
  }
  cairo_fill(cr);
  return stamp.height * kModule;
}

// Cairo's stream callback: `closure` is the std::string ReceiptPdf handed over, and the PDF
// arrives in pieces of `length` bytes that may contain zeros, so the length must be passed on to
// append.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string QuantityText(const json& quantity) {
  const double q = quantity.is_number() ? quantity.get<double>() : 0.0;
  const auto milli = static_cast<int64_t>(std::llround(q * 1000));
  std::string out = std::to_string(milli / 1000);
  if (milli % 1000 != 0) {
    // Adding 1000 keeps the leading zeros: 0.05 is 50 thousandths, "1050" as text, "050" without
    // its first digit and "05" once trimmed, which gives "0,05". The trimming loop ends because
    // the remainder is not zero.
    std::string decimals = std::to_string(1000 + std::llabs(milli % 1000)).substr(1);
    while (decimals.back() == '0') decimals.pop_back();
    out += "," + decimals;
  }
  return out;
}

// Null or a value of another type becomes an empty string, so ReceiptPdf can leave out optional
// parts with a single test for empty.
std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

Stamp StampOf(const std::string& ted_utf8) {
  const std::string bytes = tax::Latin1(ted_utf8);
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  if (!symbol) throw std::runtime_error("zint unavailable");
  symbol->symbology = BARCODE_PDF417;
  // Has zint encode the bytes as given, without reading them as UTF-8; they are already ISO-8859-1
  // after the conversion above, and UTF-8 input would encode different bytes for accented letters.
  symbol->input_mode = DATA_MODE;
  symbol->option_1 = 5;   // error correction level
  // A PDF417 row is 17 * (columns + 4) + 1 modules, so 18 columns give 375, and 375 * 0.19 mm is
  // 71.25 mm.
  symbol->option_2 = 18;  // data columns: about 7 cm wide at 0.19 mm a module
  const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int>(bytes.size()), 0);
  // Codes below ZINT_ERROR are warnings that still leave a usable symbol, so only errors or a
  // missing vector stop the receipt.
  if (rc >= ZINT_ERROR || !symbol->vector) throw std::runtime_error(std::string("stamp: ") + symbol->errtxt);
  // The symbol is `width` modules across (no quiet zone added): its vector's units scale to that.
  const double unit = static_cast<double>(symbol->width) / static_cast<double>(symbol->vector->width);
  // If the vector were 750 units wide for 375 modules, `unit` would be 0.5 and a bar 4 units wide
  // would come out as 2 modules.
  Stamp stamp{
      static_cast<double>(symbol->vector->width) * unit, static_cast<double>(symbol->vector->height) * unit, {}};
  // The rectangles belong to the zint symbol, which is freed on return, so their figures are
  // copied into the Stamp.
  for (auto* r = symbol->vector->rectangles; r; r = r->next) {
    if (r->colour != -1 && r->colour != 7) continue;  // only the dark modules
    stamp.bars.push_back({r->x * unit, r->y * unit, r->width * unit, r->height * unit});
  }
  return stamp;
}

std::string ReceiptPdf(const Paper& paper) {
  const auto& r = paper.receipt;
  const auto& business = r["business"];
  const auto& document = r["document"];
  const bool taxed = document.is_object();
  // Declared before the surface so that it outlives it: cairo may still write here through Append
  // while the surface is destroyed, also when an exception cuts the drawing short.
  std::string out;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_pdf_surface_create_for_stream(Append, &out, kPageWidth, kPageHeight), cairo_surface_destroy);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, PaperName(paper).c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Tendalia");
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  Page page(cr.get());

  // The header: the business on the left, the framed title and number on the right.
  const double box_w = 190, box_x = kRightEdge - box_w;
  double y = kMargin;
  y += page.Text(kMargin, y, box_x - kMargin - 12, Text(business["trade_name"]), 17, true);
  for (const auto& line :
       {Text(business["legal_name"]), taxed ? paper.giro : std::string(),
        business["rut"].is_string() ? "RUT: " + Text(business["rut"]) : std::string(), Text(business["address"])}) {
    // An empty line takes no room, so a sale without giro or a business without address leaves no
    // gap.
    if (!line.empty()) y += page.Text(kMargin, y + 2, box_x - kMargin - 12, line, 9.5) + 2;
  }
  {
    double by = kMargin + 10;
    const double red = taxed ? 0.75 : 0.15;
    if (taxed && business["rut"].is_string()) {
      by += page.Text(box_x, by, box_w, "R.U.T.: " + Text(business["rut"]), 10.5, true, Align::kCenter, 0.1) + 4;
    }
    by += page.Text(box_x + 6, by, box_w - 12, PaperTitle(paper), 11.5, true, Align::kCenter) + 4;
    by += page.Text(box_x, by, box_w, "N° " + std::to_string(PaperNumber(paper)), 12, true, Align::kCenter) + 10;
    // The frame comes after its contents because its height is known only once the title has been
    // set and perhaps wrapped.
    page.Box(box_x, kMargin, box_w, by - kMargin, red);
    y = std::max(y, by);
  }
  y += 16;

  // The details, two to a row.
  std::vector<std::pair<std::string, std::string>> details{{"Fecha", SoldAtText(paper)},
                                                           {"Sucursal", Text(r["branch"]["name"])}};
  if (!Text(r["seller"]).empty()) details.emplace_back("Vendedor", Text(r["seller"]));
  if (r["customer"].is_object()) {
    std::string who = Text(r["customer"]["name"]);
    if (r["customer"]["rut"].is_string()) who += " · RUT " + Text(r["customer"]["rut"]);
    details.emplace_back("Cliente", who);
  }
  // With a tax document the box above shows the folio, so the sale's own number goes here; without
  // one the box already has it.
  if (taxed) details.emplace_back("Venta", "N° " + std::to_string(r["sale_number"].get<int64_t>()));
  const double half = (kRightEdge - kMargin) / 2;
  for (size_t i = 0; i < details.size(); i += 2) {
    double row = 0;
    // Five details make three rows, the last with a single cell. The row is as high as its tallest
    // cell, so a wrapped customer name does not touch the next row.
    for (size_t j = i; j < std::min(details.size(), i + 2); ++j) {
      const double x = kMargin + static_cast<double>(j - i) * half;
      const double h = page.Text(x, y, 70, details[j].first, 9, true, Align::kStart, 0.35);
      row = std::max(row, std::max(h, page.Text(x + 72, y, half - 80, details[j].second, 9.5)));
    }
    y += row + 5;
  }
  y += 10;

  // The lines.
  const double c_qty = kMargin + 260, c_price = kMargin + 320, c_total = kRightEdge - 90;
  // Holds y by reference and moves it 16 points on, so the same call serves the first page and
  // each later page of items.
  const auto heading = [&] {
    page.Text(kMargin, y, 250, "Producto", 9, true, Align::kStart, 0.35);
    page.Text(c_qty, y, 55, "Cant.", 9, true, Align::kEnd, 0.35);
    page.Text(c_price, y, 110, "Precio", 9, true, Align::kEnd, 0.35);
    page.Text(c_total, y, 90, "Total", 9, true, Align::kEnd, 0.35);
    y += 16;
    page.Line(kMargin, y - 3, kRightEdge, y - 3);
  };
  heading();
  for (const auto& item : r["items"]) {
    // Past y = 759.89 less than 40 points remain above the margin. The test comes before the row
    // is drawn, so its four cells stay on the same page.
    if (y > kBottom - 40) {
      page.NewPage();
      y = kMargin;
      heading();
    }
    std::string name = Text(item["product_name"]);
    if (!Text(item["internal_code"]).empty()) name += "  (" + Text(item["internal_code"]) + ")";
    const double h = page.Text(kMargin, y, 250, name, 9.5);
    page.Text(c_qty, y, 55, QuantityText(item["quantity"]), 9.5, false, Align::kEnd);
    page.Text(c_price, y, 110, MoneyText(item["unit_price"]), 9.5, false, Align::kEnd);
    page.Text(c_total, y, 90, MoneyText(item["line_total"]), 9.5, false, Align::kEnd);
    y += h + 4;
    page.Line(kMargin, y - 2, kRightEdge, y - 2, 0.3);
  }
  y += 10;

  // Payments on the left, totals on the right; the stamp below them.
  if (y > kBottom - 260) {
    // Less than 260 points were left, so payments, totals and what follows them start together on
    // a new page.
    page.NewPage();
    y = kMargin;
  }
  // Two cursors start from the same height and move independently; the longer column then decides
  // where the notes and the stamp begin.
  double left = y, right = y;
  left += page.Text(kMargin, left, 250, "Pagos", 10, true) + 3;
  for (const auto& p : r["payments"]) {
    std::string text = PaymentLabel(Text(p["method"])) + ": " + MoneyText(p["amount"]);
    if (Text(p["method"]) == "cash") {
      text += " · Recibido " + MoneyText(p["tendered"]) + " · Vuelto " + MoneyText(p["change_amount"]);
    }
    left += page.Text(kMargin, left, 260, text, 9.5) + 2;
  }
  if (r["rounding"].is_number() && r["rounding"].get<double>() != 0) {
    left += page.Text(kMargin, left, 260, "Redondeo: " + MoneyText(r["rounding"]), 9.5) + 2;
  }
  const double tx = kRightEdge - 220;
  // The value's box starts 100 points in and is 120 wide, so it ends at tx + 220, which is
  // kRightEdge. `right` moves by the value's height alone.
  const auto total_row = [&](const std::string& label, const std::string& value, bool strong) {
    page.Text(tx, right, 120, label, strong ? 12 : 9.5, strong);
    right += page.Text(tx + 100, right, 120, value, strong ? 12 : 9.5, strong, Align::kEnd) + 3;
  };
  total_row("Subtotal", MoneyText(r["subtotal"]), false);
  if (r["discount_amount"].is_number() && r["discount_amount"].get<double>() > 0) {
    total_row("Descuento", "-" + MoneyText(r["discount_amount"]), false);
  }
  const auto& vat = business["vat_rate"];
  // MoneyText is used for its decimal comma and the "$" is cut off: a rate of 19 gives "$19" and
  // then "19", and 19.5 gives "19,5".
  total_row("IVA (" + (vat.is_number() ? MoneyText(vat).substr(1) : std::string()) + "%)", MoneyText(r["tax_amount"]),
            false);
  right += 4;
  total_row("Total", MoneyText(r["total"]), true);
  y = std::max(left, right) + 14;

  if (!Text(r["notes"]).empty())
    y += page.Text(kMargin, y, kRightEdge - kMargin, "Notas: " + Text(r["notes"]), 9.5) + 6;
  if (!Text(r["cancellation_reason"]).empty()) {
    y += page.Text(kMargin, y, kRightEdge - kMargin, "ANULADA: " + Text(r["cancellation_reason"]), 11, true,
                   Align::kStart, 0.1) +
         8;
  }
  if (taxed) {
    const auto ted = Text(document["ted"]);
    if (!ted.empty()) y += DrawStamp(cr.get(), kMargin, y, ted) + 6;
    y += page.Text(kMargin, y, 260, "Timbre Electrónico SII", 9.5, true) + 1;
    if (const auto line = ResolutionLine(document)) y += page.Text(kMargin, y, 260, *line, 9) + 1;
    y += page.Text(kMargin, y, 260, "Verifique documento: www.sii.cl", 9) + 10;
  }
  const auto footer = Text(business["receipt_footer"]);
  if (!footer.empty()) y += page.Text(kMargin, y, kRightEdge - kMargin, footer, 9.5, true, Align::kCenter) + 3;
  if (!taxed) {
    page.Text(kMargin, y, kRightEdge - kMargin, "Documento interno, no válido como boleta electrónica tributaria.", 9,
              false, Align::kCenter, 0.35);
  }

  // The context is released first, then finishing the surface writes the rest of the file into
  // `out`. Only after that does the status tell whether the PDF is complete.
  cr.reset();
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("the PDF could not be made");
  surface.reset();
  return out;
}

}  // namespace tendalia::receipts
