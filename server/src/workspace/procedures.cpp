/*
 * Serves the workspace's remote procedures, its "branches" table and the function that adds people
 * to a business. Register binds each handler to its name and argument types. Handlers for an
 * existing business call access::Require inside the same transaction that reads or writes its
 * data, so the right and the data are seen together. Writes that matter to the business leave an
 * audit record in that transaction, and e-mails are queued in it too, with the mailer woken only
 * after it ends. Decline links start in CreateBusinessUser and end in FollowDeclineLink, which
 * removes the membership they name.
 */
#include <sodium.h>

#include <algorithm>
#include <tuple>

#include "access/memberships.h"
#include "access/rights.h"
#include "access/roles.h"
#include "audit/audit.h"
#include "auth/accounts.h"
#include "cash/cash.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "inventory/inventory.h"
#include "mail/outbox.h"
#include "purchasing/purchasing.h"
#include "store/rate_limit.h"
#include "workspace/store.h"
#include "workspace/workspace.h"

namespace tendalia::workspace {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Shared by the table's own duplicate check and by SettleBranchName, so a twin name gets the same
// answer whichever of the two finds it.
constexpr const char* kBranchNameTaken = "BRANCH_NAME_EXISTS: ya existe una sucursal con ese nombre en este negocio.";

// "Tendalia Demo" -> "tendalia-demo-3f9a1c": readable, and unique without asking anyone.
std::string NewSlug(const std::string& trade_name) {
  // Three random bytes print as six hex digits; the seventh char holds the terminating zero that
  // sodium_bin2hex writes. With SlugBase's limit of 40, a slug has at most 47 characters.
  unsigned char random[3];
  randombytes_buf(random, sizeof random);
  char hex[7];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return SlugBase(trade_name) + "-" + hex;
}

using rpc::OrNull;

// The one JSON form of the settings: replies send it, and the audit record stores it as before and
// after, so a field added here shows up in both.
json SettingsJson(const BusinessSettings& s) {
  // VAT is held in hundredths of a percent. 1900 divides evenly and goes out as the integer 19;
  // 1950 does not and goes out as 19.5.
  const int64_t vat = s.vat_hundredths;
  return {{"id", s.id},
          {"trade_name", s.trade_name},
          {"legal_name", s.legal_name},
          {"rut", OrNull(s.rut)},
          {"address", OrNull(s.address)},
          {"phone", OrNull(s.phone)},
          {"email", OrNull(s.email)},
          {"currency_code", s.currency_code},
          {"vat_rate", vat % 100 == 0 ? json(vat / 100) : json(static_cast<double>(vat) / 100.0)},
          {"prices_include_vat", s.prices_include_vat},
          {"allow_negative_stock", s.allow_negative_stock},
          {"receipt_footer", OrNull(s.receipt_footer)},
          {"receipt_show_rut", s.receipt_show_rut},
          {"receipt_show_address", s.receipt_show_address},
          {"cash_rounding", s.cash_rounding},
          {"scale_label_prefixes", s.scale_label_prefixes},
          {"scale_label_code_length", s.scale_label_code_length},
          {"scale_label_value", s.scale_label_value},
          {"public_store_slug", s.public_store_slug},
          {"time_zone", s.time_zone}};
}

// Lists the businesses where the caller has an active membership, with the role and its permission
// codes. No right is required, since the query starts from the caller's own memberships and an
// invitation not yet followed does not appear.
Reply MyBusinessAccess(Context& ctx, const Args&) {
  struct Access {
    access::Membership membership;
    BusinessNames names;
  };
  auto found = ctx.services.db.Read([&](store::Tx& tx) {
    std::vector<Access> out;
    for (auto& m : access::ActiveMemberships(tx, ctx.caller)) {
      // The names are read before `m` is moved from, and a membership whose business has no names
      // to read is left out of the list.
      if (auto names = ReadBusinessNames(tx, m.business_id)) out.push_back({std::move(m), std::move(*names)});
    }
    return out;
  });
  // Oldest membership first (the business the person started with); names break ties.
  std::stable_sort(found.begin(), found.end(), [](const Access& a, const Access& b) {
    return std::tie(a.membership.created_at, a.names.trade_name, a.names.id) <
           std::tie(b.membership.created_at, b.names.trade_name, b.names.id);
  });
  json rows = json::array();
  for (const auto& [m, names] : found) {
    // A role without a label shows its code as the name, so role_name is a text in this reply;
    // ListBusinessUsers sends null instead.
    rows.push_back({{"business_id", names.id},
                    {"trade_name", names.trade_name},
                    {"legal_name", names.legal_name},
                    {"role", m.role},
                    {"role_name", access::RoleLabel(m.role).value_or(m.role)},
                    {"permission_codes", access::PermissionCodes(m.role)}});
  }
  return Reply::Rows(std::move(rows));
}

// Writes a login or logout for the caller's own account and session. Both identifiers come from
// the context, so the request can choose nothing but the action.
Reply RecordSessionEvent(Context& ctx, const Args& args) {
  const std::string action = args.text("target_action");
  if (action != "login" && action != "logout") throw BadRequest("target_action debe ser login o logout.");
  ctx.services.db.Write([&](store::Tx& tx) {
    // The user agent is the client's own text, so at most its first 300 bytes are kept. substr
    // accepts a shorter or empty text as it is.
    InsertSessionEvent(tx, ctx.caller.account_id, ctx.caller.session_id, action, ctx.user_agent.substr(0, 300));
  });
  return Reply::Nothing();
}

// Sign-up's last step: a confirmed account with no membership gets its first business. The RUT is
// compulsory on this path, unlike in CreateBusiness, which other callers may use without one.
Reply CreateBusinessWithAdmin(Context& ctx, const Args& args) {
  const NewBusiness business{Trim(args.text("business_trade_name")), Trim(args.text("business_legal_name")),
                             Trim(args.text("business_rut"))};
  if (auto problem = NewBusinessProblem(business, true)) throw *problem;
  const std::string id = ctx.services.db.Write([&](store::Tx& tx) {
    // Taking the account's row first serialises two submissions of the same person.
    const auto account = auth::LockAccount(tx, ctx.caller.account_id);
    // Both conditions are read after the lock. If one person submits twice, the second write
    // waits, then finds the membership made by the first and is refused instead of creating
    // another business.
    if (!account || !account->email_confirmed_at) {
      throw Refusal("EMAIL_NOT_CONFIRMED", "Confirma tu correo antes de crear un negocio.");
    }
    // A membership in another state counts as well: someone with only a pending invitation cannot
    // create a business here.
    if (access::HasAnyMembership(tx, account->id)) {
      throw Refusal("MEMBERSHIP_ALREADY_EXISTS", "La cuenta ya pertenece a un negocio.");
    }
    return CreateBusiness(tx, account->id, business);
  });
  return Reply::Row({{"business_id", id}, {"trade_name", business.trade_name}});
}

Reply GetBusinessSettings(Context& ctx, const Args& args) {
  const std::string business_id = args.text("target_business_id");
  const auto settings = ctx.services.db.Read([&](store::Tx& tx) {
    // The empty code asks for membership alone, so each active member can read the settings,
    // whatever the role. Changing them takes settings.manage.
    access::Require(tx, ctx.caller, business_id, "");
    return ReadSettings(tx, business_id);
  });
  if (!settings) throw NotFound("PGRST116", "El negocio no existe.");
  return Reply::Row(SettingsJson(*settings));
}

// Absent or null: unchanged. Anything but texts in the list is refused here; the texts are checked
// with the rest of the settings.
std::optional<std::vector<std::string>> ScalePrefixesArg(const Args& args) {
  if (!args.has("target_scale_label_prefixes")) return std::nullopt;
  std::vector<std::string> prefixes;
  for (const auto& prefix : args.json("target_scale_label_prefixes")) {
    if (!prefix.is_string()) throw Refusal("INVALID_INPUT", "Los prefijos de las etiquetas de balanza son textos.");
    prefixes.push_back(prefix.get<std::string>());
  }
  return prefixes;
}

// Replaces the settings as a whole: an optional text that is not sent arrives empty and is stored
// as such. Only cash_rounding and the scale label fields tell "not sent" apart, through an empty
// optional, so a client that does not know them leaves them unchanged.
Reply UpdateBusinessSettings(Context& ctx, const Args& args) {
  const std::string business_id = args.text("target_business_id");
  const SettingsChange change{
      .trade_name = Trim(args.text("target_trade_name")),
      .legal_name = Trim(args.text("target_legal_name")),
      .rut = Trim(args.text("target_rut")),
      .address = Trim(args.text("target_address")),
      .phone = Trim(args.text("target_phone")),
      .email = Trim(args.text("target_email")),
      .receipt_footer = args.text("target_receipt_footer"),
      .vat_rate = args.number("target_vat_rate"),
      .prices_include_vat = args.boolean("target_prices_include_vat"),
      .allow_negative_stock = args.boolean("target_allow_negative_stock"),
      .receipt_show_rut = args.boolean("target_receipt_show_rut"),
      .receipt_show_address = args.boolean("target_receipt_show_address"),
      .cash_rounding =
          args.has("target_cash_rounding") ? std::optional<bool>(args.boolean("target_cash_rounding")) : std::nullopt,
      .scale_label_prefixes = ScalePrefixesArg(args),
      .scale_label_code_length = args.has("target_scale_label_code_length")
                                     ? std::optional<int64_t>(args.integer("target_scale_label_code_length"))
                                     : std::nullopt,
      .scale_label_value = args.optional_text("target_scale_label_value")};
  // The form is checked before the write is opened, so bad input costs no transaction. It also
  // means a malformed request is answered as such before the caller's rights are looked at.
  if (auto problem = SettingsProblem(change)) throw *problem;
  const auto settings = ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    const auto before = ReadSettings(tx, business_id);
    // Dereferencing is sound only because SettingsProblem has already refused each rate for which
    // VatHundredths answers nothing. Keep that check ahead of this line.
    WriteSettings(tx, business_id, change, *VatHundredths(change.vat_rate));
    // Read back rather than built from `change`, so the audit record and the reply show what was
    // stored, including the fields the change left alone.
    auto after = ReadSettings(tx, business_id);
    // Both are missing when the business has no settings row; then nothing is audited and the
    // reply is a not-found error.
    if (before && after) {
      audit::RecordChange(tx, ctx.caller,
                          {business_id,
                           "settings.business_changed",
                           {"business", business_id, after->trade_name},
                           SettingsJson(*before),
                           SettingsJson(*after)});
    }
    return after;
  });
  if (!settings) throw NotFound("PGRST116", "El negocio no existe.");
  return Reply::Row(SettingsJson(*settings));
}

