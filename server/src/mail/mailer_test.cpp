#include "mail/mailer.h"

#include "core/base64url.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace tendalia::mail {
namespace {

std::string OnlyMessageIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  EXPECT_EQ(files.size(), 1u);
  std::ifstream in(files.at(0), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whatever a subject holds (business names come from people), it stays one encoded header:
// no line of the head starts a header of its own, and long subjects fold onto continuation lines.
TEST(Mail, SubjectsCannotAddHeaders) {
  const auto dir = std::filesystem::temp_directory_path() / ("tendalia-mail-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto mailer = OpenMailer("outbox:" + dir.string(), "");
  const std::string subject = "Tienda\r\nBcc: todos@ejemplo.cl\nÑandú " + std::string(120, 'x');
  mailer->Send({"persona@ejemplo.cl", subject, "Hola"}, {});
  const auto message = OnlyMessageIn(dir);
  const auto head = message.substr(0, message.find("\r\n\r\n"));
  std::istringstream lines(head);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 78u) << line;
    if (line.starts_with(" ")) continue;  // a folded continuation of the header above
    names.push_back(line.substr(0, line.find(':')));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                             "Content-Type", "Content-Transfer-Encoding"}));
  std::filesystem::remove_all(dir);
}

TEST(Mail, AddressesWithLineBreaksAreRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("tendalia-mail-to-" + std::to_string(::getpid()));
  auto mailer = OpenMailer("outbox:" + dir.string(), "");
  EXPECT_THROW(mailer->Send({"a@b.cl\r\nBcc: c@d.cl", "Hola", "Hola"}, {}), std::exception);
  std::filesystem::remove_all(dir);
}

// An SMTP server that speaks just enough for one delivery, offers AUTH but never STARTTLS, and
// keeps every line the client sent.
class PlainSmtpServer {
 public:
  explicit PlainSmtpServer(const std::string& address) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 4) != 0)
      throw std::runtime_error("cannot listen on " + address);
    socklen_t length = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
    url_ = "smtp://" + address + ":" + std::to_string(ntohs(at.sin_port));
    thread_ = std::thread([this] { Serve(); });
  }
  ~PlainSmtpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  const std::string& url() const { return url_; }
  std::string Transcript() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return transcript_;
  }

 private:
  // Bounded waits everywhere: a client that goes quiet ends the conversation, not the test run.
  bool Readable(int fd) {
    for (int waited = 0; waited < 100; ++waited) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return true;
      if (stop_) return false;
    }
    return false;
  }
  void Serve() {
    if (!Readable(listener_)) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    const auto say = [fd](const std::string& text) { (void)!::write(fd, text.data(), text.size()); };
    say("220 fake ESMTP\r\n");
    std::string pending;
    bool in_data = false;
    bool awaiting_credentials = false;
    char buffer[4096];
    while (Readable(fd)) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      transcript_.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (in_data) {
          if (line == ".") in_data = false, say("250 queued\r\n");
        } else if (line == "AUTH PLAIN") {
          awaiting_credentials = true;  // the credentials follow on a line of their own
          say("334 \r\n");
        } else if (line.starts_with("EHLO")) {
          say("250-fake\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
        } else if (line.starts_with("AUTH") || awaiting_credentials) {
          awaiting_credentials = false;
          say("235 accepted\r\n");
        } else if (line == "DATA") {
          in_data = true;
          say("354 go on\r\n");
        } else if (line == "QUIT") {
          say("221 bye\r\n");
        } else if (line.starts_with("STARTTLS")) {
          say("454 not available\r\n");
        } else {
          say("250 ok\r\n");
        }
      }
    }
    ::close(fd);
  }

  int listener_ = -1;
  std::string url_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::string transcript_;
};

