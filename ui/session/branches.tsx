import { useState } from "react";
import type { UseQueryResult } from "@tanstack/react-query";
import { callBackend, type CallResult } from "../shared/backend.ts";
import { serverRead, useServerRead, type ServerRead } from "../shared/query.ts";
import { branchIdRows, branchRows, type Branch } from "./answers.ts";
import { useBusiness } from "./BusinessProvider.tsx";

export type { Branch } from "./answers.ts";

/**
 * The active branches of a business, in the backend's order unless `orderByName` (inventory). Every
 * screen with a branch choice goes through here, so they all agree on what "active" means.
 */
export function listActiveBranches(
  businessId: string,
  options: { orderByName?: boolean } = {},
): Promise<CallResult<Branch[]>> {
  return callBackend(branchRows, (client) => {
    const query = client
      .from("branches")
      .select("id,name")
      .eq("business_id", businessId)
      .eq("is_active", true);
    return options.orderByName ? query.order("name", { ascending: true }) : query;
  });
}

/** The first active branch alone: where a new product's initial stock goes. */
export async function firstActiveBranchId(businessId: string): Promise<CallResult<string | null>> {
  const found = await callBackend(branchIdRows, (client) =>
    client
      .from("branches")
      .select("id")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .limit(1),
  );
  return found.error ? found : { data: found.data[0]?.id ?? null, error: null };
}

export function activeBranches(
  businessId: string,
  options: { orderByName?: boolean } = {},
): ServerRead<Branch[]> {
  return serverRead({
    businessId,
    reads: ["branches"],
    key: ["branches", options.orderByName ? "by-name" : "as-stored"],
    call: () => listActiveBranches(businessId, options),
  });
}

/** The selected branch stays while it is still listed; otherwise the first one, or none. */
export function chooseBranch(
  selectedId: string | null,
  branches: readonly { id: string }[],
): string | null {
  if (selectedId !== null && branches.some((branch) => branch.id === selectedId)) return selectedId;
  return branches[0]?.id ?? null;
}

/** The business and branch a per-branch read is for. */
export interface BranchScope {
  businessId: string;
  branchId: string;
}

export interface BranchChoice {
  branches: Branch[];
  selectedId: string | null;
  /** Null until a branch is selected: per-branch reads wait for it. */
  scope: BranchScope | null;
  select(branchId: string): void;
  /** For a per-branch list's ReadState: what it shows while there is no branch to read for. */
  waitsFor: { read: UseQueryResult<Branch[]>; none: string; failed: string };
}

export const noActiveBranchText = "Este negocio no tiene sucursales activas.";

/**
 * The active branches of the current business with one selected: the one picked while it is still
 * listed, else the first. A screen that keeps a copy for offline use passes its own read.
 */
export function useBranchChoice(
  options: {
    orderByName?: boolean;
    read?: (businessId: string) => ServerRead<Branch[]>;
  } = {},
): BranchChoice {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const [picked, setPicked] = useState<string | null>(null);
  const read =
    businessId === null
      ? null
      : (options.read?.(businessId) ??
        activeBranches(businessId, { orderByName: options.orderByName ?? false }));
  const branchesRead = useServerRead(read);
  const branches = branchesRead.data ?? [];
  const selectedId = chooseBranch(picked, branches);
  return {
    branches,
    selectedId,
    scope: businessId !== null && selectedId !== null ? { businessId, branchId: selectedId } : null,
    select: setPicked,
    waitsFor: {
      read: branchesRead,
      none: noActiveBranchText,
      failed: "No fue posible cargar las sucursales.",
    },
  };
}

export function BranchSelect(props: { choice: BranchChoice; disabled?: boolean }) {
  const { choice } = props;
  return (
    <select
      className="branch-choice"
      aria-label="Sucursal"
      value={choice.selectedId ?? ""}
      disabled={props.disabled}
      onChange={(event) => choice.select(event.target.value)}
    >
      {choice.selectedId === null ? <option value="" hidden /> : null}
      {choice.branches.map((branch) => (
        <option key={branch.id} value={branch.id}>
          {branch.name}
        </option>
      ))}
    </select>
  );
}