// A branch opened (made, or made active again) or closed; renaming and contact details are not audited.
void AuditBranch(Context& ctx, store::Tx& tx, const json& before, const json& after) {
  // A new branch has a null `before` and counts as closed. Created active, it goes from false to
  // true and is recorded as opened; created inactive, it goes from false to false and leaves no
  // record.
  const bool was_open = !before.is_null() && before.value("is_active", false);
  const bool open = after.value("is_active", true);
  if (was_open == open) return;
  // `after` must carry business_id and id: operator[] on a const json object has no defined result
  // for a missing key.
  const std::string business_id = after["business_id"].get<std::string>();
  const std::string id = after["id"].get<std::string>();
  audit::Record(tx, ctx.caller,
                {business_id,
                 open ? "branch.opened" : "branch.closed",
                 {"branch", id, after.value("name", std::string())},
                 before.is_null() ? json::object() : json{{"is_active", was_open}},
                 {{"is_active", open}}});
}

// Lists a business's people in every membership state, pending invitations included, for callers
// who may manage users. Membership data and account data come from different modules, so they are
// joined here one account at a time within one read.
Reply ListBusinessUsers(Context& ctx, const Args& args) {
  const std::string business_id = args.text("target_business_id");
  struct User {
    access::Member member;
    auth::Account account;
  };
  auto users = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "users.manage");
    std::vector<User> out;
    for (auto& m : access::Members(tx, business_id)) {
      if (auto account = auth::FindAccount(tx, m.account_id)) out.push_back({std::move(m), std::move(*account)});
    }
    return out;
  });
  // Sorted here because the e-mail that breaks ties belongs to the account, not to the membership.
  std::stable_sort(users.begin(), users.end(), [](const User& a, const User& b) {
    return std::tie(a.member.created_at, a.account.email) < std::tie(b.member.created_at, b.account.email);
  });
  json rows = json::array();
  for (const auto& [m, account] : users) {
    // An unknown role gives null, which lets the screen tell it from a role that has a label.
    const auto label = access::RoleLabel(m.role);
    rows.push_back({{"membership_id", m.membership_id},
                    {"account_id", m.account_id},
                    {"full_name", account.full_name},
                    {"email", account.email},
                    {"role", m.role},
                    {"role_name", label ? json(*label) : json(nullptr)},
                    {"status", m.status}});
  }
  return Reply::Rows(std::move(rows));
}

