/*
 * Creates accounts, signs them in, keeps or ends their sessions, and runs the emailed links that
 * confirm an address or recover a password. A password sign-in and a followed link both end in
 * StartSession, which opens a session and has IssueTokens hand out an access token and a refresh
 * token; RefreshSession trades the latter for a new pair. Authenticate accepts an access token
 * only while its session is open in the database, so revoking a session cuts off its tokens.
 * Refresh and link tokens are stored as hashes. Refusals that must leave a trace, such as a
 * counted attempt or a revoked session, are returned from the write and thrown after it.
 */
#include "auth/accounts.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <variant>

#include "access/memberships.h"
#include "auth/jwt.h"
#include "auth/password.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "mail/outbox.h"
#include "store/rate_limit.h"

namespace tendalia::auth {
namespace {

// The length in the message is fixed text, while LongEnough makes the decision: change both
// together.
Error WeakPassword() {
  return Error(ErrorKind::kUnprocessable, "weak_password", "La contraseña debe tener al menos 8 caracteres.");
}

// Answers both an unknown token and one whose session was revoked, so the client cannot tell which
// it was.
Error RefreshTokenNotFound() {
  return Error(ErrorKind::kBadRequest, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
}

// The error the sign-in screen explains, in the fragment where the implicit flow looks.
std::string LinkRefusal(const std::string& redirect) {
  // The same code covers a link that is unknown, expired, already used or of another type.
  return redirect +
         "#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired";
}

std::string NormalEmail(const std::string& email) { return AsciiLower(Trim(email)); }

// One counter's name for an address and a client together, which no other pair shares whatever
// either holds (a sign-in address is not checked for its form before it is counted).
std::string PairKey(const std::string& address, const std::string& client) {
  // The length in front marks where the client ends. Client "a:b" with address "c" gives
  // "3:a:b:c", and client "a" with address "b:c" gives "1:a:b:c"; without the length both would be
  // "a:b:c".
  return std::to_string(client.size()) + ":" + client + ":" + address;
}

// Signs an access token and hands over a new refresh token for `session_id`, inside the write
// that records the token (a write run again makes a new one, and only the committed one is
// answered).
Session IssueTokens(Services& services, store::Tx& tx, const Account& account, const std::string& session_id,
                    const std::string& now) {
  Session session;
  session.refresh_token = RandomToken();
  // Only the hash is stored. The plain token exists in the returned session alone and cannot be
  // read back later.
  db::InsertRefreshToken(tx, Sha256Hex(session.refresh_token), session_id, now);
  const int64_t issued = NowUnix();
  session.expires_in = kAccessTokenSeconds;
  // Both expiry fields and the signed claims start from the same `issued`, so the times told to
  // the client agree with the token's own.
  session.expires_at = issued + kAccessTokenSeconds;
  session.access_token = services.signer.Sign({account.id, session_id, account.email, issued, session.expires_at});
  session.user = account;
  return session;
}

// Marks the account signed in and opens a session for it.
Session StartSession(Services& services, store::Tx& tx, const std::string& account_id) {
  const std::string now = NowIso();
  db::MarkSignedIn(tx, account_id, now);
  const std::string session_id = NewUuid();
  db::InsertSession(tx, session_id, account_id, now);
  // The account is read after MarkSignedIn, so the user in the answer reflects this sign-in. It is
  // dereferenced without a check: account_id must name an existing account.
  return IssueTokens(services, tx, *db::AccountById(tx, account_id), session_id, now);
}

}  // namespace

std::optional<Account> FindAccountByEmail(store::Tx& tx, const std::string& email) {
  return db::AccountByEmail(tx, NormalEmail(email));
}

std::optional<Account> FindAccount(store::Tx& tx, const std::string& id) { return db::AccountById(tx, id); }

std::optional<Account> LockAccount(store::Tx& tx, const std::string& id) { return db::LockAccount(tx, id); }

// Without a password the account is created with no hash, and SignInWithPassword refuses it until
// one is set. Unless `confirmed`, it also has no confirmation time, and a password sign-in is
// refused until a link is followed.
Account CreateAccount(store::Tx& tx, const std::string& email, const std::string& full_name,
                      const std::optional<std::string>& password, bool confirmed) {
  const std::string address = NormalEmail(email);
  if (!IsEmailAddress(address)) throw Error(ErrorKind::kBadRequest, "validation_failed", "Correo inválido.");
  if (password && !LongEnough(*password)) throw WeakPassword();
  const std::string now = NowIso();
  Account account{NewUuid(), address, Trim(full_name), std::nullopt, std::nullopt, std::nullopt, now, now};
  if (password) account.password_hash = HashPassword(*password);
  if (confirmed) account.email_confirmed_at = now;
  // The insert itself decides whether the address is taken. A lookup beforehand would let two
  // requests for one address both find it free.
  try {
    db::InsertAccount(tx, account);
  } catch (const store::UniqueViolation&) {
    throw Error(ErrorKind::kUnprocessable, "email_exists", "Ya existe una cuenta con ese correo.");
  }
  return account;
}

Caller Authenticate(Services& services, const std::string& bearer) {
  // No token, or the public key in its place, means a caller who is not signed in. That is not an
  // error here, so callers that need an account must check for one.
  if (bearer.empty() || bearer == services.config.publishable_key) return {};
  const auto claims = services.signer.Verify(bearer, NowUnix());
  if (!claims) throw Error(ErrorKind::kUnauthenticated, "bad_jwt", "La sesión no es válida o venció.");
  // A token can still be within its lifetime after its session was closed. This lookup, made for
  // each signed-in request, is what makes a sign-out or password change take effect at once.
  if (!services.db.Read([&](store::Tx& tx) { return db::SessionOpen(tx, claims->session_id, claims->sub); })) {
    throw Error(ErrorKind::kUnauthenticated, "session_not_found", "La sesión fue cerrada.");
  }
  return Caller{claims->sub, claims->session_id, claims->email};
}

// Works in three steps: a short write counts the attempt and reads the account, the password is
// checked outside any transaction, and a second write either counts the failure or opens the
// session.
Session SignInWithPassword(Services& services, const std::string& email, const std::string& password,
                           const std::string& client) {
  const std::string address = NormalEmail(email);
  // No account has a longer address (RFC 5321 allows 254): nothing to count or to compare.
  if (address.size() > 254)
    throw Error(ErrorKind::kBadRequest, "invalid_credentials", "Correo o contraseña incorrectos.");
  const std::string pair_key = "signin-pair:" + PairKey(address, client);
  const std::string client_key = "signin-from:" + client;
  const std::string address_key = "signin-to:" + address;
  // One moment serves all the counters and the wait worked out below, so they refer to the same
  // windows.
  const int64_t now = NowUnix();
  struct Gate {
    SignInBlock block = SignInBlock::kNone;
    int64_t retry_at = 0;
    std::optional<Account> account;
  };
  // The attempt is counted for its address and client before the password is checked, so clients
  // racing many attempts at once get no more than the limit between them.
  const Gate gate = services.db.Write([&](store::Tx& tx) -> Gate {
    // The client and address counts are only read here, as they grow on failures alone. The pair
    // stays 0 for the first check, so an attempt already blocked by the other two adds nothing to
    // the pair's count.
    SignInCounts counts{.pair = 0,
                        .client = store::CurrentHits(tx, client_key, kSignInWindowSeconds, now),
                        .address = store::CurrentHits(tx, address_key, kSignInAddressWindowSeconds, now)};
    if (SignInBlocked(counts) == SignInBlock::kNone)
      counts.pair = store::CountHit(tx, pair_key, kSignInWindowSeconds, now);
    // Checked again because the pair now includes this attempt, which may be the one over the
    // limit. The account is read only when nothing blocks, and otherwise the end of the blocking
    // window is returned.
    switch (const SignInBlock block = SignInBlocked(counts)) {
      case SignInBlock::kNone:
        return {block, 0, db::AccountByEmail(tx, address)};
      case SignInBlock::kPair:
        return {block, store::WindowEnds(tx, pair_key, kSignInWindowSeconds, now), std::nullopt};
      case SignInBlock::kClient:
        return {block, store::WindowEnds(tx, client_key, kSignInWindowSeconds, now), std::nullopt};
      case SignInBlock::kAddress:
        return {block, store::WindowEnds(tx, address_key, kSignInAddressWindowSeconds, now), std::nullopt};
    }
    return {};
  });
  // Thrown outside the write, so the pair hit counted there stays. The waits named in the messages
  // are fixed text, and must be kept in step with the window constants. The wait in seconds is at
  // least 1, even when the window ends this very second.
  if (gate.block != SignInBlock::kNone) {
    throw Throttled("over_request_rate_limit",
                    gate.block == SignInBlock::kAddress
                        ? "Demasiados intentos fallidos. Espera un minuto antes de volver a intentarlo."
                        : "Demasiados intentos fallidos. Espera 15 minutos antes de volver a intentarlo.",
                    std::max<int64_t>(1, gate.retry_at - now));
  }
  const auto& account = gate.account;
  // The slow hash runs outside any transaction; an unknown address, or an invited one without a
  // password yet, spends the same time on a stand-in hash.
  const bool good = account && account->password_hash ? VerifyPassword(*account->password_hash, password)
                                                      : (SpendVerificationTime(password), false);
  // An unknown address, an account without a password and a wrong password get the same answer.
  // Each also counts against the client and the address, which slows guessing spread over many
  // addresses or many clients.
  if (!good) {
    services.db.Write([&](store::Tx& tx) {
      store::CountHit(tx, client_key, kSignInWindowSeconds, now);
      store::CountHit(tx, address_key, kSignInAddressWindowSeconds, now);
    });
    throw Error(ErrorKind::kBadRequest, "invalid_credentials", "Correo o contraseña incorrectos.");
  }
  // Checked after the password, so someone who does not know it is not told that the address has
  // an unconfirmed account.
  if (!account->email_confirmed_at) {
    throw Error(ErrorKind::kBadRequest, "email_not_confirmed",
                "Debes confirmar tu correo electrónico antes de ingresar.");
  }
  return services.db.Write([&](store::Tx& tx) {
    // A good sign-in forgets the earlier mistakes of this address and client together. The
    // failures counted for each of them alone stay until their windows end.
    store::ClearHits(tx, pair_key);
    return StartSession(services, tx, account->id);
  });
}

// A refresh token is good for one exchange. The old one is marked used in the same write that
// stores its successor, so a failed write leaves the old one usable.
Session RefreshSession(Services& services, const std::string& refresh_token) {
  const std::string hash = Sha256Hex(refresh_token);
  enum class Refused { kNotFound, kReused };
  // A refusal that revokes the session must commit, so it is answered rather than thrown.
  const auto outcome = services.db.Write([&](store::Tx& tx) -> std::variant<Session, Refused> {
    const auto token = db::RefreshTokenByHash(tx, hash);
    if (!token || token->session_revoked) return Refused::kNotFound;
    // Read once, so the time of use and the start of the reuse window come from the same instant.
    const auto at = Clock::now();
    const std::string now = ToIso(at);
    // False means the token was already used. The update decides this, so of two requests racing
    // with one token only one is the first use.
    if (!db::UseRefreshToken(tx, hash, now)) {
      // Used moments ago: another window of the same session refreshed at the same time, and this
      // one gets tokens of that session too. Used earlier, the token was copied: end the whole
      // session so neither copy goes on.
      const auto reuse_from = ToIso(at - std::chrono::seconds(services.config.refresh_reuse_seconds));
      if (!db::RefreshTokenUsedSince(tx, hash, reuse_from)) {
        db::RevokeSession(tx, token->session_id, now);
        return Refused::kReused;
      }
    }
    db::TouchSession(tx, token->session_id, now);
    return IssueTokens(services, tx, *db::AccountById(tx, token->account_id), token->session_id, now);
  });
  // By now the write has committed, so throwing below does not undo a revoked session.
  if (const auto* session = std::get_if<Session>(&outcome)) return *session;
  if (std::get<Refused>(outcome) == Refused::kReused) {
    throw Error(ErrorKind::kBadRequest, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  throw RefreshTokenNotFound();
}

Account CurrentAccount(Services& services, const Caller& caller) {
  const auto account = services.db.Read([&](store::Tx& tx) { return db::AccountById(tx, caller.account_id); });
  // A caller may hold valid claims for an account that is no longer there, so the read can come
  // back empty.
  if (!account) throw Error(ErrorKind::kNotFound, "user_not_found", "La cuenta no existe.");
  return *account;
}

Account UpdatePassword(Services& services, const Caller& caller, const std::string& password) {
  if (!LongEnough(password)) throw WeakPassword();
  const Account account = CurrentAccount(services, caller);
  // An account that has no password yet skips this comparison and sets its first one.
  if (account.password_hash && VerifyPassword(*account.password_hash, password)) {
    throw Error(ErrorKind::kUnprocessable, "same_password", "La nueva contraseña debe ser distinta de la actual.");
  }
  // Hashed before the write starts, as the hash is slow by design and would otherwise keep the
  // transaction open. The new hash and the revocations below then commit together.
  const std::string hash = HashPassword(password);
  return services.db.Write([&](store::Tx& tx) {
    const std::string now = NowIso();
    db::SetPassword(tx, account.id, hash, now);
    // A new password ends every other session: whoever knew the old one is signed out.
    db::RevokeOtherSessions(tx, account.id, caller.session_id, now);
    return *db::AccountById(tx, account.id);
  });
}

void SignOut(Services& services, const Caller& caller, const std::string& scope) {
  // Refused before anything is written. An empty scope is allowed and falls to the last branch
  // below, which closes all the account's sessions, the caller's own included.
  if (scope != "local" && scope != "others" && scope != "global" && !scope.empty()) {
    throw Error(ErrorKind::kBadRequest, "validation_failed", "scope must be global, local or others");
  }
  services.db.Write([&](store::Tx& tx) {
    const std::string now = NowIso();
    if (scope == "local")
      db::RevokeSession(tx, caller.session_id, now);
    else if (scope == "others")
      db::RevokeOtherSessions(tx, caller.account_id, caller.session_id, now);
    else
      db::RevokeAllSessions(tx, caller.account_id, now);
  });
}

// Stores the link in the caller's transaction and returns its address, the one place where the
// plain token appears. Send it only if that transaction commits. redirect_to must already have
// gone through ResolveRedirect: it is stored, and FollowLink later uses it as it stands.
std::string IssueLink(Services& services, store::Tx& tx, const std::string& account_id, LinkKind kind,
                      const std::string& redirect_to) {
  const std::string token = RandomToken();
  db::InsertLink(tx, Sha256Hex(token), account_id, LinkKindName(kind), redirect_to, NowIso(),
                 NowUnix() + LinkLifetimeSeconds(kind));
  // The values are encoded as query parameters, so a redirect with its own "?" or "&" does not
  // break the link.
  httplib::Params params{{"token", token}, {"type", std::string(LinkKindName(kind))}, {"redirect_to", redirect_to}};
  return PublicAddress(services.config, "/auth/v1/verify?" + httplib::detail::params_to_query_str(params));
}

// Returns normally for an unknown address, just as for a known one, so callers cannot and should
// not report whether a mail was sent.
void RequestRecovery(Services& services, const std::string& email, const std::string& redirect_to,
                     const std::string& client) {
  const std::string address = NormalEmail(email);
  if (!IsEmailAddress(address)) {
    throw Error(ErrorKind::kBadRequest, "validation_failed", "Ingresa un correo válido.");
  }
  // Resolved before the link is issued, because the stored redirect is the one followed later,
  // whatever the address in the mail says by then.
  const std::string target = ResolveRedirect(services.config, redirect_to);
  const int64_t now = NowUnix();
  struct Outcome {
    RecoveryBlock block = RecoveryBlock::kNone;
    int64_t retry_at = 0;
    bool queued = false;
  };
  const Outcome outcome = services.db.Write([&](store::Tx& tx) -> Outcome {
    // Counted for every address, known or not, so the answer tells nothing about who has an
    // account; a client over its own limit adds nothing to the address's counts.
    const std::string client_key = "recover-from:" + client;
    const std::string pair_key = "recover-pair:" + PairKey(address, client);
    const std::string address_key = "recover:" + address;
    // Unlike a sign-in, each request counts, not just failures, since each may send a mail. The
    // client is counted first, with the pair and the address still at 0, so this first check
    // concerns the client alone.
    RecoveryCounts counts{.client = store::CountHit(tx, client_key, kRecoveryWindowSeconds, now)};
    if (RecoveryBlocked(counts) == RecoveryBlock::kNone) {
      counts.pair = store::CountHit(tx, pair_key, kRecoveryWindowSeconds, now);
      counts.address = store::CountHit(tx, address_key, kRecoveryWindowSeconds, now);
    }
    switch (const RecoveryBlock block = RecoveryBlocked(counts)) {
      case RecoveryBlock::kClient:
        return {block, store::WindowEnds(tx, client_key, kRecoveryWindowSeconds, now), false};
      case RecoveryBlock::kAddress:
        // This block stands for the pair's limit or the address's, so the later of the two ends is
        // used. With ends at 1200 and 1500 and now at 1000, the wait is 500 seconds.
        return {block,
                std::max(store::WindowEnds(tx, pair_key, kRecoveryWindowSeconds, now),
                         store::WindowEnds(tx, address_key, kRecoveryWindowSeconds, now)),
                false};
      case RecoveryBlock::kNone:
        break;
    }
    // The mail is only queued here; it leaves later from the outbox, so a known address answers
    // as fast as an unknown one.
    const auto account = db::AccountByEmail(tx, address);
    // The default outcome has no block and nothing queued, so the function ends quietly.
    if (!account) return {};
    const std::string link = IssueLink(services, tx, account->id, LinkKind::kRecovery, target);
    // Queued in the transaction that stores the link: a rollback drops both, and no mail goes out
    // with a link that does not exist.
    services.mail.Queue(tx,
                        {account->email, "Restablece tu contraseña de Tendalia",
                         "Hola:\n\nRecibimos una solicitud para restablecer la contraseña de tu cuenta de Tendalia.\n"
                         "Abre este enlace para crear una nueva (vence en una hora y sirve una sola vez):\n\n" +
                             link + "\n\nSi no fuiste tú, ignora este mensaje; tu contraseña no cambia.\n"});
    return {RecoveryBlock::kNone, 0, true};
  });
  // After the write, so that the outbox finds the queued mail committed when it looks.
  if (outcome.queued) services.mail.Wake();
  // The limits are thrown here and not inside the write, so the hits counted there are kept.
  if (outcome.block == RecoveryBlock::kClient) {
    throw Throttled("over_email_send_rate_limit",
                    "Recibimos demasiadas solicitudes desde tu conexión. Espera un momento antes de pedir otro correo.",
                    std::max<int64_t>(1, outcome.retry_at - now));
  }
  if (outcome.block == RecoveryBlock::kAddress) {
    throw Throttled("over_email_send_rate_limit",
                    "Ya enviamos varios correos a esta dirección. Espera un momento antes de pedir otro.",
                    std::max<int64_t>(1, outcome.retry_at - now));
  }
}

// Answers where to send the visitor if the link no longer works, and nullopt if it does. It only
// reads, so checking does not use the link up; FollowLink decides again for itself, as the link
// may be used in between.
std::optional<std::string> DeadLinkRedirect(Services& services, const std::string& token, const std::string& type,
                                            const std::string& fallback_redirect) {
  const auto link = services.db.Read([&](store::Tx& tx) { return db::LinkByHash(tx, Sha256Hex(token)); });
  if (link && LinkUsable({link->kind, link->expires_at, link->used}, type, NowUnix())) return std::nullopt;
  // A known link goes back to the redirect stored with it. The one in the request is a fallback
  // for unknown tokens, and goes through ResolveRedirect first.
  return LinkRefusal(link ? link->redirect_to : ResolveRedirect(services.config, fallback_redirect));
}

std::string FollowLink(Services& services, const std::string& token, const std::string& type,
                       const std::string& fallback_redirect) {
  const std::string hash = Sha256Hex(token);
  struct Followed {
    std::string redirect;
    std::optional<Session> session;
  };
  const Followed followed = services.db.Write([&](store::Tx& tx) -> Followed {
    const auto link = db::LinkByHash(tx, hash);
    if (!link) return {ResolveRedirect(services.config, fallback_redirect), std::nullopt};
    // The order matters: UseLink runs only for a link that passed the check, so a wrong type does
    // not spend it. If another request used the link first, UseLink answers false and this one is
    // refused.
    if (!LinkUsable({link->kind, link->expires_at, link->used}, type, NowUnix()) || !db::UseLink(tx, hash, NowIso())) {
      return {link->redirect_to, std::nullopt};
    }
    // Following the link shows that the visitor reads that mailbox, so either kind of link
    // confirms the address. The confirmation, the invited memberships and the session share one
    // write with the used mark, so a failure leaves the link unspent.
    db::ConfirmEmail(tx, link->account_id, NowIso());
    access::ActivateInvitedMemberships(tx, link->account_id);
    return {link->redirect_to, StartSession(services, tx, link->account_id)};
  });
  // No session means the link was refused; the redirect then carries the error in its fragment.
  if (!followed.session) return LinkRefusal(followed.redirect);
  const auto& session = *followed.session;
  httplib::Params fragment{{"access_token", session.access_token},
                           {"expires_at", std::to_string(session.expires_at)},
                           {"expires_in", std::to_string(session.expires_in)},
                           {"refresh_token", session.refresh_token},
                           {"token_type", "bearer"},
                           {"type", type}};
  // The tokens go after "#", a part of the address browsers do not send to the server, so they
  // stay out of its request logs.
  return followed.redirect + "#" + httplib::detail::params_to_query_str(fragment);
}

}  // namespace tendalia::auth
