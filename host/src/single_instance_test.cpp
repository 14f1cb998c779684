/*
 * Exercises the one-window-per-user hand-over with real sockets and real folders. The fixture
 * gives a test its own temporary folder, in which several SingleInstance objects in one process
 * play the part of separate starts. Control runs from a first instance that listens, through later
 * ones whose constructor does the hand-over, to the outcome they report. The last test checks
 * instance_socket_path alone, by changing the environment it reads.
 */
#include "single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace tendalia::host {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal. The short path also helps the socket's path fit in sun_path, which holds 108 bytes
    // on Linux.
    char pattern[] = "/tmp/tendalia-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirAddressToTheFirstAndEnd) {
  const auto path = dir_ / "app.instance";
  SingleInstance first(path);
  ASSERT_EQ(first.outcome(), SingleInstance::Outcome::kFirst);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> received;
  // The callback runs on the instance's own thread, so `received` is touched under the mutex here
  // and in the check below.
  first.listen([&](std::string message) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(message));
    arrived.notify_all();
  });

  // The hand-over returns once the first instance has the message, so it is there already.
  EXPECT_EQ(SingleInstance(path, "tendalia:verify?token=a&type=recovery").outcome(),
            SingleInstance::Outcome::kHandedOver);
  EXPECT_EQ(SingleInstance(path).outcome(), SingleInstance::Outcome::kHandedOver);
  std::unique_lock lock(mutex);
  // The predicate is tested before sleeping, so messages that came earlier are not missed. After
  // five seconds the wait gives up and the comparison below shows what did arrive.
  arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() == 2; });
  EXPECT_EQ(received, (std::vector<std::string>{"tendalia:verify?token=a&type=recovery", ""}));
}

TEST_F(SingleInstanceTest, ALeftoverSocketIsTakenOverAndTheSocketGoesAtTheEnd) {
  const auto path = dir_ / "app.instance";
  {
    // A socket file nobody listens on, as a crashed window leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the socket file and closing the descriptor does not remove it, so the file
    // stays behind with no listener.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  {
    // The inner block ends the instance's life before the check below, which looks at what its
    // destructor leaves.
    SingleInstance instance(path);
    EXPECT_EQ(instance.outcome(), SingleInstance::Outcome::kFirst);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SingleInstanceTest, AMessageThatIsNotOneLineIsNotSent) {
  const auto path = dir_ / "app.instance";
  SingleInstance first(path);
  // `first` holds the socket at this moment, so kAlone comes from the line break in the message
  // and not from a missing instance.
  EXPECT_EQ(SingleInstance(path, "a\nb").outcome(), SingleInstance::Outcome::kAlone);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer getenv returned. An unset
    // variable leaves old_ empty, which the destructor tells apart from one set to an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a pointer, not a copy: the name must outlive this object, as the literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(SingleInstanceTest, SocketPlaceIsPrivateToTheUserAndItsProfile) {
  const auto runtime = dir_ / "runtime";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  const ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
  const ScopedEnv data_env("XDG_DATA_HOME", (dir_ / "data").string());
  const auto path = instance_socket_path("cl.example.App");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->parent_path(), runtime);
  {
    // Another data folder is another profile, with a socket of its own.
    const ScopedEnv other("XDG_DATA_HOME", (dir_ / "other-data").string());
    EXPECT_NE(instance_socket_path("cl.example.App"), path);
  }
  // The inner ScopedEnv has put the first data folder back, so the same surroundings must give the
  // same path again; two starts could not meet otherwise.
  EXPECT_EQ(instance_socket_path("cl.example.App"), path);

  // A runtime folder others can enter is not used; the fallback is a 0700 folder of this user's.
  ::chmod(runtime.c_str(), 0755);
  const auto fallback = instance_socket_path("cl.example.App");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_NE(fallback->parent_path(), runtime);
  struct stat st {};
  ASSERT_EQ(::stat(fallback->parent_path().c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

}  // namespace
}  // namespace tendalia::host
