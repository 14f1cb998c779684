/*
 * Serves POST requests under /functions/v1/ by looking the name up in the registry and sending
 * what the function returns as JSON with status 200. The registry is captured by reference and
 * must outlive the server.
 */
#include "api/functions.h"

#include "core/error.h"
#include "http/protocol.h"

namespace tendalia::functions {

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry) {
  server.Post(R"(/functions/v1/([A-Za-z0-9_-]+))",
              http::Guard(services, http::Protocol::kFunctions, [&registry](const auto& req, auto& res, Context& ctx) {
                const std::string name = req.matches[1];
                const Function* function = registry.Find(name);
                if (!function) throw NotFound("NOT_FOUND", "No existe la función " + name + ".");
                http::SendJson(res, 200, (*function)(ctx, http::ParseJsonBody(req)));
              }));
}

}  // namespace tendalia::functions
