/*
 * Serves the remote calls for a person's businesses, their settings and their users, plus the
 * branches table and the function that adds a user. Register ties each public name to its handler.
 * Handlers check the shape of the input first, then take a connection, and check the caller's
 * rights before they touch a given business. Writes of several rows share one transaction, so a
 * business comes with its first branch and administrator, and an added user with the message that
 * announces it. CreateBusiness, AddMember and AddBranch are the building blocks, and leave the
 * transaction to their caller.
 */
#include "workspace/workspace.h"

#include <sodium.h>

#include <cmath>

#include "access/rights.h"
#include "access/roles.h"
#include "auth/accounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "customers/rut.h"
#include "mail/outbox.h"
#include "workspace/sql.h"

namespace tendalia::workspace {
namespace {

using nlohmann::json;
using rpc::Arg;
using rpc::Args;
using rpc::Reply;
using rpc::Type;
using store::Transaction;

constexpr size_t kMaxNameLength = 200;
constexpr size_t kMaxTextLength = 2000;

// "Tendalia Demo" -> "tendalia-demo-3f9a1c": readable, and unique without asking anyone.
std::string NewSlug(const std::string& trade_name) {
  std::string slug;
  // Works byte by byte, so both bytes of an "é" fail the test below and collapse into one hyphen:
  // "Almacén Don Pepe" gives "almac-n-don-pepe".
  for (char c : AsciiLower(trade_name)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // A hyphen is added only after a letter or digit, so there is none at the start and never two
    // in a row.
    if (alnum)
      slug.push_back(c);
    else if (!slug.empty() && slug.back() != '-')
      slug.push_back('-');
    // Caps the readable part at 40, which with a hyphen and six hex digits makes at most 47
    // characters. The cut can leave a hyphen at the end, removed next so that it does not double
    // with the one before the suffix.
    if (slug.size() >= 40) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  unsigned char random[3];
  randombytes_buf(random, sizeof random);
  // Three bytes give six hex digits, and sodium_bin2hex also needs room for the closing zero.
  char hex[7];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return (slug.empty() ? "tienda" : slug) + "-" + hex;
}

// The counterpart of OrNull: what is saved empty is answered as JSON null.
store::Param TextOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  return text;
}

json OrNull(const store::Row& row, size_t i) { return row.is_null(i) ? json(nullptr) : json(row.text(i)); }

// Counts bytes, so an accented letter in UTF-8 uses up two of the limit.
void CheckLength(const std::string& value, size_t limit, const std::string& field) {
  if (value.size() > limit) throw Refusal("INVALID_INPUT", field + " es demasiado largo.");
}

// Reads by position, so the indexes must follow the column order of kSettings.
json SettingsJson(const store::Row& r) {
  // Whole rates go out as integers and others as decimals: 1900 becomes 19 and 1950 becomes 19.5.
  // Dividing as a double every time would write 19.0.
  const int64_t vat = r.integer(8);
  return {{"id", r.text(0)},
          {"trade_name", r.text(1)},
          {"legal_name", r.text(2)},
          {"rut", OrNull(r, 3)},
          {"address", OrNull(r, 4)},
          {"phone", OrNull(r, 5)},
          {"email", OrNull(r, 6)},
          {"currency_code", r.text(7)},
          {"vat_rate", vat % 100 == 0 ? json(vat / 100) : json(static_cast<double>(vat) / 100.0)},
          {"prices_include_vat", r.boolean(9)},
          {"allow_negative_stock", r.boolean(10)},
          {"receipt_footer", OrNull(r, 11)},
          {"receipt_show_rut", r.boolean(12)},
          {"receipt_show_address", r.boolean(13)},
          {"public_store_slug", r.text(14)},
          {"time_zone", r.text(15)}};
}

// Needs no check of rights because the query is bound to the caller's own account.
Reply MyBusinessAccess(Context& ctx, const Args&) {
  auto conn = ctx.services.db.acquire();
  json rows = json::array();
  for (const auto& r : conn->query(sql::kBusinessAccess, {ctx.caller.account_id}).rows) {
    // The permissions are worked out from the role at each call, so a change in what a role allows
    // reaches clients with their next request. A role without a label is shown by its code.
    const std::string role = r.text(3);
    rows.push_back({{"business_id", r.text(0)},
                    {"trade_name", r.text(1)},
                    {"legal_name", r.text(2)},
                    {"role", role},
                    {"role_name", access::RoleLabel(role).value_or(role)},
                    {"permission_codes", access::PermissionCodes(role)}});
  }
  return Reply::Rows(std::move(rows));
}

Reply RecordSessionEvent(Context& ctx, const Args& args) {
  const std::string action = args.text("target_action");
  // Only these two words reach the table, since the text comes straight from the client.
  if (action != "login" && action != "logout") throw BadRequest("target_action debe ser login o logout.");
  auto conn = ctx.services.db.acquire();
  // The user agent is cut to 300 bytes; substr from 0 accepts shorter texts, the empty one
  // included.
  conn->query(sql::kInsertSessionEvent, {NewUuid(), ctx.caller.account_id, ctx.caller.session_id, action,
                                         ctx.user_agent.substr(0, 300), NowIso()});
  return Reply::Nothing();
}

// Lets a confirmed account without any membership open its own business. The input is checked
// before a connection is taken; what depends on stored data is checked inside the transaction,
// where it cannot change between the check and the inserts.
Reply CreateBusinessWithAdmin(Context& ctx, const Args& args) {
  const NewBusiness business{Trim(args.text("business_trade_name")), Trim(args.text("business_legal_name")),
                             Trim(args.text("business_rut"))};
  if (business.trade_name.empty() || business.legal_name.empty()) {
    throw Refusal("INVALID_INPUT", "El nombre comercial y la razón social son obligatorios.");
  }
  // Tested here because CreateBusiness itself accepts an empty RUT and stores it as null.
  if (!customers::IsValidRut(business.rut)) throw Refusal("INVALID_RUT", "El RUT no es válido.");
  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  // Taking the account's row first serialises two submissions of the same person.
  conn->query(sql::kLockAccount, {ctx.caller.account_id});
  // An account that has no row counts as not confirmed.
  const auto confirmed = conn->query(sql::kAccountConfirmed, {ctx.caller.account_id});
  if (confirmed.rows.empty() || !confirmed.rows[0].boolean(0)) {
    throw Refusal("EMAIL_NOT_CONFIRMED", "Confirma tu correo antes de crear un negocio.");
  }
  // Has to come after the lock: the second of two submissions waits there, then finds the
  // membership made by the first and is refused. Checked earlier, both could pass and make two
  // businesses.
  if (!conn->query(sql::kAnyMembership, {ctx.caller.account_id}).rows.empty()) {
    throw Refusal("MEMBERSHIP_ALREADY_EXISTS", "La cuenta ya pertenece a un negocio.");
  }
  // Uses the same connection, so its inserts belong to this transaction and stand only once commit
  // is reached.
  const std::string id = CreateBusiness(*conn, ctx.caller.account_id, business);
  tx.commit();
  return Reply::Row({{"business_id", id}, {"trade_name", business.trade_name}});
}

Reply GetBusinessSettings(Context& ctx, const Args& args) {
  const std::string business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  // Comes before the read, so a caller without access is refused before the answer can tell
  // whether the business exists.
  access::Require(*conn, ctx.caller, business_id, "");
  const auto found = conn->query(sql::kSettings, {business_id});
  if (found.rows.empty()) throw NotFound("PGRST116", "El negocio no existe.");
  return Reply::Row(SettingsJson(found.rows[0]));
}

Reply UpdateBusinessSettings(Context& ctx, const Args& args) {
  const std::string business_id = args.text("target_business_id");
  const std::string trade_name = Trim(args.text("target_trade_name"));
  const std::string legal_name = Trim(args.text("target_legal_name"));
  const std::string email = Trim(args.text("target_email"));
  const double vat = args.number("target_vat_rate");
  // Tested on the trimmed names, so a name made of spaces counts as missing.
  if (trade_name.empty() || legal_name.empty()) {
    throw Refusal("INVALID_INPUT", "El nombre comercial y la razón social son obligatorios.");
  }
  if (!email.empty() && !IsEmailAddress(email)) throw Refusal("INVALID_INPUT", "El correo no es válido.");
  // The rate is kept in hundredths, so it must be whole after multiplying by 100. The tolerance
  // absorbs binary rounding: 19.99 may land a hair away from 1999 and passes, while 19.005 gives
  // 1900.5, is off by a half and is refused.
  const double hundredths = vat * 100;
  if (vat < 0 || vat > 100 || std::fabs(hundredths - std::round(hundredths)) > 1e-6) {
    throw Refusal("INVALID_INPUT", "La tasa de IVA debe estar entre 0 y 100, con hasta dos decimales.");
  }
  // Measures the texts as sent, so spaces that trimming would remove still count. The field's own
  // name goes into the message.
  for (const char* field :
       {"target_trade_name", "target_legal_name", "target_rut", "target_address", "target_phone", "target_email"}) {
    CheckLength(args.text(field), kMaxNameLength, field);
  }
  // The footer has the larger limit and is not trimmed, because leading spaces can be part of its
  // layout.
  CheckLength(args.text("target_receipt_footer"), kMaxTextLength, "target_receipt_footer");

  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  // Asked inside the write transaction, so the right is checked together with the change it
  // allows.
  access::Require(*conn, ctx.caller, business_id, "settings.manage");
  conn->query(
      sql::kUpdateSettings,
      {business_id, trade_name, legal_name, TextOrNull(Trim(args.text("target_rut"))),
       TextOrNull(Trim(args.text("target_address"))), TextOrNull(Trim(args.text("target_phone"))), TextOrNull(email),
       static_cast<int64_t>(std::llround(hundredths)), args.boolean("target_prices_include_vat"),
       args.boolean("target_allow_negative_stock"), TextOrNull(args.text("target_receipt_footer")),
       args.boolean("target_receipt_show_rut"), args.boolean("target_receipt_show_address"), NowIso()});
  // Read back before the commit, so the answer shows this transaction's own view and not a later
  // change.
  const auto found = conn->query(sql::kSettings, {business_id});
  tx.commit();
  return Reply::Row(SettingsJson(found.rows[0]));
}

Reply ListBusinessUsers(Context& ctx, const Args& args) {
  const std::string business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  // The list holds names and e-mail addresses, so belonging to the business is not enough.
  access::Require(*conn, ctx.caller, business_id, "users.manage");
  json rows = json::array();
  for (const auto& r : conn->query(sql::kBusinessUsers, {business_id}).rows) {
    // Unlike MyBusinessAccess, a role without a label gets a null name here; its code is still
    // sent beside it.
    const auto label = access::RoleLabel(r.text(3));
    rows.push_back({{"membership_id", r.text(0)},
                    {"full_name", r.text(1)},
                    {"email", r.text(2)},
                    {"role", r.text(3)},
                    {"role_name", label ? json(*label) : json(nullptr)},
                    {"status", r.text(4)}});
  }
  return Reply::Rows(std::move(rows));
}

// The function's refusals: a readable Spanish sentence in `error`.
Error Readable(ErrorKind kind, const std::string& sentence) { return Error(kind, "INVALID_REQUEST", sentence); }

// A missing field and one of the wrong type both come back empty, so they end in the ordinary
// refusals of CreateBusinessUser and not in a JSON type error.
std::string Field(const json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Adds a person to a business by e-mail, making the account if there is none. The body is fully
// checked first; then one write looks up or creates the account, adds the membership and queues
// the message. An account without a password gets a link to set one, any other just a notice.
json CreateBusinessUser(Context& ctx, const json& body) {
  if (!body.is_object()) throw Readable(ErrorKind::kBadRequest, "La solicitud no es válida.");
  const std::string business_id = Field(body, "businessId");
  const std::string full_name = Trim(Field(body, "fullName"));
  const std::string email = AsciiLower(Trim(Field(body, "email")));
  const std::string role = Field(body, "roleCode");
  if (!IsUuid(business_id)) throw Readable(ErrorKind::kBadRequest, "Falta indicar el negocio.");
  // The two ends use different measures: visible length for the minimum, bytes for the maximum.
  if (VisibleLength(full_name) < 2 || full_name.size() > kMaxNameLength) {
    throw Readable(ErrorKind::kBadRequest, "Ingresa el nombre completo (al menos 2 caracteres).");
  }
  if (TextProblem(full_name, TextShape::kLine, kMaxLineChars)) {
    throw Readable(ErrorKind::kBadRequest, "El nombre completo tiene caracteres no permitidos.");
  }
  if (!IsEmailAddress(email)) throw Readable(ErrorKind::kBadRequest, "Ingresa un correo electrónico válido.");
  if (!access::IsRole(role)) throw Readable(ErrorKind::kBadRequest, "Elige un rol válido.");
  // Comes after the checks of the body, so a malformed request is told so even when nobody is
  // signed in.
  if (!ctx.caller.signed_in()) throw Readable(ErrorKind::kUnauthenticated, "Inicia sesión para crear usuarios.");

  // The message is queued in the same write as the membership: no mail without the access.
  const json answer = ctx.services.db.Write([&](store::Tx& tx) {
    auto& conn = tx.connection();
    // Whatever Error the check throws becomes the same forbidden answer, in the form this
    // function's clients expect. It stays the first step of the write, so a refused caller learns
    // nothing about the e-mail.
    try {
      access::Require(conn, ctx.caller, business_id, "users.manage");
    } catch (const Error&) {
      throw Readable(ErrorKind::kForbidden, "Tu rol no permite administrar usuarios en este negocio.");
    }
    auto account = auth::FindAccountByEmail(tx, email);
    // Must be taken before the next line, which fills account in either case.
    const bool new_account = !account;
    // Made without a password and not confirmed. The name typed by the administrator is used only
    // for a new account; an existing one keeps its own.
    if (!account) account = auth::CreateAccount(tx, email, full_name, std::nullopt, false);
    // Repeating a request that went through ends here, so nobody gets a second membership or a
    // second message.
    if (!tx.query(sql::kMembershipOf, {account->id, business_id}).rows.empty()) {
      throw Readable(ErrorKind::kConflict, "Ese correo ya pertenece a un usuario de este negocio.");
    }
    // Not the same as new_account: someone invited earlier who never set a password has an account
    // already but still needs the link. In that case the answer says invited true and new_account
    // false.
    const bool needs_password = !account->password_hash.has_value();
    AddMember(conn, account->id, business_id, role, needs_password ? "invited" : "active");
    const auto trade_name = tx.query(sql::kTradeName, {business_id}).rows.at(0).text(0);
    const std::string role_label = access::RoleLabel(role).value_or(role);
    if (needs_password) {
      // Without an origin in the context, the link leads back to the configured public address.
      const std::string origin = ctx.origin.empty() ? ctx.services.config.public_url : ctx.origin;
      const std::string redirect = auth::ResolveRedirect(ctx.services.config, origin + "/restablecer-contrasena");
      // Issued in this same transaction, so the link, the membership and the message are saved
      // together or not at all.
      const std::string link = auth::IssueLink(ctx.services, tx, account->id, auth::LinkKind::kInvite, redirect);
      ctx.services.mail.Queue(
          tx, {account->email, "Te invitaron a " + trade_name + " en Tendalia",
               "Hola " + full_name + ":\n\nTe dieron acceso a " + trade_name + " en Tendalia como " + role_label +
                   ".\nAbre este enlace para crear tu contraseña (vence en 7 días y sirve "
                   "una sola vez):\n\n" +
                   link + "\n"});
    } else {
      // This person can already sign in, so the message carries no link that would set a password.
      ctx.services.mail.Queue(tx,
                              {account->email, "Te dieron acceso a " + trade_name + " en Tendalia",
                               "Hola:\n\nTe dieron acceso a " + trade_name + " en Tendalia como " + role_label +
                                   ".\nIngresa con tu cuenta de siempre: " + ctx.services.config.public_url + "\n"});
    }
    return json{{"ok", true}, {"user_id", account->id}, {"invited", needs_password}, {"new_account", new_account}};
  });
  // Called only after the write has returned, when the queued message can be seen outside the
  // transaction. If the write throws, this is skipped.
  ctx.services.mail.Wake();
  return answer;
}

}  // namespace

// Makes three inserts that belong together, so the caller must hold a transaction; without one a
// failure could leave a business that nobody can enter. The business goes first because the other
// two rows carry its id.
std::string CreateBusiness(store::Connection& conn, const std::string& account_id, const NewBusiness& business) {
  // Repeated for every caller, since not all of them come through the remote call with its own
  // checks.
  CheckLength(business.trade_name, kMaxNameLength, "business_trade_name");
  CheckLength(business.legal_name, kMaxNameLength, "business_legal_name");
  CheckLength(business.rut, kMaxNameLength, "business_rut");
  const std::string id = NewUuid();
  // Taken once, for both the creation and the update time.
  const std::string now = NowIso();
  conn.query(sql::kInsertBusiness, {id, business.trade_name, business.legal_name, TextOrNull(business.rut),
                                    NewSlug(business.trade_name), account_id, now});
  AddBranch(conn, id, "Casa matriz");
  // Active at once: the creator needs no invitation to their own business.
  AddMember(conn, account_id, id, "admin", "active");
  return id;
}

// Does not look for an existing membership or test the role. CreateBusinessUser does both
// beforehand, and CreateBusiness has just made the business id, so no membership can exist for it.
void AddMember(store::Connection& conn, const std::string& account_id, const std::string& business_id,
               const std::string& role, const std::string& status) {
  conn.query(sql::kInsertMembership, {NewUuid(), account_id, business_id, role, status, NowIso()});
}

// Each call adds another branch, with no test for a repeated name.
void AddBranch(store::Connection& conn, const std::string& business_id, const std::string& name) {
  conn.query(sql::kInsertBranch, {NewUuid(), business_id, name, NowIso()});
}

// The names given here are what clients call, so changing one breaks them even though the code
// still builds.
void Register(rpc::Registry& procedures, rest::Registry& tables, functions::Registry& functions) {
  procedures.Add({"my_business_access", {}, MyBusinessAccess});
  procedures.Add({"record_session_event", {{"target_action", Type::kText}}, RecordSessionEvent});
  procedures.Add(
      {"create_business_with_admin",
       {{"business_trade_name", Type::kText}, {"business_legal_name", Type::kText}, {"business_rut", Type::kText}},
       CreateBusinessWithAdmin});
  procedures.Add({"get_business_settings", {{"target_business_id", Type::kUuid}}, GetBusinessSettings});
  // The fields with a third value of false are exactly those that UpdateBusinessSettings saves as
  // null when empty.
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
                   {"target_receipt_show_address", Type::kBoolean}},
                  UpdateBusinessSettings});
  procedures.Add({"list_business_users", {{"target_business_id", Type::kUuid}}, ListBusinessUsers});

  // Branches are read and written through the generic table layer, with no handler of their own.
  // Writing asks for the same right as changing the settings.
  tables.Add({.name = "branches",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"business_id", rest::ColumnType::kUuid},
                          {"name", rest::ColumnType::kText, true, true},
                          {.name = "address", .type = rest::ColumnType::kText, .writable = true, .nullable = true},
                          {"is_active", rest::ColumnType::kBoolean, true},
                          {"created_at", rest::ColumnType::kTimestamp}},
              .read_code = "",
              .write_code = "settings.manage",
              .insertable = true,
              .updatable = true,
              .check = [](Context&, store::Connection&, const json& row, bool) {
                // The name is looked at only when the row has one, so an update of just is_active
                // passes. A null, a number or a text of spaces is refused. The row is const here,
                // so the name is tested trimmed but not changed. 23514 is PostgreSQL's code for a
                // failed check constraint.
                if (row.contains("name") &&
                    (!row["name"].is_string() || Trim(row["name"].get<std::string>()).empty())) {
                  throw Error(ErrorKind::kBadRequest, "23514", "El nombre de la sucursal es obligatorio.");
                }
              }});

  // Registered apart from the procedures because it takes a raw JSON body with no declared
  // arguments, which is why CreateBusinessUser checks every field itself.
  functions.Add("create-business-user", CreateBusinessUser);
}

}  // namespace tendalia::workspace
