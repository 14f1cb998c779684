/*
 * Judges a manual stock adjustment from its own values, without looking at the stock. The kind is
 * checked first because the sign test depends on it: IsEntryKind answers false for an unknown kind
 * just as for an exit. The first problem found is the one returned.
 */
#include "inventory/rules.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace tendalia::inventory {
namespace {
constexpr std::array<std::string_view, 9> kManualKinds = {
    "manual_in", "purchase", "return_in", "manual_out", "loss", "damage", "expiration", "internal_use", "return_out"};
}

bool IsManualKind(std::string_view kind) {
  return std::find(kManualKinds.begin(), kManualKinds.end(), kind) != kManualKinds.end();
}

bool IsEntryKind(std::string_view kind) { return kind == "manual_in" || kind == "purchase" || kind == "return_in"; }

std::optional<Error> AdjustmentProblem(const Adjustment& a) {
  if (!IsManualKind(a.kind)) return Refusal("INVALID_MOVEMENT_TYPE", "tipo de movimiento desconocido: " + a.kind);
  if (!a.delta_milli || *a.delta_milli == 0) {
    return Refusal("INVALID_QUANTITY", "la cantidad debe ser distinta de cero y tener hasta tres decimales.");
  }
  // Zero is refused above, so "not positive" means negative here: a loss of 250 gives true !=
  // false and is refused, a loss of -250 gives false != false and passes.
  if ((*a.delta_milli > 0) != IsEntryKind(a.kind)) {
    return Refusal("INVALID_QUANTITY", "el signo de la cantidad no corresponde al tipo de movimiento.");
  }
  if (VisibleLength(a.reason) < 2) return Refusal("INVALID_REASON", "el motivo debe tener al menos 2 caracteres.");
  // A cost marked as given but holding no value is refused; one not given is not looked at.
  if (a.unit_cost_given && (!a.unit_cost_cents || *a.unit_cost_cents < 0)) {
    return Refusal("INVALID_INPUT", "el costo unitario no es válido.");
  }
  return std::nullopt;
}

}  // namespace tendalia::inventory
