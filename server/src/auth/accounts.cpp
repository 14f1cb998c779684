#include "auth/accounts.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "auth/password.h"
#include "auth/sql.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "store/rate_limit.h"

namespace tendalia::auth {
namespace {

using store::Transaction;

// Sign-in failures per address: answers slow down from the third and stop for a while at the tenth.
constexpr int64_t kSignInWindowSeconds = 15 * 60;
constexpr int64_t kSignInSlowAfter = 3;
constexpr int64_t kSignInLockAfter = 10;
// Recovery e-mails per address and hour.
constexpr int64_t kRecoveryWindowSeconds = 3600;
constexpr int64_t kRecoveryPerWindow = 3;
constexpr int64_t kRecoveryLinkSeconds = 3600;
constexpr int64_t kInviteLinkSeconds = 7 * 24 * 3600;

Error AuthError(ErrorKind kind, const std::string& code, const std::string& message) {
  return Error(kind, code, message);
}

Account ReadAccount(const store::Row& r) {
  return Account{r.text(0),          r.text(1),          r.text(2), r.optional_text(3),
                 r.optional_text(4), r.optional_text(5), r.text(6), r.text(7)};
}

std::optional<Account> One(const store::Result& result) {
  if (result.rows.empty()) return std::nullopt;
  return ReadAccount(result.rows[0]);
}

nlohmann::json OrNull(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

// Opens a session and its first refresh token inside the caller's transaction.
Session StartSession(Services& services, store::Connection& conn, const Account& account) {
  const std::string session_id = NewUuid();
  const std::string now = NowIso();
  conn.query(sql::kInsertSession, {session_id, account.id, now});
  Session session;
  session.refresh_token = RandomToken();
  conn.query(sql::kInsertRefreshToken, {Sha256Hex(session.refresh_token), session_id, now});
  const int64_t issued = NowUnix();
  session.expires_in = kAccessTokenSeconds;
  session.expires_at = issued + kAccessTokenSeconds;
  session.access_token = services.signer.Sign({account.id, session_id, account.email, issued, session.expires_at});
  session.user = account;
  return session;
}

std::string Origin(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto end = url.find_first_of("/?#", scheme + 3);
  return AsciiLower(url.substr(0, end));
}

std::string PathOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "/";
  const auto start = url.find_first_of("/?#", scheme + 3);
  if (start == std::string::npos || url[start] == '#') return "/";
  auto path = url.substr(start, url.find('#', start) - start);
  return path.front() == '/' ? path : "/" + path;
}

std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

nlohmann::json UserJson(const Account& a) {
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

std::optional<Account> FindAccountByEmail(store::Connection& conn, const std::string& email) {
  return One(conn.query(sql::kAccountByEmail, {AsciiLower(Trim(email))}));
}

std::optional<Account> FindAccount(store::Connection& conn, const std::string& id) {
  return One(conn.query(sql::kAccountById, {id}));
}

Account CreateAccount(store::Connection& conn, const std::string& email, const std::string& full_name,
                      const std::optional<std::string>& password, bool confirmed) {
  const std::string address = AsciiLower(Trim(email));
  if (!IsEmailAddress(address)) throw AuthError(ErrorKind::kBadRequest, "validation_failed", "Correo inválido.");
  if (password && password->size() < kMinimumPasswordLength) {
    throw AuthError(ErrorKind::kUnprocessable, "weak_password", "La contraseña debe tener al menos 8 caracteres.");
  }
  const std::string now = NowIso();
  store::Param hash = nullptr;
  if (password) hash = HashPassword(*password);
  store::Param confirmed_at = nullptr;
  if (confirmed) confirmed_at = now;
  const std::string id = NewUuid();
  try {
    conn.query(sql::kInsertAccount, {id, address, Trim(full_name), hash, confirmed_at, now});
  } catch (const store::UniqueViolation&) {
    throw AuthError(ErrorKind::kUnprocessable, "email_exists", "Ya existe una cuenta con ese correo.");
  }
  return *FindAccount(conn, id);
}

Caller Authenticate(Services& services, const std::string& bearer) {
  if (bearer.empty() || bearer == services.config.publishable_key) return {};
  const auto claims = services.signer.Verify(bearer, NowUnix());
  if (!claims) throw AuthError(ErrorKind::kUnauthenticated, "bad_jwt", "La sesión no es válida o venció.");
  auto conn = services.db.acquire();
  if (conn->query(sql::kOpenSession, {claims->session_id, claims->sub}).rows.empty()) {
    throw AuthError(ErrorKind::kUnauthenticated, "session_not_found", "La sesión fue cerrada.");
  }
  return Caller{claims->sub, claims->session_id, claims->email};
}

Session SignInWithPassword(Services& services, const std::string& email, const std::string& password) {
  const std::string address = AsciiLower(Trim(email));
  const std::string key = "signin:" + address;
  auto conn = services.db.acquire();
  const int64_t now = NowUnix();
  if (store::CurrentHits(*conn, key, kSignInWindowSeconds, now) >= kSignInLockAfter) {
    throw AuthError(ErrorKind::kTooMany, "over_request_rate_limit",
                    "Demasiados intentos fallidos. Espera 15 minutos antes de volver a intentarlo.");
  }
  const auto account = FindAccountByEmail(*conn, address);
  const bool good = account && account->password_hash ? VerifyPassword(*account->password_hash, password)
                                                      : (SpendVerificationTime(password), false);
  if (!good) {
    const int64_t failures = store::CountHit(*conn, key, kSignInWindowSeconds, now);
    if (failures >= kSignInSlowAfter) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::min<int64_t>(failures - kSignInSlowAfter + 1, 8) * 250));
    }
    throw AuthError(ErrorKind::kBadRequest, "invalid_credentials", "Correo o contraseña incorrectos.");
  }
  if (!account->email_confirmed_at) {
    throw AuthError(ErrorKind::kBadRequest, "email_not_confirmed",
                    "Debes confirmar tu correo electrónico antes de ingresar.");
  }
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::ClearHits(*conn, key);
  conn->query(sql::kMarkSignedIn, {account->id, NowIso()});
  auto session = StartSession(services, *conn, *FindAccount(*conn, account->id));
  tx.commit();
  return session;
}

