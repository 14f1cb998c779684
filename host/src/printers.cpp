/*
 * Delivers ready-made bytes to a receipt printer by one of three routes, and builds a page for
 * trying a printer out. An address string goes through parse_printer_address, and the kind it
 * finds decides whether send_to_printer uses send_usb, send_tcp or send_cups. The USB and TCP
 * routes open a non-blocking descriptor and share write_all, while the CUPS route goes through the
 * library's job calls. An empty optional means success at each level, and a failure travels up as
 * a Spanish sentence.
 */
#include "printers.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace tendalia::host {
namespace fs = std::filesystem;
using namespace std::string_literals;
namespace {

constexpr int kRawPrintingPort = 9100;

// Closes its descriptor on scope exit, so the early returns and continues in the senders cannot
// leak it. A negative value from a failed open or socket is held but not closed. Copying is
// deleted because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string system_error(int error_number) { return std::strerror(error_number); }

// Writes everything to a non-blocking descriptor, waiting at most `timeout` for the device to take
// each part: a printer out of paper stops taking bytes, and the till must not hang on it.
std::optional<std::string> write_all(int fd, const std::vector<unsigned char>& bytes, std::chrono::milliseconds timeout,
                                     const std::string& who) {
  // Counts the bytes already accepted. If 3000 of 5000 go out, the next pass starts at offset 3000
  // with 2000 left. The timeout restarts with each poll, so a slow printer that keeps taking data
  // may need longer in total.
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return who + " no recibe datos (¿sin papel o apagada?)";
    if (polled < 0) return who + ": " + system_error(errno);
    // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE, which
    // by default ends the process.
    const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A USB device node is not a socket: send fails without writing anything, and the same range
    // goes out through write instead.
    if (wrote < 0 && errno == ENOTSOCK) {
      const ssize_t plain = ::write(fd, bytes.data() + sent, bytes.size() - sent);
      if (plain < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (plain < 0) return who + ": " + system_error(errno);
      sent += static_cast<std::size_t>(plain);
      continue;
    }
    if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (wrote < 0) return who + ": " + system_error(errno);
    sent += static_cast<std::size_t>(wrote);
  }
  return std::nullopt;
}

std::optional<std::string> send_usb(const std::string& path, const std::vector<unsigned char>& bytes,
                                    std::chrono::milliseconds timeout) {
  // O_NONBLOCK leaves the waiting to the poll in write_all, where the timeout applies. O_NOCTTY
  // keeps a terminal named under /dev from becoming the controlling one.
  const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return usb_open_error(path, errno);
  return write_all(fd.get(), bytes, timeout, "la impresora " + path);
}

std::optional<std::string> send_tcp(const std::string& host, int port, const std::vector<unsigned char>& bytes,
                                    std::chrono::milliseconds timeout) {
  const std::string who = "la impresora " + host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0) {
    return "no se encontró la impresora " + host + ": " + ::gai_strerror(error);
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  std::string last_error = who + " no responde";
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const FileDescriptor fd(
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol));
    if (fd.get() < 0) {
      last_error = who + ": " + system_error(errno);
      continue;
    }
    // A non-blocking connect usually reports EINPROGRESS and finishes in the background; another
    // error settles this address and the next one is tried.
    if (::connect(fd.get(), address->ai_addr, address->ai_addrlen) < 0 && errno != EINPROGRESS) {
      last_error = errno == ECONNREFUSED ? who + " rechazó la conexión" : who + ": " + system_error(errno);
      continue;
    }
    pollfd ready{fd.get(), POLLOUT, 0};
    int polled = 0;
    // The timeout counts per address: at 5000 ms, a host with two silent addresses takes about 10
    // seconds to fail.
    do polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    while (polled < 0 && errno == EINTR);
    if (polled == 0) {
      last_error = who + " no responde";
      continue;
    }
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
    // otherwise the error connect could not return earlier.
    int connect_error = 0;
    socklen_t length = sizeof connect_error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &connect_error, &length);
    if (polled < 0 || connect_error != 0) {
      const int error = polled < 0 ? errno : connect_error;
      last_error = error == ECONNREFUSED ? who + " rechazó la conexión" : who + ": " + system_error(error);
      continue;
    }
    // Once connected, a failure is final: part of the job may already be on paper, and another
    // address could print it again from the start.
    if (auto error = write_all(fd.get(), bytes, timeout, who)) return error;
    // The printer reads to the end of the stream: closing our side tells it the job is whole.
    ::shutdown(fd.get(), SHUT_WR);
    return std::nullopt;
  }
  return last_error;
}

