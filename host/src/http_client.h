// Plain HTTP(S) GETs for the update service. Called off the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tendalia::host {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Any status is returned; only transport failures throw.
HttpResponse http_get(const std::string& url, const std::atomic<bool>& cancelled);

struct DownloadProgress {
  // Once, when the answer's headers are in: the announced size, if any.
  std::function<void(std::optional<std::uint64_t>)> started;
  // For every piece written to the file.
  std::function<void(std::uint64_t)> received;
};

// Writes the body to `target` (created or replaced). Throws HttpError on transport failure, on a
// non-success status and when cancelled.
void http_download(const std::string& url, const std::filesystem::path& target, const DownloadProgress& progress,
                   const std::atomic<bool>& cancelled);

}  // namespace tendalia::host
