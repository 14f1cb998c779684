#include "mail/outbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app.h"
#include "auth/accounts.h"
#include "core/ids.h"
#include "mail/store.h"
#include "store/test_databases.h"

namespace tendalia::mail {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds; false after a generous while, so a fault fails rather than hangs.
template <class Done>
bool Eventually(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// A mail server that accepts connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
        ++accepted_;
        changed_.notify_all();
      }
    });
  }
  ~SilentServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    HangUp();
  }
  int port() const { return port_; }
  int accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  bool WaitForConnections(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return accepted_ >= count; });
  }
  // Closes every accepted connection: the waiting sender sees the server go away.
  void HangUp() {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::close(fd);
    open_.clear();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> open_;
  int accepted_ = 0;
  std::thread thread_;
};

// The SMTP transport gives up on a silent server: by its time limit, or at once on shutdown.
TEST(MailSmtp, ASilentServerEndsInAnErrorNotAHang) {
  SilentServer silent;
  const std::string url = "smtp://127.0.0.1:" + std::to_string(silent.port());
  auto limited = OpenMailer(url, "", {.connect = 1s, .total = 1s, .stalled = 1s});
  try {
    limited->Send({"ana@tienda.cl", "Hola", "Hola"}, {});
    FAIL() << "a silent server accepted the message";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Timeout"), std::string::npos) << e.what();
  }

  auto patient = OpenMailer(url, "", {.connect = 600s, .total = 600s, .stalled = 600s});
  std::stop_source stop;
  std::string error;
  std::thread sending([&] {
    try {
      patient->Send({"ana@tienda.cl", "Hola", "Hola"}, stop.get_token());
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  ASSERT_TRUE(silent.WaitForConnections(2));
  stop.request_stop();
  sending.join();
  EXPECT_NE(error.find("aborted"), std::string::npos) << error;
}

class OutboxTest : public store::testdb::MigratedDatabaseTest {
 protected:
  void SetUp() override {
    MigratedDatabaseTest::SetUp();
    if (IsSkipped()) return;
    folder_ = std::filesystem::temp_directory_path() / ("tendalia-outbox-" + NewUuid());
    mailer_ = OpenMailer("outbox:" + folder_.string(), "");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::vector<OutboxEntry> Entries() {
    return db_->Read([](store::Tx& tx) { return ListMessages(tx, false); });
  }
  std::vector<std::string> Delivered() {
    std::vector<std::string> texts;
    for (const auto& file : std::filesystem::directory_iterator(folder_)) {
      if (file.path().extension() != ".eml") continue;
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      texts.push_back(text.str());
    }
    return texts;
  }

  const std::string secret_ = std::string(64, 's');
  std::filesystem::path folder_;
  std::unique_ptr<Mailer> mailer_;
};

// A message exists exactly when its write committed; until delivery its body is sealed, and once
// delivered it is marked sent and its body gone.
TEST_P(OutboxTest, MailFollowsTheWriteThatCausedIt) {
  Outbox outbox(*db_, *mailer_, secret_, {.look_every = 1h});
  EXPECT_THROW(db_->Write([&](store::Tx& tx) {
    outbox.Queue(tx, {"nadie@tienda.cl", "Nunca", "enlace-que-no-debe-salir"});
    throw std::runtime_error("the write is refused after queueing");
  }),
               std::runtime_error);
  EXPECT_TRUE(Entries().empty());

  db_->Write([&](store::Tx& tx) { outbox.Queue(tx, {"ana@tienda.cl", "Tu enlace", "enlace-secreto-123"}); });
  const auto stored = db_->Read([](store::Tx& tx) { return tx.query("SELECT body FROM mail_outbox").rows; });
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text(0).find("enlace-secreto-123"), std::string::npos) << "kept in the clear";
  ASSERT_EQ(Entries().at(0).status, "pending") << "nothing delivers before the wake or the next look";

  outbox.Wake();
  ASSERT_TRUE(Eventually([&] { return Entries().at(0).status == "sent"; }));
  const auto delivered = Delivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_NE(delivered[0].find("enlace-secreto-123"), std::string::npos);
  EXPECT_EQ(db_->Read([](store::Tx& tx) { return tx.query("SELECT body FROM mail_outbox").rows.at(0).text(0); }), "");
}

// Two servers on one database: every message goes out once, whoever claims it.
TEST_P(OutboxTest, ServersSharingTheDatabaseSendEachMessageOnce) {
  constexpr int kMessages = 24;
  auto other_db = store::Database::Open(scratch_->url());
  Outbox first(*db_, *mailer_, secret_, {.look_every = 1h});
  Outbox second(*other_db, *mailer_, secret_, {.look_every = 1h});
  db_->Write([&](store::Tx& tx) {
    for (int i = 0; i < kMessages; ++i)
      first.Queue(tx, {"persona" + std::to_string(i) + "@tienda.cl", "Hola", "mensaje " + std::to_string(i)});
  });
  first.Wake();
  second.Wake();
  ASSERT_TRUE(Eventually([&] {
    const auto entries = Entries();
    return std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.status == "sent"; });
  }));
  std::multiset<std::string> recipients;
  for (const auto& text : Delivered())
    recipients.insert(text.substr(text.find("To: ") + 4, text.find('\r', text.find("To: ")) - text.find("To: ") - 4));
  EXPECT_EQ(recipients.size(), static_cast<size_t>(kMessages));
  for (const auto& to : recipients) EXPECT_EQ(recipients.count(to), 1u) << to;
  for (const auto& e : Entries()) EXPECT_EQ(e.attempts, 1) << e.recipient;
}

INSTANTIATE_TEST_SUITE_P(Engines, OutboxTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A mail server that accepts and never answers holds up only the mail: recovery requests answer
// while the sender waits on it, and the failed delivery stays pending with its error shown.
TEST(MailAfterCommit, ASilentMailServerDelaysNoRequest) {
  SilentServer silent;
  const auto dir = std::filesystem::temp_directory_path() / ("tendalia-silent-" + NewUuid());
  Config config;
  config.db_url = "sqlite:" + (dir / "t.db").string();
  config.data_dir = dir.string();
  const int port = FreePort();
  config.listen = "127.0.0.1:" + std::to_string(port);
  config.public_url = "http://" + config.listen;
  config.mail = "smtp://127.0.0.1:" + std::to_string(silent.port());
  config.publishable_key = "sb_publishable_test";
  {
    App app(config);
    app.db().Write([](store::Tx& tx) {
      for (const char* email : {"ana@tienda.cl", "berta@tienda.cl"})
        auth::CreateAccount(tx, email, "Persona", std::string("clave-segura-1"), true);
    });
    std::thread serving([&] { app.Listen(); });
    httplib::Client client("127.0.0.1", port);
    const auto recover = [&](const std::string& email) {
      for (int attempt = 0; attempt < 200; ++attempt) {
        const auto res = client.Post("/auth/v1/recover", {{"apikey", config.publishable_key}},
                                     nlohmann::json{{"email", email}}.dump(), "application/json");
        if (res) return res->status;
        std::this_thread::sleep_for(25ms);  // not listening yet
      }
      return 0;
    };
    const auto entries = [&] { return app.db().Read([](store::Tx& tx) { return ListMessages(tx, false); }); };

    EXPECT_EQ(recover("ana@tienda.cl"), 200);
    ASSERT_TRUE(silent.WaitForConnections(1)) << "the sender never tried the mail server";
    EXPECT_EQ(recover("berta@tienda.cl"), 200);
    EXPECT_EQ(silent.accepted(), 1) << "the second request answered while the first delivery still waits";
    auto queued = entries();
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& e : queued) EXPECT_EQ(e.status, "pending") << e.recipient;

    silent.HangUp();
    ASSERT_TRUE(Eventually([&] { return entries().at(0).last_error.has_value(); }));
    const auto failed = entries().at(0);
    EXPECT_EQ(failed.recipient, "ana@tienda.cl");
    EXPECT_EQ(failed.status, "pending") << "tried again later";
    EXPECT_EQ(failed.attempts, 1);
    ASSERT_TRUE(failed.next_attempt_at);
    EXPECT_GT(*failed.next_attempt_at, failed.created_at);
    const auto listed = app.db().Read([](store::Tx& tx) { return ListMessages(tx, true); });
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.at(0).recipient, "ana@tienda.cl") << "--failed shows a message waiting after an error";

    app.Stop();
    serving.join();
  }  // the sender, blocked on the second message, stops with the App
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tendalia::mail
