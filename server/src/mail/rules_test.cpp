#include "mail/rules.h"

#include <gtest/gtest.h>

namespace tendalia::mail {
namespace {

// Waits double from half a minute, stop growing at an hour, and end after the tenth failure.
TEST(MailRules, RetriesBackOffAndGiveUp) {
  using std::chrono::seconds;
  const std::pair<int64_t, std::optional<seconds>> cases[] = {
      {0, seconds(30)},   {1, seconds(30)},   {2, seconds(60)},   {3, seconds(120)},  {7, seconds(1920)},
      {8, seconds(3600)}, {9, seconds(3600)}, {10, std::nullopt}, {11, std::nullopt},
  };
  for (const auto& [attempts, expected] : cases) EXPECT_EQ(RetryDelay(attempts), expected) << attempts;
}

TEST(MailRules, DateHeaderInTheMailForm) {
  using namespace std::chrono;
  const std::pair<system_clock::time_point, std::string> cases[] = {
      {sys_days{year{2026} / December / 16} + hours(1) + minutes(51) + seconds(29), "Wed, 16 Dec 2026 01:51:29 +0000"},
      {sys_days{year{2024} / February / 29}, "Thu, 29 Feb 2024 00:00:00 +0000"},
      {sys_days{year{2027} / January / 3} + hours(23) + minutes(59) + seconds(59) + milliseconds(999),
       "Sun, 03 Jan 2027 23:59:59 +0000"},
  };
  for (const auto& [when, expected] : cases) EXPECT_EQ(MailDate(when), expected);
}

TEST(MailRules, MessageIdCarriesTheSendersDomain) {
  const std::pair<std::string, std::string> cases[] = {
      {"Tendalia <no-responder@tendalia.local>", "<u1@tendalia.local>"},
      {"ventas@mi-tienda.cl", "<u1@mi-tienda.cl>"},
      {"\"Tienda @ Centro\" <caja@centro.tienda.cl>", "<u1@centro.tienda.cl>"},
      {"sin-dominio", "<u1@tendalia.local>"},
      {"Caja <a@b.cl>\r\nBcc: x@y.cl", "<u1@b.cl>"},
      {"a@b.cl\r\nBcc: x", "<u1@tendalia.local>"},
      {"a@dominio con espacios", "<u1@tendalia.local>"},
      {"a@", "<u1@tendalia.local>"},
  };
  for (const auto& [sender, expected] : cases) EXPECT_EQ(MessageId("u1", sender), expected) << sender;
}

TEST(MailRules, LoopbackHosts) {
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST.", true},
      {"127.0.0.1", true},
      {"127.10.0.3", true},
      {"[::1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"mail.localhost", true},
      {"192.0.2.2", false},
      {"128.0.0.1", false},
      {"[::2]", false},
      {"localhost.ejemplo.cl", false},
      {"smtp.ejemplo.cl", false},
      {"", false},
      {"127.0.0.1.nip.io", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(IsLoopbackHost(host), expected) << host;
}

}  // namespace
}  // namespace tendalia::mail
