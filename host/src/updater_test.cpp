/*
 * Tests the update service against a real HTTP feed on a loopback port. FeedServer answers from
 * its own thread with the status and body a test sets, while MainThread queues the tasks the
 * service posts and runs them on the test's own thread. Fixture ties the two to a service, and its
 * check() starts a check and works through the queue until the reply callback has run. A typical
 * test sets the feed's answer, calls check() and then looks at the Reply. The feed's answer and
 * request count are shared between two threads and guarded by its mutex.
 */
#include "updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "test_support.h"

namespace tendalia::host {
namespace {

using nlohmann::json;

// A minisign public key in the form of the build setting, made with libsodium.
std::string public_key_setting() {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  // The key line is 42 raw bytes: the two letters Ed, eight bytes of key id, then the 32-byte
  // public key.
  std::string line_bytes = "Ed12345678";
  line_bytes.append(reinterpret_cast<const char*>(public_key), sizeof public_key);
  const auto encode = [](const std::string& bytes) {
    // The macro's length counts the closing NUL that sodium_bin2base64 writes, so one byte is
    // dropped again below; 42 bytes encode to 56 characters in a 57-byte buffer.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
  };
  return encode("untrusted comment: test key\n" + encode(line_bytes) + "\n");
}

// A feed on a loopback port that answers whatever the test sets.
class FeedServer {
 public:
  FeedServer() {
    server_.Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ++requests_;
      response.status = status_;
      if (!body_.empty()) response.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping a server that has not entered its loop yet would leave the loop running forever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FeedServer() {
    // The loop must end before the join, and the join must come before the members go, because the
    // handler uses the mutex and the answer fields.
    server_.stop();
    thread_.join();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/updates/latest.json"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  // Until a test sets an answer the feed says 204, which the service reads as no update.
  int status_ = 204;
  std::string body_;
  int requests_ = 0;
};

// Stands in for the main thread: the service posts here and the test runs the tasks.
class MainThread {
 public:
  std::function<void(std::function<void()>)> poster() {
    // The returned function keeps a pointer to this object, so the MainThread must outlive
    // whatever holds the poster.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_all();
    };
  }
  // Runs posted tasks until `done` holds; fails after ten seconds.
  void run_until(const std::function<bool()>& done) {
    // One deadline covers the waiting for all tasks together, not ten seconds for each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
        FAIL() << "no answer within ten seconds";
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is released before the task runs, since a task may post another one and would
      // block on the same mutex.
      lock.unlock();
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// Member order matters: the service is declared last and so destroyed first, while the feed and
// the queue it uses still exist.
struct Fixture {
  FeedServer feed;
  MainThread main;
  std::unique_ptr<UpdateService> service;

  explicit Fixture(std::string key = public_key_setting()) {
    service = std::make_unique<UpdateService>(
        UpdateConfig{feed.url(), std::move(key), "0.2.5", {"linux", "x86_64", "tar"}, "/nonexistent", "app", "t"},
        main.poster());
  }
  Reply check() {
    std::optional<Reply> reply;
    service->check(Call{[&reply](Reply answer) { reply = std::move(answer); }, {}});
    main.run_until([&reply] { return reply.has_value(); });
    return reply.value_or(Reply::failure("no answer"));
  }
};

// `key` names the platform entry, so a test can publish a version for another system. No test here
// downloads the package, so its URL need not answer.
std::string feed_document(const std::string& version, const std::string& key = "linux-x86_64") {
  return json{{"version", version},
              {"notes", "Mejoras"},
              {"pub_date", "2026-03-01T12:00:00Z"},
              {"platforms", {{key, {{"url", "http://127.0.0.1:1/p.tar.gz"}, {"signature", "c2ln"}}}}}}
      .dump();
}

TEST(UpdateService, ABuildWithoutKeyOffersNothingAndAsksNobody) {
  Fixture fixture("");
  // A much newer version is on offer, so a null answer shows that the missing key, not the feed,
  // ended the check.
  fixture.feed.answer(200, feed_document("9.0.0"));
  const Reply reply = fixture.check();
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(fixture.feed.requests(), 0);

  // A setting that is filled in but is no usable key fails the check; the feed's 204 alone would
  // have given ok with no offer.
  Fixture broken("bm90IGEga2V5");
  EXPECT_FALSE(broken.check().ok);
}

TEST(UpdateService, CheckAnswersTheFeedsVerdict) {
  Fixture fixture;
  struct Case {
    int status;
    std::string body;
    bool ok;
    bool offered;
  };
  // The installed version is 0.2.5: an equal or lower one, or an entry for another platform, is ok
  // without an offer. Both key forms, with and without the package kind, are accepted, and a
  // status of 500 fails even with a valid document.
  const std::vector<Case> cases{
      {204, "", true, false},
      {200, feed_document("0.2.5"), true, false},
      {200, feed_document("0.2.4"), true, false},
      {200, feed_document("0.2.6", "windows-x86_64-nsis"), true, false},
      {200, feed_document("0.2.6"), true, true},
      {200, feed_document("0.2.6", "linux-x86_64-tar"), true, true},
      {404, "", false, false},
      {500, feed_document("0.2.6"), false, false},
      {200, "<html>maintenance</html>", false, false},
  };
  for (const auto& [status, body, ok, offered] : cases) {
    fixture.feed.answer(status, body);
    const Reply reply = fixture.check();
    EXPECT_EQ(reply.ok, ok) << status << " " << body << " " << reply.error;
    EXPECT_EQ(reply.ok && !reply.value.is_null(), offered) << status << " " << body;
    if (offered) {
      EXPECT_EQ(reply.value["version"], "0.2.6");
      EXPECT_EQ(reply.value["currentVersion"], "0.2.5");
      EXPECT_EQ(reply.value["body"], "Mejoras");
      EXPECT_EQ(reply.value["rawJson"], json::parse(body));
      EXPECT_TRUE(reply.value["rid"].is_number_unsigned());
    }
  }
  fixture.feed.answer(404, "");
  EXPECT_EQ(fixture.check().error, "the update feed answered status 404");
}

TEST(UpdateService, AFeedThatCannotBeReachedIsAnError) {
  Fixture fixture;
  // The service is replaced by one whose feed address is not the test's server; it posts to the
  // same queue, so check() still works.
  fixture.service = std::make_unique<UpdateService>(UpdateConfig{"http://127.0.0.1:1/updates/latest.json",
                                                                 public_key_setting(),
                                                                 "0.2.5",
                                                                 {"linux", "x86_64", "tar"},
                                                                 "/nonexistent",
                                                                 "app",
                                                                 "t"},
                                                    fixture.main.poster());
  EXPECT_FALSE(fixture.check().ok);
}

TEST(UpdateService, DownloadAndInstallNeedAnOfferedHandle) {
  Fixture fixture;
  std::optional<Reply> reply;
  fixture.service->download_and_install(42, Call{[&reply](Reply answer) { reply = std::move(answer); }, {}});
  // The reply is there as soon as the call returns; the queue is not run, so an unknown handle
  // must be refused on the spot.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error, "unknown update handle");
  reply.reset();
  fixture.service->install(42, Call{[&reply](Reply answer) { reply = std::move(answer); }, {}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
}

// A shared (read-only) installation still hears of the new version, marked as not installable here,
// and nothing is downloaded for it; a per-user tree of the same program is offered the update.
TEST(UpdateService, OnlyAPerUserInstallationInstallsItself) {
  testing::TempDir dir;
  testing::write_file(dir / "tendalia" / ".tendalia-tree", "app\n");
  const auto read_only = [](const std::filesystem::path&) { return false; };
  struct Case {
    std::function<bool(const std::filesystem::path&)> can_write;
    bool installable;
  };
  for (const auto& [can_write, installable] : {Case{os::can_write, true}, Case{read_only, false}}) {
    Fixture fixture;
    fixture.service = std::make_unique<UpdateService>(UpdateConfig{fixture.feed.url(),
                                                                   public_key_setting(),
                                                                   "0.2.5",
                                                                   {"linux", "x86_64", "tar"},
                                                                   dir / "tendalia",
                                                                   "app",
                                                                   "t",
                                                                   can_write},
                                                      fixture.main.poster());
    fixture.feed.answer(200, feed_document("0.2.6"));
    const Reply offer = fixture.check();
    ASSERT_TRUE(offer.ok) << offer.error;
    EXPECT_EQ(offer.value["version"], "0.2.6");
    EXPECT_EQ(offer.value["installable"], installable);
    // The installable run ends here, since going on would start a real download.
    if (installable) continue;
    std::optional<Reply> reply;
    // The offer carries a handle even here, and the refusal comes without running the queue.
    fixture.service->download_and_install(offer.value["rid"].get<std::uint64_t>(),
                                          Call{[&reply](Reply answer) { reply = std::move(answer); }, {}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, "this installation is shared by all users: the system's package manager updates it");
  }
}

}  // namespace
}  // namespace tendalia::host
