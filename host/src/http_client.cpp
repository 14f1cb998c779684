/*
 * Fetches addresses with libcurl, either into memory or into a file with progress reports. Both
 * public functions block until the transfer ends, start from the shared settings of new_request
 * and report transport failures as HttpError. Another thread can stop a transfer by setting the
 * `cancelled` flag, which must stay alive throughout the call. They differ on status: http_get
 * returns whatever status arrived, while http_download accepts only 200 to 299.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace tendalia::host {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// libcurl calls this regularly during a transfer, also while no data arrives, and a result other
// than zero makes it stop with CURLE_ABORTED_BY_CALLBACK.
int abort_when_cancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// No request of ours should wait forever on a silent server, and a feed may only send us to
// http(s) addresses.
Curl new_request(const std::string& url, const std::atomic<bool>& cancelled) {
  Curl curl(curl_easy_init());
  if (!curl) throw HttpError("cannot start an HTTP request");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // Gives up after 60 seconds below one byte per second. There is no limit on the total time, so a
  // large download that is slow but moving can finish.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps libcurl from using signals for its timeouts, which would be a hazard in a program with
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // Progress calls are off by default; without this line the cancel flag would never be looked at.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abort_when_cancelled);
  // The cast only satisfies the option's untyped pointer; the callback just reads the flag.
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));
  return curl;
}

// The detail buffer stays empty when libcurl has nothing specific to say, so the general text for
// the code is the fallback.
std::string transfer_error(CURLcode code, const char* detail) {
  if (code == CURLE_ABORTED_BY_CALLBACK) return "the transfer was cancelled";
  return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

// libcurl takes any result other than the number of bytes offered as a failed write and ends the
// transfer.
size_t append_to_string(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// State for one download, borrowing the handle, file and callbacks from http_download.
struct DownloadState {
  CURL* curl;
  std::FILE* file;
  const DownloadProgress* progress;
  bool started = false;
  long status = 0;

  // Reports the size once, however many chunks follow. libcurl gives -1 for an unknown length,
  // which is passed on as an empty optional.
  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (progress->started) {
      progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
  }
};

size_t write_to_file(char* data, size_t size, size_t count, void* target) {
  auto* state = static_cast<DownloadState*>(target);
  curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &state->status);
  // Returning 0 stops the transfer, so the body of an error page never reaches the file and no
  // progress is reported for it.
  if (state->status < 200 || state->status >= 300) return 0;
  state->start();
  const size_t bytes = size * count;
  if (std::fwrite(data, 1, bytes, state->file) != bytes) return 0;
  // Reports the size of this chunk, not the running total.
  if (state->progress->received) state->progress->received(bytes);
  return bytes;
}

}  // namespace

HttpResponse http_get(const std::string& url, const std::atomic<bool>& cancelled) {
  const Curl curl = new_request(url, cancelled);
  HttpResponse response;
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) {
    throw HttpError(transfer_error(code, detail));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

void http_download(const std::string& url, const std::filesystem::path& target, const DownloadProgress& progress,
                   const std::atomic<bool>& cancelled) {
  // Opening truncates an existing target. The file is not removed when a later step throws, so a
  // partial download can remain.
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wb"));
  if (!file) throw HttpError("cannot create the download file");
  const Curl curl = new_request(url, cancelled);
  DownloadState state{curl.get(), file.get(), &progress};
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_to_file);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
  const CURLcode code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &state.status);
  // Checked before the curl code because a refused status also shows up there as a write failure,
  // which would hide the real cause. Status 0 means no response arrived, and the curl code then
  // explains why.
  if (state.status != 0 && (state.status < 200 || state.status >= 300)) {
    throw HttpError("the package address answered status " + std::to_string(state.status));
  }
  if (code != CURLE_OK) throw HttpError(transfer_error(code, detail));
  state.start();  // an empty body never reached the write callback
  // The last bytes may still sit in the stdio buffer, so a full disk can first show here; the
  // closer has no way to report it.
  if (std::fflush(file.get()) != 0) throw HttpError("cannot write the download file");
}

}  // namespace tendalia::host