// The function's refusals: a readable Spanish sentence in `error`.
Error Readable(ErrorKind kind, const std::string& sentence) { return Error(kind, "INVALID_REQUEST", sentence); }

// Reads a text from an untyped body. A missing field and one of another type both give an empty
// text, which the checks in CreateBusinessUser then refuse with their own sentence. `body` must be
// an object, which that function checks first.
std::string Field(const json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Who added the person, for the e-mail that tells them: "Ana Pérez (ana@tienda.cl) te dio".
struct Addition {
  std::string by;            // the adder's name and address, or empty when resent
  std::string decline_link;  // "No conozco este negocio", or empty when resent
};

// The paragraph that lets a person added by someone else leave that business at once.
std::string DeclineParagraph(const Addition& addition) {
  // A resent invitation issues no decline link, so its mail simply lacks this paragraph.
  if (addition.decline_link.empty()) return "";
  return "\nSi no conoces este negocio, quita tu acceso con este enlace (sirve una sola vez):\n"
         "No conozco este negocio: " +
         addition.decline_link + "\n";
}

audit::Subject MemberSubject(const auth::Account& account) {
  // People added by e-mail may have an account without a name, and the audit trail still needs
  // something to call them.
  return {"member", account.id, account.full_name.empty() ? account.email : account.full_name};
}

// Queues, inside the caller's write, the e-mail with a new invitation link for an account that has
// no password yet.
void QueueInvitation(Context& ctx, store::Tx& tx, const auth::Account& account, const std::string& business_id,
                     const std::string& role, const Addition& addition = {}) {
  // value() throws if the business has no names, which undoes the caller's write instead of
  // sending a mail with a blank name.
  const auto trade_name = ReadBusinessNames(tx, business_id).value().trade_name;
  // The link leads back to the site the request came from, or to the configured address when the
  // request named none. ResolveRedirect has the final word on where it may point.
  const std::string origin = ctx.origin.empty() ? ctx.services.config.public_url : ctx.origin;
  const std::string redirect = auth::ResolveRedirect(ctx.services.config, origin + "/restablecer-contrasena");
  // Issued in `tx`, so the link in the mail exists exactly when the message does: if the caller's
  // write fails, both go.
  const std::string link = auth::IssueLink(ctx.services, tx, account.id, auth::LinkKind::kInvite, redirect);
  audit::Record(
      tx, ctx.caller,
      {business_id, "member.invited", MemberSubject(account), {}, {{"email", account.email}, {"role", role}}});
  ctx.services.mail.Queue(
      tx, {account.email, "Te invitaron a " + trade_name + " en Tendalia",
           "Hola " + account.full_name + ":\n\n" + (addition.by.empty() ? "Te dieron" : addition.by + " te dio") +
               " acceso a " + trade_name + " en Tendalia como " + access::RoleLabel(role).value_or(role) +
               ".\nAbre este enlace para crear tu contraseña (vence en 7 días y sirve "
               "una sola vez):\n\n" +
               link + "\n" + DeclineParagraph(addition)});
}

// Records, inside the caller's write, the link that removes `membership_id`, and answers its address.
std::string IssueDeclineLink(Context& ctx, store::Tx& tx, const std::string& membership_id) {
  // The token itself travels only in the address; the table receives its hash. FollowDeclineLink
  // and DeclineLinkBusiness hash what they are given in the same way to find the row, so the three
  // must keep using the same function.
  const std::string token = RandomToken();
  InsertDeclineLink(tx, Sha256Hex(token), membership_id, NowUnix() + kDeclineLinkSeconds);
  return auth::PublicAddress(ctx.services.config, "/auth/v1/decline?token=" + token);
}

// A pending member's invitation again, with a new link: the first one may have expired or been lost.
Reply ResendInvitation(Context& ctx, const Args& args) {
  // Nothing about the membership changes here: the member keeps the role and the pending state,
  // and only a new link and mail are made.
  const std::string business_id = args.text("target_business_id");
  const std::string membership_id = args.text("target_membership_id");
  const std::string email = ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "users.manage");
    const auto members = access::Members(tx, business_id);
    // The membership is searched among this business's own members, so an identifier from another
    // business gets the same not-found answer as one that does not exist.
    const auto member = std::find_if(members.begin(), members.end(),
                                     [&](const access::Member& m) { return m.membership_id == membership_id; });
    if (member == members.end()) throw NotFound("PGRST116", "El usuario no pertenece a este negocio.");
    const auto account = auth::FindAccount(tx, member->account_id);
    // Three things must hold: the membership is pending, its account exists, and that account has
    // no password. The invitation link is for creating the first password, so it is not sent to
    // someone who already has one.
    if (member->status != "invited" || !account || account->password_hash) {
      throw Refusal("INVITATION_NOT_PENDING", "ese usuario ya aceptó su invitación.");
    }
    // Without an Addition the mail names nobody and offers no decline link.
    QueueInvitation(ctx, tx, *account, business_id, member->role);
    return account->email;
  });
  // Reached only when the write succeeded. Woken from inside it, the mailer could look before the
  // queued message is visible.
  ctx.services.mail.Wake();
  return Reply::Row({{"membership_id", membership_id}, {"email", email}});
}