Session RefreshSession(Services& services, const std::string& refresh_token) {
  auto conn = services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  const auto found = conn->query(sql::kRefreshTokenByHash, {Sha256Hex(refresh_token)});
  if (found.rows.empty() || !found.rows[0].is_null(3)) {
    throw AuthError(ErrorKind::kBadRequest, "refresh_token_not_found",
                    "Invalid Refresh Token: Refresh Token Not Found");
  }
  const auto& row = found.rows[0];
  const std::string session_id = row.text(0);
  const std::string now = NowIso();
  if (!row.is_null(1)) {
    // A token presented twice was copied: end the whole session so neither copy goes on.
    conn->query(sql::kRevokeSession, {session_id, now});
    tx.commit();
    throw AuthError(ErrorKind::kBadRequest, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  conn->query(sql::kUseRefreshToken, {Sha256Hex(refresh_token), now});
  conn->query(sql::kTouchSession, {session_id, now});
  const auto account = FindAccount(*conn, row.text(2));
  Session session;
  session.refresh_token = RandomToken();
  conn->query(sql::kInsertRefreshToken, {Sha256Hex(session.refresh_token), session_id, now});
  const int64_t issued = NowUnix();
  session.expires_in = kAccessTokenSeconds;
  session.expires_at = issued + kAccessTokenSeconds;
  session.access_token = services.signer.Sign({account->id, session_id, account->email, issued, session.expires_at});
  session.user = *account;
  tx.commit();
  return session;
}

Account UpdatePassword(Services& services, const Caller& caller, const std::string& password) {
  if (password.size() < kMinimumPasswordLength) {
    throw AuthError(ErrorKind::kUnprocessable, "weak_password", "La contraseña debe tener al menos 8 caracteres.");
  }
  auto conn = services.db.acquire();
  const auto account = FindAccount(*conn, caller.account_id);
  if (!account) throw AuthError(ErrorKind::kNotFound, "user_not_found", "La cuenta no existe.");
  if (account->password_hash && VerifyPassword(*account->password_hash, password)) {
    throw AuthError(ErrorKind::kUnprocessable, "same_password", "La nueva contraseña debe ser distinta de la actual.");
  }
  const std::string hash = HashPassword(password);
  Transaction tx(*conn, Transaction::Mode::kWrite);
  const std::string now = NowIso();
  conn->query(sql::kSetPassword, {account->id, hash, now});
  // A new password ends every other session: whoever knew the old one is signed out.
  conn->query(sql::kRevokeOtherSessions, {account->id, caller.session_id, now});
  tx.commit();
  return *FindAccount(*conn, account->id);
}

void SignOut(Services& services, const Caller& caller, const std::string& scope) {
  auto conn = services.db.acquire();
  const std::string now = NowIso();
  if (scope == "local")
    conn->query(sql::kRevokeSession, {caller.session_id, now});
  else if (scope == "others")
    conn->query(sql::kRevokeOtherSessions, {caller.account_id, caller.session_id, now});
  else if (scope == "global" || scope.empty())
    conn->query(sql::kRevokeAllSessions, {caller.account_id, now});
  else
    throw AuthError(ErrorKind::kBadRequest, "validation_failed", "scope must be global, local or others");
}

std::string ResolveRedirect(const Config& config, const std::string& requested) {
  const std::string public_url = TrimSlash(config.public_url);
  if (requested.empty()) return public_url + "/";
  const std::string origin = Origin(requested);
  const bool web = origin.starts_with("http://") || origin.starts_with("https://");
  if (web && (origin == AsciiLower(public_url) ||
              std::any_of(config.allowed_redirects.begin(), config.allowed_redirects.end(),
                          [&](const auto& o) { return AsciiLower(TrimSlash(o)) == origin; }))) {
    return requested;
  }
  return public_url + PathOf(requested);
}

std::string IssueLink(Services& services, store::Connection& conn, const std::string& account_id,
                      const std::string& kind, const std::string& redirect_to) {
  const std::string token = RandomToken();
  const int64_t ttl = kind == "invite" ? kInviteLinkSeconds : kRecoveryLinkSeconds;
  conn.query(sql::kInsertLink, {Sha256Hex(token), account_id, kind, redirect_to, NowIso(), NowUnix() + ttl});
  httplib::Params params{{"token", token}, {"type", kind}, {"redirect_to", redirect_to}};
  return TrimSlash(services.config.public_url) + "/auth/v1/verify?" + httplib::detail::params_to_query_str(params);
}

void RequestRecovery(Services& services, const std::string& email, const std::string& redirect_to) {
  const std::string address = AsciiLower(Trim(email));
  if (!IsEmailAddress(address)) {
    throw AuthError(ErrorKind::kBadRequest, "validation_failed", "Ingresa un correo válido.");
  }
  auto conn = services.db.acquire();
  // Counted for every address, known or not, so the answer tells nothing about who has an account.
  if (store::CountHit(*conn, "recover:" + address, kRecoveryWindowSeconds, NowUnix()) > kRecoveryPerWindow) {
    throw AuthError(ErrorKind::kTooMany, "over_email_send_rate_limit",
                    "Ya enviamos varios correos a esta dirección. Espera un momento antes de pedir otro.");
  }
  const auto account = FindAccountByEmail(*conn, address);
  if (!account) return;
  const std::string target = ResolveRedirect(services.config, redirect_to);
  Transaction tx(*conn, Transaction::Mode::kWrite);
  const std::string link = IssueLink(services, *conn, account->id, "recovery", target);
  services.mailer.Send({account->email, "Restablece tu contraseña de Tendalia",
                        "Hola:\n\nRecibimos una solicitud para restablecer la contraseña de tu cuenta de Tendalia.\n"
                        "Abre este enlace para crear una nueva (vence en una hora y sirve una sola vez):\n\n" +
                            link + "\n\nSi no fuiste tú, ignora este mensaje; tu contraseña no cambia.\n"});
  tx.commit();
}

std::string FollowLink(Services& services, const std::string& token, const std::string& type,
                       const std::string& fallback_redirect) {
  auto conn = services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  const auto found = conn->query(sql::kLinkByHash, {Sha256Hex(token)});
  const auto refuse = [&](const std::string& redirect) {
    return redirect +
           "#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired";
  };
  if (found.rows.empty()) return refuse(ResolveRedirect(services.config, fallback_redirect));
  const auto& row = found.rows[0];
  const std::string redirect = row.text(2);
  if (row.text(1) != type || !row.is_null(4) || row.integer(3) <= NowUnix()) return refuse(redirect);

  const std::string now = NowIso();
  conn->query(sql::kUseLink, {Sha256Hex(token), now});
  conn->query(sql::kConfirmEmail, {row.text(0), now});
  conn->query(sql::kActivateInvitedMemberships, {row.text(0)});
  conn->query(sql::kMarkSignedIn, {row.text(0), now});
  const auto session = StartSession(services, *conn, *FindAccount(*conn, row.text(0)));
  tx.commit();
  httplib::Params fragment{{"access_token", session.access_token},
                           {"expires_at", std::to_string(session.expires_at)},
                           {"expires_in", std::to_string(session.expires_in)},
                           {"refresh_token", session.refresh_token},
                           {"token_type", "bearer"},
                           {"type", type}};
  return redirect + "#" + httplib::detail::params_to_query_str(fragment);
}

}  // namespace tendalia::auth
