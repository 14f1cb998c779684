/*
 * Checks address parsing, delivery, error texts and the test page without a real printer.
 * CapturePrinter stands in for a network printer: a test sends to its address() and then compares
 * received() with what went out. Failures are provoked with a closed loopback port and a device
 * node that is not expected to exist. The last test sends through PrinterService and checks on
 * which thread the answer arrives.
 */
#include "printers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "native_commands.h"
#include "test_support.h"

namespace tendalia::host {
namespace {

// A network printer on loopback that records everything one connection sends.
class CapturePrinter {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back; tests
  // can run side by side without agreeing on a number. Listening starts before the constructor
  // returns, so a client may connect at once.
  CapturePrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("capture printer could not listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses fd_. It reads until the sender ends its stream, so a
    // sender that never closes its side would keep received() waiting.
    received_ = std::async(std::launch::async, [this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      std::string bytes;
      char buffer[4096];
      for (ssize_t got; client >= 0 && (got = ::read(client, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
      if (client >= 0) ::close(client);
      return bytes;
    });
  }
  // The shutdown wakes an accept that no client ever answered. Without it, destroying received_
  // could block forever, since a future from std::async waits for its thread.
  ~CapturePrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // Call it once per printer: get() empties the future.
  std::string received() { return received_.get(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::future<std::string> received_;
};

// A loopback port nobody listens on: bound, then closed.
int refused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(PrinterAddress, ReadsTheThreeKindsAndRefusesTheRest) {
  using Kind = PrinterAddress::Kind;
  // The defaults let refused rows give just the text and false; port 0 is also what the parser
  // returns for USB and CUPS.
  struct Case {
    std::string text;
    bool valid;
    Kind kind = Kind::kUsb;
    std::string target = {};
    int port = 0;
  };
  const Case cases[] = {
      {"usb:/dev/usb/lp0", true, Kind::kUsb, "/dev/usb/lp0"},
      {"tcp://192.168.1.50:9100", true, Kind::kTcp, "192.168.1.50", 9100},
      {"tcp://impresora.local", true, Kind::kTcp, "impresora.local", 9100},
      {"tcp://[::1]:9101", true, Kind::kTcp, "::1", 9101},
      {"cups:Caja_1", true, Kind::kCups, "Caja_1"},
      // Only device nodes: not any file a page names, nor a way out of /dev.
      {"usb:/home/caja/.bashrc", false},
      {"usb:/dev/../etc/passwd", false},
      {"usb:dev/usb/lp0", false},
      {"tcp://host:0", false},
      {"tcp://host:70000", false},
      {"tcp://host:91a", false},
      {"tcp://:9100", false},
      {"cups:", false},
      {"cups:a/b", false},
      {"lpt1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_printer_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, c.kind) << c.text;
    EXPECT_EQ(parsed->target, c.target) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
  }
}

TEST(SendToPrinter, NetworkPrinterGetsTheBytesWholeAndARefusalIsNamed) {
  CapturePrinter printer;
  // Far larger than the 4096-byte read buffer, so the data arrives in many pieces. The factor 7 is
  // odd, so the pattern runs through all 256 byte values, zero included, before it repeats, and a
  // lost or swapped piece shows up.
  std::vector<unsigned char> bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(send_to_printer(*parse_printer_address(printer.address()), bytes), std::nullopt);
  EXPECT_EQ(printer.received(), std::string(bytes.begin(), bytes.end()));

  const auto error =
      send_to_printer(*parse_printer_address("tcp://127.0.0.1:" + std::to_string(refused_port())), bytes);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("rechazó la conexión"), std::string::npos) << *error;
}

TEST(SendToPrinter, UsbErrorsSayWhatToDo) {
  // Opening the absent node fails with ENOENT, so the two bytes are never written.
  const auto missing = send_to_printer(*parse_printer_address("usb:/dev/usb/lp-tendalia-no-existe"), {0x1b, 0x40});
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "la impresora /dev/usb/lp-tendalia-no-existe no está conectada");
  // Root writes anything, so the refusal is checked on the message the system error turns into.
  const auto refused = usb_open_error("/dev/usb/lp0", EACCES);
  EXPECT_NE(refused.find("grupo lp"), std::string::npos) << refused;
  EXPECT_NE(refused.find("/dev/usb/lp0"), std::string::npos) << refused;
}

TEST(TestPage, NamesThePrinterAndPaperInCodePage858AndCuts) {
  for (const int paper : {80, 58}) {
    const auto bytes = test_page("tcp://10.0.0.9:9100", paper);
    const std::string page(bytes.begin(), bytes.end());
    EXPECT_TRUE(page.starts_with("\x1b@\x1bt\x13")) << paper;
    EXPECT_NE(page.find("P\xa0gina de prueba"), std::string::npos);
    // The line has 30 characters, so it stays whole even at 32 columns; a longer address would be
    // wrapped and this search would miss it.
    EXPECT_NE(page.find("Impresora: tcp://10.0.0.9:9100"), std::string::npos);
    const std::string width = paper == 80 ? "Papel: 80 mm (48 columnas)" : "Papel: 58 mm (32 columnas)";
    EXPECT_NE(page.find(width), std::string::npos) << paper;
    EXPECT_NE(page.find("\xa4 \xa0 \x82 \xa1 \xa2 \xa3 \x81 \xa8 \xad \xf8 \xa5 \xb5\x90\xd6\xe0\xe9 \x9a\n"),
              std::string::npos);
    EXPECT_NE(page.find(std::string(paper == 80 ? 48 : 32, '-') + "\n"), std::string::npos);
    // The length is given because the command ends in a zero byte, which a plain C string would
    // drop.
    EXPECT_TRUE(page.ends_with(std::string("\x1dV\x00", 3)));
  }
}

TEST(PrinterService, AnswersOnThePostedThreadInOrder) {
  CapturePrinter printer;
  std::promise<std::optional<std::string>> answered;
  std::thread::id answered_on;
  std::thread::id posted_on;
  {
    // Runs the task at once on whichever thread posts it. An answer that bypassed this function
    // would leave posted_on at its default value and fail the comparison below.
    PrinterService service([&posted_on](std::function<void()> task) {
      posted_on = std::this_thread::get_id();
      task();
    });
    service.print(*parse_printer_address(printer.address()), {'h', 'o', 'l', 'a'},
                  [&](std::optional<std::string> error) {
                    answered_on = std::this_thread::get_id();
                    answered.set_value(std::move(error));
                  });
    // Waits for the callback, which stores its thread id before setting the promise, so both ids
    // are ready to be read afterwards.
    EXPECT_EQ(answered.get_future().get(), std::nullopt);
  }
  EXPECT_EQ(answered_on, posted_on);
  EXPECT_EQ(printer.received(), "hola");
}

}  // namespace
}  // namespace tendalia::host
