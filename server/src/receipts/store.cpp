/*
 * Issues, looks up and revokes receipt addresses, one row per sale, all inside the caller's
 * transaction. SaleOfToken hashes the visitor's token the same way EnsureAddress did, so both must
 * keep using Sha256Hex.
 */
#include "receipts/store.h"

#include "core/ids.h"
#include "receipts/receipts.h"
#include "receipts/sql.h"

namespace tendalia::receipts {

Address EnsureAddress(store::Tx& tx, const Sealer& sealer, const std::string& business_id, const std::string& sale_id,
                      Clock::time_point now) {
  // Must come first: an expired row would make the insert do nothing and be handed out again.
  tx.query(sql::kDeleteExpired, {sale_id, ToIso(now)});
  const auto token = RandomToken(32);  // 256 bits
  tx.query(sql::kInsertAddress, {sale_id, business_id, Sha256Hex(token), sealer.Seal(token), ToIso(now),
                                 ToIso(now + std::chrono::days(kAddressDays))});
  // Read back because the insert may have kept an earlier row, whose token then replaces the new
  // one.
  const auto row = tx.query(sql::kAddressOfSale, {sale_id}).rows.at(0);
  return {sealer.Unseal(row.text(0)), row.text(1)};
}

bool RevokeAddress(store::Tx& tx, const std::string& sale_id) {
  return tx.query(sql::kDeleteAddress, {sale_id}).changes > 0;
}

std::optional<SharedSale> SaleOfToken(store::Tx& tx, const std::string& token, Clock::time_point now) {
  const auto found = tx.query(sql::kAddressByToken, {Sha256Hex(token), ToIso(now)});
  if (found.rows.empty()) return std::nullopt;
  return SharedSale{found.rows[0].text(0), found.rows[0].text(1)};
}

std::optional<std::string> BusinessOfSale(store::Tx& tx, const std::string& sale_id) {
  const auto found = tx.query(sql::kSaleBusiness, {sale_id});
  if (found.rows.empty()) return std::nullopt;
  return found.rows[0].text(0);
}

}  // namespace tendalia::receipts
