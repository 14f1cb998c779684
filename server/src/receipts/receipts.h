#pragma once
// Receipts sent to the customer: a sale's public address (share_sale_receipt, revoke_sale_receipt),
// the page and files served there, and the receipt by e-mail (send_sale_receipt).

#include <httplib.h>

#include <cstdint>

#include "api/rpc.h"
#include "core/context.h"

namespace tendalia::receipts {

// An address lives this long from the time it was first shared.
inline constexpr int64_t kAddressDays = 180;
// The pages count, per client, the addresses that led nowhere: past this many in an hour the
// client is refused (429) until the hour is over. A customer opening a real address never counts.
inline constexpr int64_t kMissesPerClient = 30;
inline constexpr int64_t kWindowSeconds = 3600;
// E-mails of one sale's receipt in an hour, whoever sends them.
inline constexpr int64_t kMailsPerSale = 10;

inline constexpr const char* kPath = "/boleta/";

void Register(rpc::Registry& procedures);
void RegisterRoutes(httplib::Server& server, Services& services);

}  // namespace tendalia::receipts
