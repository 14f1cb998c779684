#pragma once
// A sale's public address: made once, kept hashed (to look a visitor's token up) and sealed (to
// answer the same address again), valid for kAddressDays unless revoked.

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/sealed.h"
#include "store/database.h"

namespace tendalia::receipts {

struct Address {
  std::string token, expires_at;
};
// The sale's address, made now when it has none (or its last one ran out).
Address EnsureAddress(store::Tx& tx, const Sealer& sealer, const std::string& business_id, const std::string& sale_id,
                      Clock::time_point now);
// Whether there was one.
bool RevokeAddress(store::Tx& tx, const std::string& sale_id);

struct SharedSale {
  std::string sale_id, business_id;
};
// The sale a token opens, while its address stands.
std::optional<SharedSale> SaleOfToken(store::Tx& tx, const std::string& token, Clock::time_point now);

// The business a sale belongs to; nothing for an unknown sale.
std::optional<std::string> BusinessOfSale(store::Tx& tx, const std::string& sale_id);

}  // namespace tendalia::receipts
