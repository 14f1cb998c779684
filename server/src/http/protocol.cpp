/*
 * Wraps route handlers so that their failures leave as JSON in the shape the client's protocol
 * expects. Guard builds a route that calls Handle, which checks the key, identifies the caller,
 * runs the handler and catches what any of these steps throws. SendError then takes the status
 * from StatusOf and the body's fields from the protocol, and SendJson writes both. A handler can
 * therefore simply throw, as ParseJsonBody does, instead of writing an error answer itself.
 */
#include "http/protocol.h"

#include <iostream>

#include "core/json_input.h"
#include "http/client_address.h"
#include "store/database.h"

namespace tendalia::http {
namespace {

int StatusOf(ErrorKind kind, bool signed_in) {
  switch (kind) {
    case ErrorKind::kBadRequest:
    case ErrorKind::kRefusal:
      return 400;
    case ErrorKind::kUnauthenticated:
      return 401;
    case ErrorKind::kForbidden:
      // Without a signed-in caller a forbidden action answers 401, since signing in may be what is
      // missing.
      return signed_in ? 403 : 401;
    case ErrorKind::kNotFound:
      return 404;
    case ErrorKind::kDuplicate:
    case ErrorKind::kConflict:
      return 409;
    case ErrorKind::kNotAcceptable:
      return 406;
    case ErrorKind::kTooLarge:
      return 413;
    case ErrorKind::kUnprocessable:
      return 422;
    case ErrorKind::kTooMany:
      return 429;
  }
  return 400;
}

}  // namespace

void SendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  // Invalid UTF-8 becomes the replacement character instead of making dump throw. SendError runs
  // inside Handle's catch clauses, where a new exception would not be caught by the clauses beside
  // it.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& res, Protocol protocol, const Error& error, bool signed_in) {
  const int status = StatusOf(error.kind, signed_in);
  switch (protocol) {
    case Protocol::kAuth: {
      res.set_header("X-Supabase-Api-Version", "2024-01-01");
      // The client keeps its session on a 403 bad_jwt and drops it on a 403 session_not_found.
      const bool token_problem = error.code == "bad_jwt" || error.code == "session_not_found";
      // Body failures found by the shared parser speak the auth service's own word.
      const std::string code = error.code.starts_with("PGRST") ? "bad_json" : error.code;
      // The two token codes force 403 whatever the error's kind; a kUnauthenticated bad_jwt would
      // otherwise leave as 401.
      SendJson(res, token_problem ? 403 : status, {{"code", code}, {"error_code", code}, {"message", error.what()}});
      return;
    }
    case Protocol::kRest: {
      std::string code = error.code;
      // These two kinds override the code the error was thrown with: a refusal leaves as 400 with
      // P0001, a duplicate as 409 with 23505.
      if (error.kind == ErrorKind::kRefusal) code = "P0001";
      if (error.kind == ErrorKind::kDuplicate) code = "23505";
      SendJson(res, status, {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", error.what()}});
      return;
    }
    case Protocol::kStorage: {
      static const std::map<int, const char*> kNames = {
          {400, "Bad Request"}, {401, "Unauthorized"},      {403, "Forbidden"},     {404, "not_found"},
          {409, "Duplicate"},   {413, "Payload too large"}, {422, "Invalid Input"}, {429, "Too Many Requests"}};
      // 406 has no entry, so kNotAcceptable is named "Error" here.
      const auto name = kNames.count(status) ? kNames.at(status) : "Error";
      SendJson(res, status, {{"statusCode", std::to_string(status)}, {"error", name}, {"message", error.what()}});
      return;
    }
    case Protocol::kFunctions:
      SendJson(res, status, {{"error", error.what()}, {"code", error.code}});
      return;
  }
}

nlohmann::json ParseJsonBody(const httplib::Request& req) {
  // Exactly 1,048,576 bytes still pass; one more is refused before the text is scanned.
  if (req.body.size() > kMaxJsonBody) throw Error(ErrorKind::kTooLarge, "PGRST413", "El cuerpo es demasiado grande.");
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  // Depth is measured on the raw text before it is parsed, so deep nesting gets its own message
  // rather than the malformed one.
  if (!JsonDepthWithin(req.body)) {
    throw Error(ErrorKind::kBadRequest, "PGRST102",
                "El cuerpo JSON anida más de " + std::to_string(kMaxJsonDepth) + " niveles.");
  }
  auto body = ParseJsonInput(req.body);
  if (!body) throw Error(ErrorKind::kBadRequest, "PGRST102", "Cuerpo JSON mal formado.");
  return std::move(*body);
}

std::string BearerToken(const httplib::Request& req) {
  const auto header = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The length test comes first because std::equal reads as many header characters as the prefix
  // has. The scheme's case is ignored: "bearer abc" gives "abc", while "Bearer " with nothing
  // after it gives an empty string.
  if (header.size() > kPrefix.size() && std::equal(kPrefix.begin(), kPrefix.end(), header.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      })) {
    return header.substr(kPrefix.size());
  }
  return {};
}

void Handle(Services& services, Protocol protocol, const httplib::Request& req, httplib::Response& res,
            GuardOptions options, const std::function<void(Context&)>& body) {
  // Lives outside the try so that the catch clauses can still read the caller.
  Context context{services,
                  {},
                  req.get_header_value("User-Agent"),
                  req.get_header_value("Origin"),
                  ClientAddress(req, services.config)};
  try {
    if (options.needs_key) {
      // A header that is present wins even when empty; the query parameter is read only if the
      // header is absent.
      const auto key = req.has_header("apikey") ? req.get_header_value("apikey") : req.get_param_value("apikey");
      if (key.empty()) throw Error(ErrorKind::kUnauthenticated, "no_api_key", "No API key found in request");
      if (key != services.config.publishable_key) {
        throw Error(ErrorKind::kUnauthenticated, "invalid_api_key", "Invalid API key");
      }
    }
    if (options.authenticate) {
      try {
        // A missing or non-Bearer header arrives here as an empty token, and the service decides
        // what that means.
        context.caller = services.authenticate(services, BearerToken(req));
      } catch (const Error& e) {
        // REST clients get 401 with PGRST301 for whatever Error authentication throws; the message
        // is kept, the kind and code are not.
        if (protocol == Protocol::kRest) throw Error(ErrorKind::kUnauthenticated, "PGRST301", e.what());
        throw;
      }
    }
    body(context);
  } catch (const Error& e) {
    SendError(res, protocol, e, context.caller.signed_in());
  } catch (const store::UniqueViolation&) {
    // Database failures the handler lets through are mapped from here on: unique 409, constraint
    // 400, foreign key 409. The signed_in argument affects kForbidden alone, so its value changes
    // nothing in these calls.
    SendError(res, protocol, Error(ErrorKind::kDuplicate, "23505", "duplicate key value violates unique constraint"),
              true);
  } catch (const store::ConstraintViolation&) {
    SendError(res, protocol, Error(ErrorKind::kBadRequest, "23502", "Un valor no cumple las reglas de los datos."),
              context.caller.signed_in());
  } catch (const store::ForeignKeyViolation&) {
    SendError(res, protocol, Error(ErrorKind::kConflict, "23503", "the referenced row does not exist"), true);
  } catch (const nlohmann::json::exception&) {
    // Must stay ahead of the std::exception clause, since json exceptions derive from that type: a
    // body field of the wrong type would otherwise answer 500 instead of 400.
    SendError(res, protocol, Error(ErrorKind::kBadRequest, "22023", "Valor con un tipo inesperado."), true);
  } catch (const std::exception& e) {
    std::cerr << "tendalia-server: " << req.method << " " << req.path << " failed: " << e.what() << "\n";
    // This body is the same for all four protocols; the cause goes to the log alone.
    res.status = 500;
    res.set_content(R"({"code":"XX000","details":null,"hint":null,"message":"Error interno del servidor."})",
                    "application/json");
  }
}

httplib::Server::Handler Guard(Services& services, Protocol protocol, Handler handler, GuardOptions options) {
  // The services are held by reference and must outlive the route, while the closure owns the
  // handler and options. The inner lambda may refer to locals because Handle runs it before
  // returning.
  return [&services, protocol, handler = std::move(handler), options](const httplib::Request& req,
                                                                      httplib::Response& res) {
    Handle(services, protocol, req, res, options, [&](Context& context) { handler(req, res, context); });
  };
}

void AddCors(const httplib::Request& req, httplib::Response& res) {
  const auto origin = req.get_header_value("Origin");
  res.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  // The answer differs by Origin, so a shared cache must not hand one site's copy to another.
  if (!origin.empty()) res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers",
                 "authorization, apikey, x-client-info, content-type, accept, accept-profile, content-profile, "
                 "prefer, x-upsert, cache-control, x-metadata, x-supabase-api-version, x-retry-count, range");
  res.set_header("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version, Retry-After, Location");
  res.set_header("Access-Control-Max-Age", "86400");
}

}  // namespace tendalia::http