// Adds a person to a business, creating the account if the address has none. The form is checked
// first, without touching the database; the right, the account, the duplicate check, the hourly
// count, the membership, the audit and the mail then share one write, so a refusal at any point
// leaves none of them behind.
json CreateBusinessUser(Context& ctx, const json& body) {
  if (!body.is_object()) throw Readable(ErrorKind::kBadRequest, "La solicitud no es válida.");
  const std::string business_id = Field(body, "businessId");
  const NewUser user{Trim(Field(body, "fullName")), AsciiLower(Trim(Field(body, "email"))), Field(body, "roleCode")};
  if (!IsUuid(business_id)) throw Readable(ErrorKind::kBadRequest, "Falta indicar el negocio.");
  if (auto problem = NewUserProblem(user)) throw Readable(ErrorKind::kBadRequest, *problem);
  if (!ctx.caller.signed_in()) throw Readable(ErrorKind::kUnauthenticated, "Inicia sesión para crear usuarios.");

  // The message is queued in the same write as the membership: no mail without the access. The
  // answer is the same whether the address had an account or not: adding people is no way to
  // learn who uses Tendalia. What the account's owner learns instead is who added them, with a
  // link that undoes it.
  ctx.services.db.Write([&](store::Tx& tx) {
    try {
      // The refusal is reworded because this function's clients show the sentence as it comes.
      // Every Error thrown by Require takes this form, whatever its kind was.
      access::Require(tx, ctx.caller, business_id, "users.manage");
    } catch (const Error&) {
      throw Readable(ErrorKind::kForbidden, "Tu rol no permite administrar usuarios en este negocio.");
    }
    auto account = auth::FindAccountByEmail(tx, user.email);
    // The new account has a name but no password, which is what makes the membership below start
    // as invited.
    if (!account) account = auth::CreateAccount(tx, user.email, user.full_name, std::nullopt, false);
    // Checked before the count, so adding the same person again is answered as a conflict and does
    // not use up the hour's allowance. A pending invitation counts as belonging; ResendInvitation
    // is the way to repeat its mail.
    if (access::MembershipOf(tx, account->id, business_id)) {
      throw Readable(ErrorKind::kConflict, "Ese correo ya pertenece a un usuario de este negocio.");
    }
    // Counted in this write: a refused addition rolls its count back with it.
    if (TooManyPeopleAdded(store::CountHit(tx, "people-added:" + business_id, kPeopleAddedWindowSeconds, NowUnix()))) {
      // Throwing undoes the hit just counted and also the account made a few lines above, so a
      // refused request leaves no orphan account.
      throw Error(ErrorKind::kTooMany, "RATE_LIMIT",
                  "Este negocio ya agregó muchas personas en la última hora. Espera un momento e inténtalo de nuevo.");
    }
    // Decided by the password, not by whether the account is new: someone invited by another
    // business who never set a password is invited here again, with a fresh link. Someone who has
    // one gets an active membership at once.
    const bool needs_password = !account->password_hash.has_value();
    access::AddMembership(tx, account->id, business_id, user.role, needs_password ? "invited" : "active");
    const auto adder = auth::FindAccount(tx, ctx.caller.account_id).value();
    // Must follow AddMembership, because the decline link names the membership just made and the
    // pointer read below relies on finding it.
    const Addition addition{
        adder.full_name.empty() ? adder.email : adder.full_name + " (" + adder.email + ")",
        IssueDeclineLink(ctx, tx, access::MembershipOf(tx, account->id, business_id)->membership_id)};
    // Recorded for both kinds of person. Someone without a password also gets a "member.invited"
    // record from QueueInvitation, so that addition leaves two.
    audit::Record(
        tx, ctx.caller,
        {business_id, "member.added", MemberSubject(*account), {}, {{"email", account->email}, {"role", user.role}}});
    if (needs_password) {
      QueueInvitation(ctx, tx, *account, business_id, user.role, addition);
    } else {
      const auto trade_name = ReadBusinessNames(tx, business_id).value().trade_name;
      // This mail carries no sign-in link, only the site's address: its reader already has a
      // password. The decline link is the way out of an access that took effect without their
      // consent.
      ctx.services.mail.Queue(tx, {account->email, "Te dieron acceso a " + trade_name + " en Tendalia",
                                   "Hola:\n\n" + addition.by + " te dio acceso a " + trade_name + " en Tendalia como " +
                                       access::RoleLabel(user.role).value_or(user.role) +
                                       ".\nIngresa con tu cuenta de siempre: " + ctx.services.config.public_url + "\n" +
                                       DeclineParagraph(addition)});
    }
  });
  ctx.services.mail.Wake();
  // Says nothing of which path was taken, in keeping with the rule above the write.
  return json{{"ok", true}};
}

