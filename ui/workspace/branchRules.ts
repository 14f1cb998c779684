// What the branch dialogs send and how their refusals read.
import { refusalText } from "../shared/errors.ts";
import type { CallError } from "../shared/backend.ts";

export interface BranchDraft {
  name: string;
  address: string;
  phone: string;
  isActive: boolean;
}

/** The row written: texts trimmed, an empty address or phone stored as none. */
export interface BranchRecord {
  name: string;
  address: string | null;
  phone: string | null;
  is_active: boolean;
}

export function branchRecord(draft: BranchDraft): BranchRecord {
  const optional = (text: string) => (text.trim() === "" ? null : text.trim());
  return {
    name: draft.name.trim(),
    address: optional(draft.address),
    phone: optional(draft.phone),
    is_active: draft.isActive,
  };
}

export function draftOf(
  branch: { name: string; address: string | null; phone: string | null; is_active: boolean } | null,
): BranchDraft {
  return {
    name: branch?.name ?? "",
    address: branch?.address ?? "",
    phone: branch?.phone ?? "",
    isActive: branch?.is_active ?? true,
  };
}

const refusals = [
  ["BRANCH_NAME_EXISTS", "Ya existe una sucursal con ese nombre."],
  ["LAST_ACTIVE_BRANCH", "El negocio debe conservar al menos una sucursal activa."],
] as const;

export function branchSaveText(error: CallError | null, creating: boolean): string {
  return refusalText(
    error,
    refusals,
    creating ? "No fue posible crear la sucursal." : "No fue posible guardar la sucursal.",
  );
}

/**
 * What closing a branch leaves open, one phrase each, for the question asked first; empty when
 * nothing is under way. What is named stays reachable after the branch closes.
 */
export function openWorkPhrases(work: {
  open_cash_session: boolean;
  open_purchase_orders: number;
  stocked_products: number;
}): string[] {
  const phrases: string[] = [];
  if (work.open_cash_session) phrases.push("la caja abierta");
  if (work.open_purchase_orders === 1) phrases.push("1 orden de compra pendiente");
  if (work.open_purchase_orders > 1) {
    phrases.push(`${work.open_purchase_orders} órdenes de compra pendientes`);
  }
  if (work.stocked_products === 1) phrases.push("stock de 1 producto");
  if (work.stocked_products > 1) phrases.push(`stock de ${work.stocked_products} productos`);
  return phrases;
}

/** "a, b y c". */
export function joinPhrases(phrases: readonly string[]): string {
  if (phrases.length <= 1) return phrases.join("");
  return `${phrases.slice(0, -1).join(", ")} y ${phrases.at(-1)}`;
}
