/*
 * Runs the statements of sql.h inside the caller's transaction and turns rows into typed values.
 * Nothing here commits or validates: callers pass checked input and decide when the transaction
 * ends. Empty optional texts become null on the way in and empty optionals on the way out. Reads
 * of a single record answer nullopt when there is no row, and the two operations that must hold up
 * under concurrent calls rely on a row lock and on a count of changed rows.
 */
#include "workspace/store.h"

#include "core/clock.h"
#include "core/ids.h"
#include "workspace/sql.h"

namespace tendalia::workspace {
namespace {

// Null rather than an empty text, so that "not given" has one stored form.
store::Param TextOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  return text;
}

}  // namespace

// The slug arrives complete, suffix included; a RUT not known yet is stored as null.
void InsertBusiness(store::Tx& tx, const std::string& id, const NewBusiness& b, const std::string& slug,
                    const std::string& created_by) {
  tx.query(sql::kInsertBusiness, {id, b.trade_name, b.legal_name, TextOrNull(b.rut), slug, created_by, NowIso()});
}

std::optional<BusinessNames> ReadBusinessNames(store::Tx& tx, const std::string& business_id) {
  const auto found = tx.query(sql::kBusinessNames, {business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return BusinessNames{r.text("id"), r.text("trade_name"), r.text("legal_name")};
}

// The nullable columns go through optional_text, and the stored prefix text such as "20,21" is
// split into a list.
std::optional<BusinessSettings> ReadSettings(store::Tx& tx, const std::string& business_id) {
  const auto found = tx.query(sql::kSettings, {business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return BusinessSettings{.id = r.text("id"),
                          .trade_name = r.text("trade_name"),
                          .legal_name = r.text("legal_name"),
                          .rut = r.optional_text("rut"),
                          .address = r.optional_text("address"),
                          .phone = r.optional_text("phone"),
                          .email = r.optional_text("email"),
                          .receipt_footer = r.optional_text("receipt_footer"),
                          .currency_code = r.text("currency_code"),
                          .public_store_slug = r.text("public_store_slug"),
                          .time_zone = r.text("time_zone"),
                          .vat_hundredths = r.integer("vat_rate_hundredths"),
                          .prices_include_vat = r.boolean("prices_include_vat"),
                          .allow_negative_stock = r.boolean("allow_negative_stock"),
                          .receipt_show_rut = r.boolean("receipt_show_rut"),
                          .receipt_show_address = r.boolean("receipt_show_address"),
                          .cash_rounding = r.boolean("cash_rounding"),
                          .scale_label_prefixes = ScalePrefixesOf(r.text("scale_label_prefixes")),
                          .scale_label_code_length = r.integer("scale_label_code_length"),
                          .scale_label_value = r.text("scale_label_value")};
}

void WriteSettings(store::Tx& tx, const std::string& business_id, const SettingsChange& c, int64_t vat_hundredths) {
  // The values follow $1 to $18 in order. Each of the last four is null when not sent, which keeps
  // the stored value. A list of prefixes that was sent but is empty still goes in as a text, not
  // as null, so a shop can drop its scale; passing it through TextOrNull would silently keep the
  // old prefixes. Both arms name store::Param because the conditional operator needs a common
  // type.
  tx.query(sql::kUpdateSettings,
           {business_id, c.trade_name, c.legal_name, TextOrNull(c.rut), TextOrNull(c.address), TextOrNull(c.phone),
            TextOrNull(c.email), vat_hundredths, c.prices_include_vat, c.allow_negative_stock,
            TextOrNull(c.receipt_footer), c.receipt_show_rut, c.receipt_show_address, NowIso(),
            c.cash_rounding ? store::Param(*c.cash_rounding) : store::Param(nullptr),
            c.scale_label_prefixes ? store::Param(ScalePrefixesText(*c.scale_label_prefixes)) : store::Param(nullptr),
            c.scale_label_code_length ? store::Param(*c.scale_label_code_length) : store::Param(nullptr),
            c.scale_label_value ? store::Param(*c.scale_label_value) : store::Param(nullptr)});
}

// The new id is made here and not returned.
void InsertBranch(store::Tx& tx, const std::string& business_id, const std::string& name) {
  tx.query(sql::kInsertBranch, {NewUuid(), business_id, name, NowIso()});
}

void RenameBranch(store::Tx& tx, const std::string& branch_id, const std::string& name) {
  tx.query(sql::kRenameBranch, {branch_id, name});
}

std::optional<Branch> BranchOfBusiness(store::Tx& tx, const std::string& business_id, const std::string& branch_id) {
  // The branch id goes first, the reverse of this function's own parameters, because it is $1. A
  // branch of another business gives no row, just like an unknown one.
  const auto found = tx.query(sql::kBranchOfBusiness, {branch_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return Branch{r.text("id"), r.text("name"), r.boolean("is_active")};
}

int64_t SettledActiveBranchCount(store::Tx& tx, const std::string& business_id) {
  // The result is not needed, only the lock. With two active branches and two closings at once,
  // the second waits here until the first transaction ends, and so does not count a branch that is
  // about to close.
  tx.query(sql::kLockBusiness, {business_id});
  // COUNT without grouping always gives one row, so at(0) holds even for a business with no
  // branches.
  return tx.query(sql::kActiveBranchCount, {business_id}).rows.at(0).integer("active");
}

// Takes the hash, not the token itself, and expires_at as a point in time, not a duration.
void InsertDeclineLink(store::Tx& tx, const std::string& token_hash, const std::string& membership_id,
                       int64_t expires_at) {
  tx.query(sql::kInsertDeclineLink, {token_hash, membership_id, NowIso(), expires_at});
}

std::optional<DeclineLink> DeclineLinkByHash(store::Tx& tx, const std::string& token_hash) {
  const auto found = tx.query(sql::kDeclineLinkByHash, {token_hash});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return DeclineLink{r.text("membership_id"), r.text("trade_name"), r.integer("expires_at"), r.boolean("used")};
}

// The statement only touches an unused link, so a second call changes no row and gets false, as
// does an unknown hash. Expiry is not tested here; the caller compares expires_at from
// DeclineLinkByHash.
bool UseDeclineLink(store::Tx& tx, const std::string& token_hash) {
  return tx.query(sql::kUseDeclineLink, {token_hash, NowIso()}).changes == 1;
}

// The user agent is stored as given, so any shortening is up to the caller.
void InsertSessionEvent(store::Tx& tx, const std::string& account_id, const std::string& session_id,
                        const std::string& action, const std::string& user_agent) {
  tx.query(sql::kInsertSessionEvent, {NewUuid(), account_id, session_id, action, user_agent, NowIso()});
}

}  // namespace tendalia::workspace
