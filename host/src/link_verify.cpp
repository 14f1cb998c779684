#include "link_verify.h"

#include <curl/curl.h>

#include <memory>

namespace tendalia::host {

std::optional<std::string> use_link(const std::string& backend_url, const LinkAddress& link) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::nullopt;
  const std::string url = verify_url(backend_url, link);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, 0L);
  // The redirect is the answer: its fragment holds the session, and it must not be followed.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
  if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // The header as sent: curl's own redirect address would lose the fragment.
  curl_header* location = nullptr;
  if (status != 303 || curl_easy_header(curl.get(), "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK ||
      !location || !location->value) {
    return std::nullopt;
  }
  return window_path_from_location(location->value);
}

}  // namespace tendalia::host
