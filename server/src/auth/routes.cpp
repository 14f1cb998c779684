/*
 * Connects the HTTP endpoints under /auth/v1 to the account and workspace functions. Handlers run
 * inside Guard, take their input from a JSON body or from request parameters, and answer with
 * JSON, a redirect or an HTML page; refusals leave them as thrown Error values. The JSON endpoints
 * serve the client, while the verify and decline links are opened by a browser and need neither
 * key nor session. Those links come in pairs: GET looks the token up and shows a page, and POST
 * with the same token makes the change.
 */
#include "auth/routes.h"

#include "auth/accounts.h"
#include "auth/link_page.h"
#include "core/ids.h"
#include "http/protocol.h"
#include "workspace/workspace.h"

namespace tendalia::auth {
namespace {

using http::Guard;
using http::Protocol;

// An absent field and a null one both give empty text, so callers need only test empty(). Another
// type, such as the number 123, is refused and not converted.
std::string TextField(const nlohmann::json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw Error(ErrorKind::kBadRequest, "validation_failed", std::string(name) + " must be text");
  return it->get<std::string>();
}

// Both branches are spelled as json because the conditional operator needs one common type. An
// unset time is thus sent as an explicit null, not left out.
nlohmann::json OrNull(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

// Fields are copied one by one, so a field added to Account is not sent until it is listed here.
// The confirmation time goes out under two names from one source, while `phone`, `identities` and
// `is_anonymous` are constants.
nlohmann::json UserJson(const Account& a) {
  // In these nested lists, pairs that begin with a string become an object, while {"email"} alone
  // becomes an array of one element. Dropping a pair of braces can change the JSON's shape.
  return {{"id", a.id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", a.email},
          {"phone", ""},
          {"email_confirmed_at", OrNull(a.email_confirmed_at)},
          {"confirmed_at", OrNull(a.email_confirmed_at)},
          {"last_sign_in_at", OrNull(a.last_sign_in_at)},
          {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
          {"user_metadata", {{"full_name", a.full_name}}},
          {"identities", nlohmann::json::array()},
          {"created_at", a.created_at},
          {"updated_at", a.updated_at},
          {"is_anonymous", false}};
}

nlohmann::json SessionJson(const Session& s) {
  return {{"access_token", s.access_token}, {"token_type", "bearer"},           {"expires_in", s.expires_in},
          {"expires_at", s.expires_at},     {"refresh_token", s.refresh_token}, {"user", UserJson(s.user)}};
}

// Runs `body`, telling a throttled sender when to come back.
template <typename Body>
void TellingWhenToRetry(httplib::Response& res, Body&& body) {
  // Only Throttled is caught; other errors pass through untouched. The bare `throw;` passes on the
  // same exception, so its kind and code still reach whatever builds the error answer, which must
  // keep the header already set on `res`.
  try {
    body();
  } catch (const Throttled& e) {
    // The header takes whole seconds: a retry_after of 30 is sent as "30".
    res.set_header("Retry-After", std::to_string(e.retry_after));
    throw;
  }
}

// A request carrying only the publishable key has a caller who is nobody, so handlers that act on
// an account call this before anything else.
void RequireSignedIn(const Context& context) {
  if (!context.caller.signed_in()) {
    throw Error(ErrorKind::kUnauthenticated, "no_authorization", "Se necesita una sesión iniciada.");
  }
}

// A page of the one-time links: no script, its own style only, never cached or framed.
void SendPage(httplib::Response& res, int status, const std::function<std::string(const std::string&)>& page) {
  // A new nonce for each response goes into both the policy header and the page. That is why
  // `page` is a callback: its text cannot be built until the nonce exists.
  const auto nonce = RandomToken(16);
  res.status = status;
  // The page may hold a one-time token in its form, so no cache should keep a copy.
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Security-Policy", LinkPagePolicy(nonce));
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(page(nonce), "text/html; charset=utf-8");
}

}  // namespace

// The handlers that read ctx.caller are the ones registered without options; those with
// `.authenticate = false` use only the services and the client address. Keep to that split when
// adding a route.
void RegisterRoutes(httplib::Server& server, Services& services) {
  server.Post(
      "/auth/v1/token",
      Guard(services, Protocol::kAuth,
            [](const auto& req, auto& res, Context& ctx) {
              const auto body = http::ParseJsonBody(req);
              if (!body.is_object()) throw Error(ErrorKind::kBadRequest, "validation_failed", "Se esperaba un objeto.");
              // The grant comes from the request parameters while the credentials come from the
              // JSON body. An absent grant_type reads as empty text and ends in the unsupported
              // branch.
              const auto grant = req.get_param_value("grant_type");
              if (grant == "password") {
                const auto email = TextField(body, "email");
                const auto password = TextField(body, "password");
                // Stopping here keeps an incomplete form from reaching SignInWithPassword, where
                // failures are counted per address and client.
                if (email.empty() || password.empty()) {
                  throw Error(ErrorKind::kBadRequest, "validation_failed", "Ingresa tu correo y tu contraseña.");
                }
                // The lambda runs before this call returns, so capturing the local e-mail and
                // password by reference is sound.
                TellingWhenToRetry(res, [&] {
                  http::SendJson(res, 200,
                                 SessionJson(SignInWithPassword(ctx.services, email, password, ctx.client_address)));
                });
              } else if (grant == "refresh_token") {
                const auto token = TextField(body, "refresh_token");
                if (token.empty()) {
                  throw Error(ErrorKind::kBadRequest, "refresh_token_not_found", "Invalid Refresh Token: Missing");
                }
                http::SendJson(res, 200, SessionJson(RefreshSession(ctx.services, token)));
              } else {
                throw Error(ErrorKind::kBadRequest, "validation_failed", "unsupported grant_type");
              }
            },
            {.needs_key = true, .authenticate = false}));

  server.Get("/auth/v1/user", Guard(services, Protocol::kAuth, [](const auto&, auto& res, Context& ctx) {
               RequireSignedIn(ctx);
               http::SendJson(res, 200, UserJson(CurrentAccount(ctx.services, ctx.caller)));
             }));

  server.Put("/auth/v1/user", Guard(services, Protocol::kAuth, [](const auto& req, auto& res, Context& ctx) {
               RequireSignedIn(ctx);
               const auto body = http::ParseJsonBody(req);
               if (!body.is_object())
                 throw Error(ErrorKind::kBadRequest, "validation_failed", "Se esperaba un objeto.");
               // A null e-mail counts as absent, but another value is refused, even the present
               // address. The check comes before the password update, so a request with both
               // changes nothing. contains() must run first, because operator[] on a const object
               // requires the key to exist.
               if (body.contains("email") && !body["email"].is_null()) {
                 throw Error(ErrorKind::kUnprocessable, "email_change_not_allowed",
                             "El correo de una cuenta no se puede cambiar.");
               }
               const auto password = TextField(body, "password");
               // An empty password is treated like a missing one: nothing is changed and the
               // current account is answered. Other fields in the body are ignored.
               if (!password.empty()) {
                 http::SendJson(res, 200, UserJson(UpdatePassword(ctx.services, ctx.caller, password)));
                 return;
               }
               http::SendJson(res, 200, UserJson(CurrentAccount(ctx.services, ctx.caller)));
             }));

  server.Post("/auth/v1/logout", Guard(services, Protocol::kAuth, [](const auto& req, auto& res, Context& ctx) {
                RequireSignedIn(ctx);
                // The scope is passed on as received, empty when the parameter is absent; choosing
                // which sessions to close is left to SignOut.
                SignOut(ctx.services, ctx.caller, req.get_param_value("scope"));
                res.status = 204;
              }));

  server.Post("/auth/v1/recover", Guard(services, Protocol::kAuth,
                                        [](const auto& req, auto& res, Context& ctx) {
                                          const auto body = http::ParseJsonBody(req);
                                          if (!body.is_object())
                                            throw Error(ErrorKind::kBadRequest, "validation_failed",
                                                        "Se esperaba un objeto.");
                                          // RequestRecovery returns nothing, and the answer below
                                          // is the same empty object whether or not the address
                                          // has an account. Throttling still shows, as an error
                                          // with its waiting time.
                                          TellingWhenToRetry(res, [&] {
                                            RequestRecovery(ctx.services, TextField(body, "email"),
                                                            req.get_param_value("redirect_to"), ctx.client_address);
                                          });
                                          http::SendJson(res, 200, nlohmann::json::object());
                                        },
                                        {.needs_key = true, .authenticate = false}));

  // The e-mailed link, opened by a browser (or by a mail scanner before the person): a page whose
  // button continues, or straight back to the interface's error when the link is dead. No key, no
  // session, and nothing used up.
  server.Get("/auth/v1/verify",
             Guard(services, Protocol::kAuth,
                   [](const auto& req, auto& res, Context& ctx) {
                     // The values fill LinkPageView by position: token, type, redirect_to. All
                     // three are strings, so reordering the struct's fields would swap them
                     // without a compile error.
                     const LinkPageView view{req.get_param_value("token"), req.get_param_value("type"),
                                             req.get_param_value("redirect_to")};
                     res.set_header("Cache-Control", "no-store");
                     // A live link can still die between this look and the button press;
                     // FollowLink then reports the error in the address it returns.
                     if (const auto dead = DeadLinkRedirect(ctx.services, view.token, view.type, view.redirect_to)) {
                       res.status = 303;
                       res.set_header("Location", *dead);
                       return;
                     }
                     // SendPage calls the lambda before it returns, so `view` is still alive when
                     // the page is built from it.
                     SendPage(res, 200, [&](const std::string& nonce) { return LinkPage(view, nonce); });
                   },
                   {.needs_key = false, .authenticate = false}));

  // The page's button: uses the link up and sends the browser on with the session in the fragment.
  server.Post("/auth/v1/verify", Guard(services, Protocol::kAuth,
                                       [](const auto& req, auto& res, Context& ctx) {
                                         // These names match the hidden inputs LinkPage writes,
                                         // which the browser posts as ordinary form fields.
                                         const auto location = FollowLink(ctx.services, req.get_param_value("token"),
                                                                          req.get_param_value("type"),
                                                                          req.get_param_value("redirect_to"));
                                         // A 303 makes the browser follow with GET, so the posted
                                         // token is not sent again to the next address.
                                         res.status = 303;
                                         res.set_header("Location", location);
                                         // Location may carry a session in its fragment, so the
                                         // redirect must not be stored.
                                         res.set_header("Cache-Control", "no-store");
                                       },
                                       {.needs_key = false, .authenticate = false}));

  // "No conozco este negocio", e-mailed to a person someone added to a business. Opening it only
  // asks; the page's button removes the membership. A dead link answers 410 with its own page.
  server.Get("/auth/v1/decline", Guard(services, Protocol::kAuth,
                                       [](const auto& req, auto& res, Context& ctx) {
                                         const auto token = req.get_param_value("token");
                                         // Whether a name comes back decides both status and page:
                                         // present gives 200 and the question, absent gives 410
                                         // and the dead-link text. The empty fallback is never
                                         // printed, since kDead shows no name.
                                         const auto business = workspace::DeclineLinkBusiness(ctx.services, token);
                                         SendPage(res, business ? 200 : 410, [&](const std::string& nonce) {
                                           return DeclinePage(business ? DeclineStep::kAsk : DeclineStep::kDead,
                                                              business.value_or(""), token, nonce);
                                         });
                                       },
                                       {.needs_key = false, .authenticate = false}));
  server.Post("/auth/v1/decline", Guard(services, Protocol::kAuth,
                                        [](const auto& req, auto& res, Context& ctx) {
                                          // The membership change is finished before the page is
                                          // built, so the page reports a result and not an
                                          // intention.
                                          const auto business =
                                              workspace::FollowDeclineLink(ctx.services, req.get_param_value("token"));
                                          SendPage(res, business ? 200 : 410, [&](const std::string& nonce) {
                                            // No token is passed because neither of these two
                                            // pages has a form to post it.
                                            return DeclinePage(business ? DeclineStep::kDone : DeclineStep::kDead,
                                                               business.value_or(""), "", nonce);
                                          });
                                        },
                                        {.needs_key = false, .authenticate = false}));
}

}  // namespace tendalia::auth
