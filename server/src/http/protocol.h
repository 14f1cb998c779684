#pragma once
// The transport's shared pieces: each protocol's error shape, body parsing, CORS, and the guard
// that every handler runs inside.

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/context.h"
#include "core/error.h"

namespace tendalia::http {

enum class Protocol { kAuth, kRest, kStorage, kFunctions };

inline constexpr size_t kMaxJsonBody = 1 << 20;

void SendJson(httplib::Response& res, int status, const nlohmann::json& body);
void SendError(httplib::Response& res, Protocol protocol, const Error& error, bool signed_in);

// Parses a JSON request body (an empty body is `{}`); malformed or oversized bodies are refused.
nlohmann::json ParseJsonBody(const httplib::Request& req);
std::string BearerToken(const httplib::Request& req);

using Handler = std::function<void(const httplib::Request&, httplib::Response&, Context&)>;

struct GuardOptions {
  bool needs_key = true;  // the publishable key must come as `apikey`
  bool authenticate = true;
};

// Runs `body` for a request: checks the publishable key, identifies the caller, and turns every
// failure into the protocol's error answer (unexpected ones into a detail-free 500).
void Handle(Services& services, Protocol protocol, const httplib::Request& req, httplib::Response& res,
            GuardOptions options, const std::function<void(Context&)>& body);
// The same as a route handler.
httplib::Server::Handler Guard(Services& services, Protocol protocol, Handler handler, GuardOptions options = {});

void AddCors(const httplib::Request& req, httplib::Response& res);

}  // namespace tendalia::http
