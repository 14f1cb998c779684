#include "mail/mailer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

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

}  // namespace
}  // namespace tendalia::mail