// What is still under way at a branch, asked before it is closed so the screen can name it: a
// closed branch keeps all of it (the drawer can still be closed, the orders received or cancelled,
// the stock counts again when the branch is opened).
Reply GetBranchOpenWork(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "settings.manage");
    // kAny lets a closed branch be asked about as well; the branch must still belong to this
    // business.
    RequireBranch(tx, business_id, branch_id, BranchState::kAny);
    // The three answers come from one read, so they describe the same moment. They only inform:
    // closing a branch is not refused because of them.
    return Reply::Row({{"open_cash_session", cash::HasOpenSession(tx, business_id, branch_id)},
                       {"open_purchase_orders", purchasing::OpenOrderCount(tx, business_id, branch_id)},
                       {"stocked_products", inventory::StockedProductCount(tx, business_id, branch_id)}});
  });
}

// A branch name is kept as it shows: " Centro" and "Centro" are one name.
void SettleBranchName(store::Tx& tx, json& row, bool insert) {
  // An update that does not touch the name has nothing to settle.
  if (!row.contains("name")) return;
  if (!row["name"].is_string() || Trim(row["name"].get<std::string>()).empty()) {
    throw Error(ErrorKind::kBadRequest, "23514", "El nombre de la sucursal es obligatorio.");
  }
  const std::string name = Trim(row["name"].get<std::string>());
  // Already in its stored form, so the extra write is skipped.
  if (name == row["name"].get<std::string>()) return;
  row["name"] = name;
  // An insert has not been written yet, so changing `row` is enough: the trimmed name is what gets
  // stored.
  if (insert) return;
  // An update was written as sent; its stored form is settled here, where a twin name is refused.
  try {
    // The twin shows up only now: " Centro" was accepted as a different text from an existing
    // "Centro", and trimming makes them collide. The error thrown also undoes the update already
    // written.
    RenameBranch(tx, row["id"].get<std::string>(), name);
  } catch (const store::UniqueViolation&) {
    throw Error(ErrorKind::kDuplicate, "23505", kBranchNameTaken);
  }
}

}  // namespace

