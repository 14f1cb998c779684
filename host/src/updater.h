// The update service behind the plugin:updater commands: asks the feed, downloads the package off
// the main thread with progress events, checks its signature and installs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge.h"
#include "install.h"
#include "minisign.h"
#include "os.h"
#include "update_feed.h"

namespace tendalia::host {

struct UpdateConfig {
  std::string feed_url;
  std::string public_key;  // Base64 of a minisign public-key file; empty: no updates
  std::string current_version;
  UpdateTarget target;
  std::filesystem::path tree_root;  // folder of the running executable
  std::string app_id;
  std::string executable_name;
  // Whether the user may change a folder: decides whether this installation can update itself.
  std::function<bool(const std::filesystem::path&)> can_write = os::can_write;
};

struct UpdateHandleArgs {
  std::uint64_t rid = 0;
};
UpdateHandleArgs parse_update_handle_args(const nlohmann::json& args);

class UpdateService {
 public:
  // `post` runs a task on the main thread; every answer and event goes through it.
  UpdateService(UpdateConfig config, std::function<void(std::function<void()>)> post);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // All on the main thread.
  void check(Call call);
  void download(std::uint64_t rid, Call call);
  void install(std::uint64_t rid, Call call);
  void download_and_install(std::uint64_t rid, Call call);

 private:
  struct Offer {
    UpdateOffer offer;
    std::optional<std::filesystem::path> verified_package;
    bool busy = false;
  };

  void start_worker(std::function<void()> work);
  void fetch_and_verify(Offer& offer, std::uint64_t rid, Call call, bool then_install);
  std::filesystem::path download_verified(const FeedEntry& entry, const std::function<void(nlohmann::json)>& emit);
  void install_package(const std::filesystem::path& package);
  // Why this installation does not install updates itself; null when it does.
  std::optional<std::string> why_not_installable() const;

  UpdateConfig config_;
  std::optional<MinisignPublicKey> key_;
  std::string key_error_;
  InstallKind install_kind_;
  std::function<void(std::function<void()>)> post_;
  std::map<std::uint64_t, Offer> offers_;  // main thread only
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> cancelled_{false};
  std::vector<std::thread> workers_;
};

void add_update_commands(Bridge& bridge, UpdateService& service);

}  // namespace tendalia::host
