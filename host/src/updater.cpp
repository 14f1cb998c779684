/*
 * Runs the update commands: check reads the feed and stores an offer under a numeric handle, and
 * the other commands take that handle to download, verify and install its package. Slow work runs
 * on worker threads, which post their results back to the main thread, where offers_ and the
 * handles are read and changed. An offer's busy flag keeps two jobs from working on it at once. A
 * package must pass its signature check before it is stored for install or installed directly.
 */
#include "updater.h"

#include <chrono>
#include <random>

#include "http_client.h"
#include "install.h"

namespace tendalia::host {
namespace fs = std::filesystem;
namespace {

// An empty `data` is left out of the event altogether, so "Finished" is sent as just its name.
nlohmann::json event(const char* name, nlohmann::json data = nlohmann::json::object()) {
  nlohmann::json out{{"event", name}};
  if (!data.empty()) out["data"] = std::move(data);
  return out;
}

fs::path new_download_path() {
  std::random_device random;
  return fs::temp_directory_path() / ("tendalia-update-" + std::to_string(random()) + ".tar.gz");
}

// Progress reaches the page at most every tenth of a second; each event costs a trip into the page.
class ProgressBatcher {
 public:
  // Keeps a reference to `emit`, which must outlive this object.
  explicit ProgressBatcher(const std::function<void(nlohmann::json)>& emit) : emit_(emit) {}
  void add(std::uint64_t bytes) {
    pending_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    // Bytes that come sooner are added up, not dropped: 4000 at the first call, 3000 after 40 ms
    // and 5000 after 110 ms go out as 4000 and then 8000. What is left at the end needs a call to
    // flush().
    if (now - last_ >= std::chrono::milliseconds(100)) {
      flush();
      last_ = now;
    }
  }
  void flush() {
    if (pending_ == 0) return;
    emit_(event("Progress", {{"chunkLength", pending_}}));
    pending_ = 0;
  }

