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