// Names the business a decline link is about without using the link up, so it can be asked
// repeatedly. An unknown, used or expired link gives the same empty answer.
std::optional<std::string> DeclineLinkBusiness(Services& services, const std::string& token) {
  const auto link = services.db.Read([&](store::Tx& tx) { return DeclineLinkByHash(tx, Sha256Hex(token)); });
  if (!link || link->used || link->expires_at <= NowUnix()) return std::nullopt;
  return link->trade_name;
}

// Carries out the decline and answers the name of the business left, or nothing if the link no
// longer works. It checks the link again inside its own write, since time may have passed since
// DeclineLinkBusiness looked.
std::optional<std::string> FollowDeclineLink(Services& services, const std::string& token) {
  const std::string hash = Sha256Hex(token);
  return services.db.Write([&](store::Tx& tx) -> std::optional<std::string> {
    const auto link = DeclineLinkByHash(tx, hash);
    // UseDeclineLink comes last, so only a link that passed the other checks is marked. Its result
    // is tested too: if it reports that it could not use the link, the membership stays.
    if (!link || link->used || link->expires_at <= NowUnix() || !UseDeclineLink(tx, hash)) return std::nullopt;
    // The link's row goes with the membership it removes.
    access::RemoveMembership(tx, link->membership_id);
    // Taken from the copy read before the removal, because the link's row is gone by now.
    return link->trade_name;
  });
}