 private:
  const std::function<void(nlohmann::json)>& emit_;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

UpdateHandleArgs parse_update_handle_args(const nlohmann::json& args) { return {require_handle(args, "rid")}; }

// Leaves one of three states for check() to tell apart: a readable key in key_, no key and no
// error when the build has none, or a message in key_error_. The bad key does not throw here, so
// the program still starts. install_kind_ reads config_, which is declared before it and so
// already filled.
UpdateService::UpdateService(UpdateConfig config, std::function<void(std::function<void()>)> post)
    : config_(std::move(config)),
      install_kind_(install_kind(config_.tree_root, config_.app_id, config_.can_write)),
      post_(std::move(post)) {
  if (!config_.public_key.empty()) {
    try {
      key_ = parse_minisign_public_key(config_.public_key);
    } catch (const SignatureError& error) {
      key_error_ = std::string("the update signing key of this build is unreadable: ") + error.what();
    }
  }
}

// The workers use this object's members, so they are joined before anything goes. cancelled_ is
// set first because the HTTP calls are given it, and joining would otherwise wait for a whole
// download. Packages downloaded but not installed are deleted last.
UpdateService::~UpdateService() {
  cancelled_ = true;
  for (auto& worker : workers_) worker.join();
  std::error_code ignored;
  for (const auto& [rid, offer] : offers_) {
    if (offer.verified_package) fs::remove(*offer.verified_package, ignored);
  }
}

// A finished thread stays in workers_ until the destructor joins it.
void UpdateService::start_worker(std::function<void()> work) { workers_.emplace_back(std::move(work)); }

void UpdateService::check(Call call) {
  // A build without a signing key could not check any package, so it offers none.
  if (!key_error_.empty()) {
    call.respond(Reply::failure(key_error_));
    return;
  }
  if (!key_) {
    call.respond(Reply::success(nullptr));
    return;
  }
  // The worker leaves offers_ alone: it carries its result in `offer` and `error` to the posted
  // task, which makes the handle on the main thread.
  start_worker([this, call = std::move(call)]() mutable {
    std::optional<UpdateOffer> offer;
    std::string error;
    try {
      const HttpResponse response = http_get(config_.feed_url, cancelled_);
      // Neither an offer nor an error is set, so the caller gets null, the same answer as for a
      // feed with nothing newer.
      if (response.status == 204) {
        // Nothing published for us.
      } else if (response.status < 200 || response.status >= 300) {
        error = "the update feed answered status " + std::to_string(response.status);
      } else {
        const Feed feed = parse_feed(response.body);
        offer = offer_from_feed(feed, *parse_version(config_.current_version), config_.current_version, config_.target);
      }
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    post_([this, call = std::move(call), offer = std::move(offer), error = std::move(error)]() mutable {
      if (!error.empty()) return call.respond(Reply::failure(error));
      if (!offer) return call.respond(Reply::success(nullptr));
      // Handles start at 1 and go up by one with each offer found. Earlier offers are kept, so a
      // second check does not invalidate a handle already given out.
      const std::uint64_t rid = next_rid_++;
      nlohmann::json answer = offer_to_json(*offer, rid);
      // The interface still tells of the new version, and how to get it when it is not ours to install.
      answer["installable"] = !why_not_installable().has_value();
      // The answer was built above, before the offer is moved from.
      offers_.emplace(rid, Offer{std::move(*offer), std::nullopt, false});
      call.respond(Reply::success(answer));
    });
  });
}

// Runs on a worker thread. Returns the path of a package that passed its signature check, which
// the caller then owns and must delete; on failure the file is removed here and the exception goes
// on.
fs::path UpdateService::download_verified(const FeedEntry& entry, const std::function<void(nlohmann::json)>& emit) {
  const fs::path package = new_download_path();
  try {
    // Read the signature before spending a download on a package that could never be accepted.
    const MinisignSignature signature = parse_minisign_signature(entry.signature);
    ProgressBatcher progress(emit);
    http_download(
        entry.url, package,
        {[&emit](std::optional<std::uint64_t> length) {
           // When the server gives no length, the event goes out without `data`.
           emit(event("Started", length ? nlohmann::json{{"contentLength", *length}} : nlohmann::json::object()));
         },
         [&progress](std::uint64_t bytes) { progress.add(bytes); }},
        cancelled_);
    // Sends the bytes still held back, so the chunk lengths add up to the whole download before
    // "Finished" is told.
    progress.flush();
    // This tells the end of the transfer, not success: the signature is checked afterwards and can
    // still turn the answer into a failure.
    emit(event("Finished"));
    // key_ is set here because check() creates no offer without it, and a download needs an offer.
    verify_minisign_file(*key_, signature, package);
    return package;
  } catch (...) {
    // The form with an error code does not throw for a failed removal, such as when no file was
    // made yet, so the first exception is the one reported.
    std::error_code ignored;
    fs::remove(package, ignored);
    throw;
  }
}

std::optional<std::string> UpdateService::why_not_installable() const {
  switch (install_kind_) {
    case InstallKind::kPerUser:
      return std::nullopt;
    case InstallKind::kForAllUsers:
      return "this installation is shared by all users: the system's package manager updates it";
    case InstallKind::kNotInstalled:
      return "this copy of the program was not installed from a package, so it cannot update itself";
  }
  // Reached if install_kind_ holds none of the values above; the update is then refused.
  return "unknown installation";
}

void UpdateService::install_package(const fs::path& package) {
  install_update(package, config_.tree_root, config_.app_id, config_.executable_name);
}

void UpdateService::fetch_and_verify(Offer& offer, std::uint64_t rid, Call call, bool then_install) {
  // Nothing is downloaded for a tree that could never take it.
  if (const auto refusal = why_not_installable()) return call.respond(Reply::failure(*refusal));
  // Set on the main thread before the worker starts, so a second command for this handle is
  // refused at once.
  offer.busy = true;
  // The entry is copied for the worker, which must not read offers_ from its own thread. `offer`
  // itself is not captured.
  start_worker([this, rid, entry = offer.offer.entry, call = std::move(call), then_install]() mutable {
    // Events are handed to the main thread in order; the answer follows the last of them.
    const std::function<void(nlohmann::json)> emit = [this, events = call.events](nlohmann::json payload) {
      if (events) post_([events, payload = std::move(payload)]() { events(payload); });
    };
    std::optional<fs::path> package;
    std::string error;
    try {
      package = download_verified(entry, emit);
      // After a successful install the file is deleted and `package` emptied, so nothing is
      // stored. If the install throws, `package` is still set: the task below stores it with the
      // failure, and install() can try again without a download.
      if (then_install) {
        install_package(*package);
        std::error_code ignored;
        fs::remove(*package, ignored);
        package.reset();
      }
    } catch (const SignatureError& failure) {
      // Caught ahead of the general handler so that the person can tell a rejected package from a
      // network or install failure.
      error = std::string("the update package failed its signature check: ") + failure.what();
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    post_([this, rid, call = std::move(call), package = std::move(package), error = std::move(error)]() {
      // Looked up again by handle on the main thread. Offers are not erased while the service
      // lives, so at() finds it.
      auto& stored = offers_.at(rid);
      stored.busy = false;
      // A failed download leaves `package` empty and does not wipe a package stored by an earlier
      // one.
      if (package) stored.verified_package = package;
      call.respond(error.empty() ? Reply::success() : Reply::failure(error));
    });
  });
}

void UpdateService::download(std::uint64_t rid, Call call) {
  const auto it = offers_.find(rid);
  if (it == offers_.end()) return call.respond(Reply::failure("unknown update handle"));
  if (it->second.busy) return call.respond(Reply::failure("this update is already being downloaded"));
  fetch_and_verify(it->second, rid, std::move(call), false);
}

void UpdateService::download_and_install(std::uint64_t rid, Call call) {
  const auto it = offers_.find(rid);
  if (it == offers_.end()) return call.respond(Reply::failure("unknown update handle"));
  if (it->second.busy) return call.respond(Reply::failure("this update is already being downloaded"));
  fetch_and_verify(it->second, rid, std::move(call), true);
}

// Installs what an earlier download() left. The refusals come before the offer is changed, so a
// refused call leaves the stored package in place.
void UpdateService::install(std::uint64_t rid, Call call) {
  const auto it = offers_.find(rid);
  if (it == offers_.end()) return call.respond(Reply::failure("unknown update handle"));
  if (it->second.busy) return call.respond(Reply::failure("this update is being downloaded"));
  if (!it->second.verified_package) return call.respond(Reply::failure("this update has not been downloaded"));
  if (const auto refusal = why_not_installable()) return call.respond(Reply::failure(*refusal));
  it->second.busy = true;
  const fs::path package = *it->second.verified_package;
  // The file now belongs to the worker, which deletes it whether or not the install succeeds.
  // After a failure here the update must be downloaded again.
  it->second.verified_package.reset();
  start_worker([this, rid, package, call = std::move(call)]() mutable {
    std::string error;
    try {
      install_package(package);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    std::error_code ignored;
    fs::remove(package, ignored);
    // busy is cleared before the answer is sent, so a caller that reacts to it with another
    // command is not refused as busy.
    post_([this, rid, call = std::move(call), error = std::move(error)]() {
      offers_.at(rid).busy = false;
      call.respond(error.empty() ? Reply::success() : Reply::failure(error));
    });
  });
}

// The handlers hold `service` by reference, so it must live for as long as the bridge can call
// them. Handles are parsed before a handler runs; whether the number belongs to an offer is
// decided in the service.
void add_update_commands(Bridge& bridge, UpdateService& service) {
  bridge.add<NoArgs>("plugin:updater|check", parse_no_args,
                     [&service](NoArgs, Call call) { service.check(std::move(call)); });
  bridge.add<UpdateHandleArgs>(
      "plugin:updater|download", parse_update_handle_args,
      [&service](UpdateHandleArgs args, Call call) { service.download(args.rid, std::move(call)); });
  bridge.add<UpdateHandleArgs>(
      "plugin:updater|install", parse_update_handle_args,
      [&service](UpdateHandleArgs args, Call call) { service.install(args.rid, std::move(call)); });
  bridge.add<UpdateHandleArgs>(
      "plugin:updater|download_and_install", parse_update_handle_args,
      [&service](UpdateHandleArgs args, Call call) { service.download_and_install(args.rid, std::move(call)); });
}

}  // namespace tendalia::host
