#include "http/client_address.h"

#include <httplib.h>

#include "core/text.h"

namespace tendalia::http {

std::string ClientAddress(const httplib::Request& req, const Config& config) {
  if (config.trusted_proxy.empty() || req.remote_addr != config.trusted_proxy) return req.remote_addr;
  const auto forwarded = req.get_header_value("X-Forwarded-For");
  const auto comma = forwarded.rfind(',');
  const auto last = Trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
  // A proxy that sent no usable header leaves only its own address to count.
  if (last.empty() || last.size() > 64) return req.remote_addr;
  return last;
}

}  // namespace tendalia::http
