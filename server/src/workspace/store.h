#pragma once
// Businesses, branches and session events in the database, as typed rows mapped by column name
// here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "workspace/branches.h"
#include "workspace/rules.h"

namespace tendalia::workspace {

struct BusinessNames {
  std::string id, trade_name, legal_name;
};

struct BusinessSettings {
  std::string id, trade_name, legal_name;
  std::optional<std::string> rut, address, phone, email, receipt_footer;
  std::string currency_code, public_store_slug, time_zone;
  int64_t vat_hundredths = 0;
  bool prices_include_vat = false, allow_negative_stock = false;
  bool receipt_show_rut = false, receipt_show_address = false;
  bool cash_rounding = true;                        // cash to the nearest ten pesos (Ley 20.956)
  std::vector<std::string> scale_label_prefixes{};  // none while the shop uses no scale
  int64_t scale_label_code_length = 5;
  std::string scale_label_value = "weight";
};

void InsertBusiness(store::Tx& tx, const std::string& id, const NewBusiness& business, const std::string& slug,
                    const std::string& created_by);
std::optional<BusinessNames> ReadBusinessNames(store::Tx& tx, const std::string& business_id);
std::optional<BusinessSettings> ReadSettings(store::Tx& tx, const std::string& business_id);
// Empty texts are stored as null; `vat_hundredths` is the checked rate.
void WriteSettings(store::Tx& tx, const std::string& business_id, const SettingsChange& change, int64_t vat_hundredths);

void InsertBranch(store::Tx& tx, const std::string& business_id, const std::string& name);
void RenameBranch(store::Tx& tx, const std::string& branch_id, const std::string& name);
std::optional<Branch> BranchOfBusiness(store::Tx& tx, const std::string& business_id, const std::string& branch_id);
// The active branches of the business, counted under a lock of the business row that lasts until
// the caller's transaction ends: two closings at the same time are counted one after the other.
int64_t SettledActiveBranchCount(store::Tx& tx, const std::string& business_id);

// A "No conozco este negocio" link as stored, with the name of the business it leads out of.
struct DeclineLink {
  std::string membership_id;
  std::string trade_name;
  int64_t expires_at = 0;  // Unix seconds
  bool used = false;
};
void InsertDeclineLink(store::Tx& tx, const std::string& token_hash, const std::string& membership_id,
                       int64_t expires_at);
// Nothing once its membership is gone (the link goes with it).
std::optional<DeclineLink> DeclineLinkByHash(store::Tx& tx, const std::string& token_hash);
// True only for the one call that marked the link used.
bool UseDeclineLink(store::Tx& tx, const std::string& token_hash);

void InsertSessionEvent(store::Tx& tx, const std::string& account_id, const std::string& session_id,
                        const std::string& action, const std::string& user_agent);

}  // namespace tendalia::workspace