std::optional<std::string> send_cups(const std::string& queue, const std::vector<unsigned char>& bytes) {
  const std::string who = "la cola de impresión " + queue;
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), "Tendalia", 0, nullptr);
  if (job == 0) return who + ": " + cupsLastErrorString();
  // Raw: the queue passes the ESC/POS bytes on untouched instead of rendering them as a page.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job, "boleta", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    // Copied before the cancel request, which can replace the library's last error. Cancelling
    // keeps the created job from staying in the queue without its document.
    const std::string error = cupsLastErrorString();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return who + ": " + error;
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
      HTTP_STATUS_CONTINUE) {
    const std::string error = cupsLastErrorString();
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return who + ": " + error;
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) != IPP_STATUS_OK) return who + ": " + cupsLastErrorString();
  return std::nullopt;
}

// Code page 858 (ESC t 19), which every ESC/POS printer carries and which holds the Spanish letters.
std::string to_cp858(std::string_view utf8) {
  static constexpr std::array<std::pair<char32_t, unsigned char>, 17> kLetters{{
      {U'á', 0xA0},
      {U'é', 0x82},
      {U'í', 0xA1},
      {U'ó', 0xA2},
      {U'ú', 0xA3},
      {U'ñ', 0xA4},
      {U'Ñ', 0xA5},
      {U'¿', 0xA8},
      {U'¡', 0xAD},
      {U'°', 0xF8},
      {U'ü', 0x81},
      {U'Ü', 0x9A},
      {U'Á', 0xB5},
      {U'É', 0x90},
      {U'Í', 0xD6},
      {U'Ó', 0xE0},
      {U'Ú', 0xE9},
  }};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The lead byte gives the length and the first bits, and each following byte adds six. For á,
    // bytes C3 A1, 0xC3 & 0x1F is 3, shifted it is 0xC0, and 0x21 from A1 makes 0xE1, which the
    // table maps to 0xA0.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    const auto letter =
        std::find_if(kLetters.begin(), kLetters.end(), [code](auto& pair) { return pair.first == code; });
    // A character outside the table still yields one byte, so test_page can count columns by byte
    // length.
    out.push_back(letter == kLetters.end() ? '?' : static_cast<char>(letter->second));
  }
  return out;
}

}  // namespace

std::optional<PrinterAddress> parse_printer_address(std::string_view address) {
  if (address.starts_with("usb:")) {
    const fs::path path(std::string(address.substr(4)));
    const fs::path normal = path.lexically_normal();
    // A prefix test alone would accept /dev/../etc/passwd; that normalises to /etc/passwd, differs
    // from the input and is refused. The check works on text only, so the device need not exist
    // yet.
    if (!path.is_absolute() || normal != path || !normal.string().starts_with("/dev/")) return std::nullopt;
    return PrinterAddress{PrinterAddress::Kind::kUsb, normal.string(), 0};
  }
  if (address.starts_with("tcp://")) {
    std::string_view rest = address.substr(6);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string_view host = rest;
    int port = kRawPrintingPort;
    // `[::1]:9100` for an IPv6 address, `host:9100` otherwise.
    const auto colon = rest.rfind(':');
    const bool bracketed = rest.starts_with('[');
    // The last colon starts a port unless it lies inside brackets. In [::1] it follows another
    // colon, so the default port stays; in [::1]:9101 it follows the closing bracket, so the port
    // is 9101.
    if (colon != std::string_view::npos && (!bracketed || rest[colon - 1] == ']')) {
      host = rest.substr(0, colon);
      const auto digits = rest.substr(colon + 1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // from_chars stops at the first character that is no digit, so the end is checked too: 91a
      // would otherwise pass as 91. 70000 fits an int but not the port range.
      if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
        return std::nullopt;
      }
    }
    if (bracketed) {
      if (!host.ends_with(']')) return std::nullopt;
      host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || host.find_first_of("/ ?#@") != std::string_view::npos) return std::nullopt;
    return PrinterAddress{PrinterAddress::Kind::kTcp, std::string(host), port};
  }
  if (address.starts_with("cups:")) {
    const std::string_view queue = address.substr(5);
    if (queue.empty() || queue.find_first_of("/ \t\n#") != std::string_view::npos) return std::nullopt;
    return PrinterAddress{PrinterAddress::Kind::kCups, std::string(queue), 0};
  }
  return std::nullopt;
}