// This machine's first IPv4 address that is not loopback, where a mail server counts as remote.
std::optional<std::string> NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (auto* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* at = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if ((ntohl(at->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    found = ::inet_ntop(AF_INET, &at->sin_addr, text, sizeof text);
  }
  ::freeifaddrs(list);
  return found;
}

std::string CredentialsFile(const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::ofstream(path) << "from=Tienda Centro <ventas@centro.ejemplo.cl>\nuser=ventas\npassword=clave-secreta-9\n";
  return path.string();
}

// A remote mail server without STARTTLS never sees the password, not even an AUTH command; the
// same server on the loopback interface, or with plain text allowed, does get it (so the server
// above really asks for it).
TEST(Mail, NoPasswordToAServerWithoutStartTls) {
  const auto remote = NonLoopbackAddress();
  // Without another address the loopback one plays a remote server.
  const std::string address = remote.value_or("127.0.0.1");
  const SmtpSecurity as_remote{false, remote.has_value()};
  const auto credentials = CredentialsFile("tendalia-smtp");
  const SmtpLimits quick{std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(5)};

  PlainSmtpServer refused(address);
  try {
    OpenMailer(refused.url(), credentials, quick, as_remote)->Send({"persona@ejemplo.cl", "Hola", "Hola"}, {});
    ADD_FAILURE() << "the message went out without encryption";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("STARTTLS"), std::string::npos) << error.what();
  }
  const auto transcript = refused.Transcript();
  EXPECT_NE(transcript.find("EHLO"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("AUTH"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("clave-secreta-9"), std::string::npos) << transcript;

  const std::pair<std::string, SmtpSecurity> allowed[] = {
      {address, SmtpSecurity{true, remote.has_value()}},
      {"127.0.0.1", SmtpSecurity{}},
  };
  for (const auto& [where, security] : allowed) {
    PlainSmtpServer server(where);
    OpenMailer(server.url(), credentials, quick, security)->Send({"persona@ejemplo.cl", "Hola", "Hola"}, {});
    const auto sent = server.Transcript();
    EXPECT_NE(sent.find("AUTH"), std::string::npos) << where << sent;
    // The message itself carries the mail-form date and an id in the sender's domain.
    EXPECT_TRUE(std::regex_search(sent, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z]{2} "
                                                   "\\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000\r\n")))
        << sent;
    EXPECT_TRUE(std::regex_search(sent, std::regex("\r\nMessage-ID: <[0-9a-f-]{36}@centro\\.ejemplo\\.cl>\r\n")))
        << sent;
  }
  std::filesystem::remove(credentials);
}

}  // namespace
}  // namespace tendalia::mail

namespace tendalia::mail {
namespace {

// A message with files reads back, part by part, as it was given: the text, then each file's exact
// bytes (every byte value, lines longer than base64's) under its name and type.
TEST(Mail, AttachmentsTravelAsMultipartParts) {
  std::string binary;
  for (int i = 0; i < 600; ++i) binary.push_back(static_cast<char>(i % 256));
  const Message message{"persona@ejemplo.cl",
                        "Tu comprobante",
                        "Hola Ñandú,\nadjunto tu boleta.",
                        {{"boleta-12.pdf", "application/pdf", binary}, {"boleta-12.xml", "application/xml", "<a/>"}}};
  const auto raw = RenderMessage("Tienda <t@ejemplo.cl>", message);
  const std::smatch type = [&] {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(raw, m, std::regex("Content-Type: multipart/mixed; boundary=\"([^\"]+)\"")));
    return m;
  }();
  const std::string boundary = "--" + type[1].str();
  std::vector<std::string> parts;
  for (size_t at = raw.find(boundary); at != std::string::npos;) {
    const size_t next = raw.find(boundary, at + boundary.size());
    if (next == std::string::npos) break;
    parts.push_back(raw.substr(at + boundary.size() + 2, next - at - boundary.size() - 2));
    at = next;
  }
  EXPECT_TRUE(raw.ends_with(boundary + "--\r\n"));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_NE(parts[0].find("text/plain; charset=UTF-8"), std::string::npos);
  EXPECT_NE(parts[0].find("\r\n\r\nHola Ñandú,\r\nadjunto tu boleta.\r\n"), std::string::npos);
  const std::vector<std::pair<std::string, std::string>> expected{{"boleta-12.pdf", binary}, {"boleta-12.xml", "<a/>"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& part = parts[i + 1];
    EXPECT_NE(part.find("filename=\"" + expected[i].first + "\""), std::string::npos) << part;
    std::string body = part.substr(part.find("\r\n\r\n") + 4), b64;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(line.size(), 76u);
      b64 += line;
    }
    for (auto& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(Base64UrlDecode(b64).value_or("(not base64)"), expected[i].second);
  }
  Message quoted = message;
  quoted.attachments[0].filename = "a\".pdf\r\nBcc: x@y.cl";
  EXPECT_THROW(RenderMessage("t@ejemplo.cl", quoted), std::exception);
}

}  // namespace
}  // namespace tendalia::mail