// Creates a business together with what it needs to work: a first branch and an active
// administrator. It checks no rights and opens no transaction; the caller supplies both, and if a
// later step throws, the caller's transaction must be the one that undoes the earlier ones.
std::string CreateBusiness(store::Tx& tx, const std::string& account_id, const NewBusiness& business) {
  // The RUT may be empty here, but one that is given must be valid. The check is repeated for
  // callers that did not come through CreateBusinessWithAdmin.
  if (auto problem = NewBusinessProblem(business, false)) throw *problem;
  const std::string id = NewUuid();
  // The business goes in first, since the branch and the membership both refer to its id.
  InsertBusiness(tx, id, business, NewSlug(business.trade_name), account_id);
  InsertBranch(tx, id, "Casa matriz");
  access::AddMembership(tx, account_id, id, "admin", "active");
  return id;
}

// Inserts the name as given: the trimming and the refusals of the "branches" table do not run on
// this path, and neither does its audit.
void AddBranch(store::Tx& tx, const std::string& business_id, const std::string& name) {
  InsertBranch(tx, business_id, name);
}

// Ties names to handlers. A `false` after a type marks an argument the client may leave out, and
// handlers read those expecting an empty or absent value. The names must match the texts each
// handler passes to `args`, because nothing checks that at compile time.
void Register(rpc::Registry& procedures, rest::Registry& tables, functions::Registry& functions) {
  procedures.Add({"my_business_access", {}, MyBusinessAccess});
  procedures.Add({"record_session_event", {{"target_action", Type::kText}}, RecordSessionEvent});
  procedures.Add(
      {"create_business_with_admin",
       {{"business_trade_name", Type::kText}, {"business_legal_name", Type::kText}, {"business_rut", Type::kText}},
       CreateBusinessWithAdmin});
  procedures.Add({"get_business_settings", {{"target_business_id", Type::kUuid}}, GetBusinessSettings});
  procedures.Add({"update_business_settings",
                  {{"target_business_id", Type::kUuid},
                   {"target_trade_name", Type::kText},
                   {"target_legal_name", Type::kText},
                   {"target_rut", Type::kText, false},
                   {"target_address", Type::kText, false},
                   {"target_phone", Type::kText, false},
                   {"target_email", Type::kText, false},
                   {"target_vat_rate", Type::kNumber},
                   {"target_prices_include_vat", Type::kBoolean},
                   {"target_allow_negative_stock", Type::kBoolean},
                   {"target_receipt_footer", Type::kLongText, false},
                   {"target_receipt_show_rut", Type::kBoolean},
                   {"target_receipt_show_address", Type::kBoolean},
                   {"target_cash_rounding", Type::kBoolean, false},
                   {"target_scale_label_prefixes", Type::kArray, false},
                   {"target_scale_label_code_length", Type::kInteger, false},
                   {"target_scale_label_value", Type::kText, false}},
                  UpdateBusinessSettings});
  procedures.Add({"get_branch_open_work",
                  {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}},
                  GetBranchOpenWork});
  procedures.Add({"list_business_users", {{"target_business_id", Type::kUuid}}, ListBusinessUsers});
  procedures.Add({"resend_invitation",
                  {{"target_business_id", Type::kUuid}, {"target_membership_id", Type::kUuid}},
                  ResendInvitation});

  // Branches have no procedures of their own for creating and editing: the generic table does it,
  // with reading open to members, writing to settings.manage, and the two hooks below adding the
  // workspace's rules.
  tables.Add({.name = "branches",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"business_id", rest::ColumnType::kUuid},
                          {"name", rest::ColumnType::kText, true, true},
                          {.name = "address", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {.name = "phone", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {"is_active", rest::ColumnType::kBoolean, true},
                          {"created_at", rest::ColumnType::kTimestamp}},
              .read_code = "",
              .write_code = "settings.manage",
              .insertable = true,
              .updatable = true,
              .check =
                  [](Context&, store::Tx& tx, json& row, bool insert) {
                    // The name is settled first, on inserts and updates alike. The count after it
                    // concerns only updates that close a branch: with two open, closing one leaves
                    // 1 and passes; closing the other leaves 0 and is refused, which undoes it.
                    SettleBranchName(tx, row, insert);
                    // Every screen works in an active branch: a business is never left without one.
                    // An update is checked after it was written, so the count already leaves it out.
                    if (!insert && row.contains("is_active") && row["is_active"] == false &&
                        SettledActiveBranchCount(tx, row["business_id"].get<std::string>()) == 0) {
                      throw Refusal("LAST_ACTIVE_BRANCH", "el negocio debe conservar al menos una sucursal activa.");
                    }
                  },
              .duplicate_message = kBranchNameTaken,
              .after_write = AuditBranch});

  functions.Add("create-business-user", CreateBusinessUser);
}

}  // namespace tendalia::workspace
