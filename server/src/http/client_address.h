#pragma once
// The address a request came from, for limits that count per sender. Behind a reverse proxy every
// request arrives from the proxy, so its forwarded header is believed only when the request came
// from the proxy the settings name; from anyone else that header is a claim the sender made up.

#include <string>

#include "core/config.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace tendalia::http {

// The peer's address; when the peer is `config.trusted_proxy`, the last address of its
// X-Forwarded-For (the one the proxy itself appended), else the peer.
std::string ClientAddress(const httplib::Request& req, const Config& config);

}  // namespace tendalia::http
