// Receipt printers the desktop reaches: USB device nodes, network printers on a raw port and the
// system's print queues (CUPS). The interface makes the ESC/POS bytes; this only delivers them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tendalia::host {

struct PrinterAddress {
  enum class Kind { kUsb, kTcp, kCups };
  Kind kind = Kind::kUsb;
  std::string target;  // device path, host name or queue name
  int port = 0;        // kTcp only
};

// `usb:/dev/usb/lp0`, `tcp://HOST:PORT` (a missing port is 9100, the raw printing port) or
// `cups:QUEUE`. Null for anything else: only device nodes under /dev may be written as a USB
// printer, so a page cannot turn this into writing any file it names.
std::optional<PrinterAddress> parse_printer_address(std::string_view address);

struct PrinterChoice {
  std::string address;  // as parse_printer_address reads it
  std::string name;     // what the settings list shows
};

// USB printers (/dev/usb/lp*) and the system's print queues, in that order.
std::vector<PrinterChoice> list_printers();

// Sends `bytes` whole. Null on success, else a sentence for the person at the till saying what
// went wrong (in Spanish, as the interface shows it).
std::optional<std::string> send_to_printer(const PrinterAddress& address, const std::vector<unsigned char>& bytes,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Why a USB device node could not be opened for writing, for the system error `error_number`.
std::string usb_open_error(const std::string& path, int error_number);

// The test page: "Página de prueba", the address, the paper width, a line of Spanish letters, a
// cut. `paper_mm` is 80 (48 columns) or 58 (32 columns).
std::vector<unsigned char> test_page(std::string_view address, int paper_mm);

}  // namespace tendalia::host
