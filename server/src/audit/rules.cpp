/*
 * Computes and checks the hash chain that ties a business's events together, and holds the list of
 * action codes and the conversion of calendar days to instants. Canonical turns an event into one
 * fixed text, HashOf hashes it, and since that text includes the previous event's hash, changing
 * an event affects the links after it. ChainWalk repeats the computation over stored events: Next
 * must get them in number order, and End comes after the last one.
 */
#include "audit/rules.h"

#include <date/date.h>
#include <date/tz.h>
#include <sodium.h>

#include <algorithm>
#include <sstream>

#include "core/clock.h"

namespace tendalia::audit {

using nlohmann::json;

namespace {
// Keeps an absent text (null) apart from an empty one (""), so the two hash differently.
json TextOrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
}  // namespace

// Field order, version tag and spelling are all part of the hash: altering any of them makes every
// stored event fail its check. Quoting inside a JSON array keeps fields apart, so "ab", "c" and
// "a", "bc" give different texts. The before and after values go in as stored strings, without
// being parsed again.
std::string Canonical(const StoredEvent& e) {
  const json fields =
      json::array({"tendalia-audit-1", e.prev_hash, e.business_id, e.seq, e.occurred_at, TextOrNull(e.actor_account_id),
                   e.actor_role, e.actor_name, e.action, e.subject_kind, e.subject_id, e.subject_label, e.before_values,
                   e.after_values, TextOrNull(e.reason)});
  // A byte that is not UTF-8 is written the same way each time, so the hash stays reproducible.
  return fields.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // 32 bytes make 64 hex digits, plus one place for the terminating zero that sodium_bin2hex
  // writes.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string HashOf(const StoredEvent& event) { return Sha256Hex(Canonical(event)); }

// With price 100 and name A before, and price 120 and name A after, the answer is {price: 100} and
// {price: 120}. A key missing on one side and null on the other counts as unchanged.
std::pair<json, json> Changed(const json& before, const json& after) {
  json was = json::object(), now = json::object();
  const auto value = [](const json& object, const std::string& key) {
    return object.is_object() && object.contains(key) ? object.at(key) : json(nullptr);
  };
  // A key present on both sides is listed twice, which is harmless: the second round writes the
  // same values again.
  std::vector<std::string> keys;
  for (const auto* side : {&before, &after}) {
    if (!side->is_object()) continue;
    for (const auto& item : side->items()) keys.push_back(item.key());
  }
  for (const auto& key : keys) {
    const json a = value(before, key), b = value(after, key);
    if (a == b) continue;
    was[key] = a;
    now[key] = b;
  }
  return {was, now};
}

// Null is written as {}, so the stored text is an object even when no values were given.
std::string StoredJson(const json& values) {
  return (values.is_null() ? json::object() : values).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Break> ChainWalk::Next(const StoredEvent& e) {
  // Expecting 3, an event numbered 5 is reported as 3 missing, and one numbered 2 as 2 repeated.
  if (e.seq != expected_) {
    // Name the first number that is not there (or the one seen twice).
    return Break{e.business_id, e.seq < expected_ ? e.seq : expected_,
                 e.seq < expected_ ? "event number repeated" : "event missing"};
  }
  // Catches what the next check cannot: if event 2 is rewritten along with its own hash, it
  // matches itself, but event 3 still carries the old hash.
  if (e.prev_hash != previous_) return Break{e.business_id, e.seq, "does not continue the previous event's hash"};
  if (HashOf(e) != e.hash) return Break{e.business_id, e.seq, "hash does not match its fields"};
  // The walk moves on only after all three checks pass.
  previous_ = e.hash;
  ++expected_;
  return std::nullopt;
}

std::optional<Break> ChainWalk::End(const std::string& business_id, int64_t last_seq,
                                    const std::string& last_hash) const {
  // After events 1 and 2, expected_ is 3: a recorded end of 3 means event 3 is missing, and one of
  // 1 means event 2 lies beyond the end. For a chain with no events, the end must be 0 with the
  // genesis hash.
  if (last_seq >= expected_) return Break{business_id, expected_, "event missing"};
  if (last_seq < expected_ - 1) return Break{business_id, last_seq + 1, "event beyond the end of the chain"};
  if (last_hash != previous_) return Break{business_id, last_seq, "does not match the chain's recorded end"};
  return std::nullopt;
}

// Takes the events of one business in number order. It is given no recorded end, so it cannot tell
// that events were cut from the tail.
std::optional<Break> FirstBreak(const std::vector<StoredEvent>& events) {
  ChainWalk walk;
  for (const auto& e : events) {
    if (auto fault = walk.Next(e)) return fault;
  }
  return std::nullopt;
}

const std::vector<ActionCode>& ActionCodes() {
  // Built once, on first use, and kept until the program ends, so the returned reference stays
  // valid. Codes are stored in events and hashed, so renaming one leaves old events under a code
  // that IsActionCode no longer knows.
  static const std::vector<ActionCode> kCodes = {
      {"sale.cancelled", "Venta anulada"},
      {"sale.returned", "Devolución"},
      {"sale.discount_over_limit", "Descuento sobre el límite del cajero"},
      {"sale.offline_discarded", "Venta sin conexión descartada"},
      {"sale.offline_differed", "Venta sin conexión con precio o stock distinto"},
      {"cash.session_opened", "Caja abierta"},
      {"cash.session_closed", "Caja cerrada"},
      {"cash.movement_registered", "Movimiento de caja"},
      {"cash.drawer_opened", "Cajón abierto sin venta"},
      {"stock.adjusted", "Ajuste de stock"},
      {"stock.transferred", "Transferencia de stock"},
      {"product.price_changed", "Cambio de precio"},
      {"product.cost_changed", "Cambio de costo"},
      {"product.deactivated", "Producto desactivado"},
      {"product.reactivated", "Producto reactivado"},
      {"category.deactivated", "Categoría desactivada"},
      {"branch.opened", "Sucursal abierta"},
      {"branch.closed", "Sucursal cerrada"},
      {"member.added", "Persona agregada"},
      {"member.role_changed", "Cambio de rol"},
      {"member.removed", "Persona quitada"},
      {"member.invited", "Invitación enviada"},
      {"settings.business_changed", "Configuración del negocio"},
      {"settings.storefront_changed", "Configuración de la tienda online"},
      {"settings.tax_changed", "Configuración tributaria"},
      {"tax.certificate_loaded", "Certificado digital cargado"},
      {"tax.folios_loaded", "Archivo de folios cargado"},
      {"payroll.settlement_saved", "Liquidación guardada"},
      {"payroll.settlement_replaced", "Liquidación reemplazada"},
      {"report.exported", "Reporte exportado"},
  };
  return kCodes;
}

bool IsActionCode(std::string_view code) {
  const auto& codes = ActionCodes();
  // The string_view makes this compare the characters, not the pointers.
  return std::any_of(codes.begin(), codes.end(), [&](const ActionCode& a) { return a.code == code; });
}

std::optional<std::pair<std::string, std::string>> PeriodInstants(const std::string& from_day,
                                                                  const std::string& to_day, const std::string& zone) {
  const auto parse = [](const std::string& text) -> std::optional<date::local_days> {
    std::istringstream in(text);
    date::local_days day;
    in >> date::parse("%F", day);
    // The length check refuses what %F alone would let through, such as 2026-1-5 or text after the
    // date.
    if (in.fail() || text.size() != 10) return std::nullopt;
    return day;
  };
  const auto from = parse(from_day), to = parse(to_day);
  // Equal days are valid and mean a period of one day.
  if (!from || !to || *to < *from) return std::nullopt;
  // Throws when the zone's name is not in the time zone database.
  const auto* tz = date::locate_zone(zone);
  // A day that begins in a clock change (America/Santiago moves at midnight) begins at its first
  // existing instant.
  const auto start = [&](date::local_days day) {
    return ToIso(tz->to_sys(date::local_seconds(day), date::choose::earliest));
  };
  // The end is the start of the day after `to_day`, found on its own and not by adding 24 hours,
  // so days of 23 or 25 hours come out whole. For 2026-01-01 alone in America/Santiago, at UTC-3,
  // the period runs from 03:00 UTC that day to 03:00 UTC the next.
  return std::pair{start(*from), start(*to + date::days{1})};
}

}  // namespace tendalia::audit
