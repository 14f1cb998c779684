// The transfer dialog's choices and how its refusals read.
import type { CallError } from "../shared/backend.ts";
import { refusalText } from "../shared/errors.ts";

/** Where goods can go from the branch shown: every other active branch, in the choice's order. */
export function transferDestinations<T extends { id: string }>(
  branches: readonly T[],
  originId: string,
): T[] {
  return branches.filter((branch) => branch.id !== originId);
}

const refusals = [
  ["INSUFFICIENT_STOCK", "La sucursal de origen no tiene stock suficiente para el traspaso."],
  ["SAME_BRANCH", "Elige una sucursal de destino distinta del origen."],
  ["INVALID_BRANCH", "Una de las sucursales ya no está activa."],
] as const;

export function transferFailureText(error: CallError | null): string {
  return refusalText(error, refusals, "No fue posible registrar el traspaso.");
}