std::vector<PrinterChoice> list_printers() {
  std::vector<PrinterChoice> choices;
  std::error_code error;
  std::vector<std::string> devices;
  // With an error code passed in, a missing /dev/usb gives an empty loop instead of an exception,
  // and the CUPS queues are still listed.
  for (const auto& entry : fs::directory_iterator("/dev/usb", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("lp")) devices.push_back(entry.path().string());
  }
  // Directory order is unspecified, so sorting keeps the list steady. It compares text: lp10 comes
  // before lp2.
  std::sort(devices.begin(), devices.end());
  for (const auto& device : devices) choices.push_back({"usb:" + device, "USB " + device});
  cups_dest_t* destinations = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinations);
  for (int i = 0; i < count; ++i) {
    // An instance is a saved set of options for a queue, so listing it would repeat the same cups:
    // address.
    if (destinations[i].instance != nullptr) continue;
    const std::string queue = destinations[i].name;
    const char* info = cupsGetOption("printer-info", destinations[i].num_options, destinations[i].options);
    choices.push_back(
        {"cups:" + queue, info != nullptr && *info != '\0' ? std::string(info) + " (" + queue + ")" : "Cola " + queue});
  }
  cupsFreeDests(count, destinations);
  return choices;
}

std::string usb_open_error(const std::string& path, int error_number) {
  if (error_number == EACCES || error_number == EPERM) {
    return "este usuario no puede escribir en " + path +
           ": agréguelo al grupo lp (sudo usermod -aG lp $USER) y vuelva a iniciar la sesión";
  }
  // ENODEV and ENXIO can come from a node that exists with no device behind it, which the user
  // sees as the same unplugged printer.
  if (error_number == ENOENT || error_number == ENODEV || error_number == ENXIO) {
    return "la impresora " + path + " no está conectada";
  }
  if (error_number == EBUSY) return "la impresora " + path + " está ocupada por otro programa";
  return "la impresora " + path + ": " + system_error(error_number);
}

std::optional<std::string> send_to_printer(const PrinterAddress& address, const std::vector<unsigned char>& bytes,
                                           std::chrono::milliseconds timeout) {
  switch (address.kind) {
    case PrinterAddress::Kind::kUsb:
      return send_usb(address.target, bytes, timeout);
    case PrinterAddress::Kind::kTcp:
      return send_tcp(address.target, address.port, bytes, timeout);
    case PrinterAddress::Kind::kCups:
      return send_cups(address.target, bytes);
  }
  return "dirección de impresora desconocida";
}

std::vector<unsigned char> test_page(std::string_view address, int paper_mm) {
  const std::size_t columns = paper_mm == 58 ? 32 : 48;
  std::string page;
  // Has to come first, because initialising resets the printer's settings, the code page among
  // them.
  page += "\x1b@";      // initialise
  page += "\x1bt\x13";  // code page 858
  // Centred and bold for the title. The literals are split because a hex escape swallows the hex
  // digits after it: ESC and the letter a would merge into one escape.
  page +=
      "\x1b"
      "a\x01\x1b"
      "E\x01";
  page += to_cp858("Página de prueba") + "\n";
  // The s suffix covers the whole joined literal and keeps its zero bytes; appended as a C string,
  // it would end right after the E.
  page +=
      "\x1b"
      "E\x00\x1b"
      "a\x00"s;
  const std::string printer = to_cp858("Impresora: " + std::string(address));
  // Breaks the line by hand at the paper width: 45 characters on 58 mm paper become lines of 32
  // and 13.
  for (std::size_t start = 0; start < printer.size(); start += columns) page += printer.substr(start, columns) + "\n";
  page += to_cp858("Papel: " + std::to_string(paper_mm) + " mm (" + std::to_string(columns) + " columnas)") + "\n";
  page += std::string(columns, '-') + "\n";
  page += to_cp858("ñ á é í ó ú ü ¿ ¡ ° Ñ ÁÉÍÓÚ Ü") + "\n";
  page +=
      "\x1b"
      "d\x04";           // feed past the cutter
  page += "\x1dV\x00"s;  // full cut
  return {page.begin(), page.end()};
}

}  // namespace tendalia::host
