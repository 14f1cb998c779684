import { anyAnswer, callBackend, callProcedure, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { branchOpenWorkRow, branchRows, type BranchOpenWork, type BranchRow } from "./answers.ts";
import type { BranchRecord } from "./branchRules.ts";

export type { BranchRow } from "./answers.ts";

/** Every branch of the business, open or closed, by name: the settings list them all. */
export function listBranches(businessId: string): Promise<CallResult<BranchRow[]>> {
  return callBackend(branchRows, (client) =>
    client
      .from("branches")
      .select("id, name, address, phone, is_active")
      .eq("business_id", businessId)
      .order("name", { ascending: true }),
  );
}

export function allBranchesOf(businessId: string): ServerRead<BranchRow[]> {
  return serverRead({
    businessId,
    reads: ["branches"],
    key: ["branches", "all"],
    call: () => listBranches(businessId),
  });
}

export function createBranch(
  businessId: string,
  branch: BranchRecord,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("branches").insert({ business_id: businessId, ...branch }),
  );
}

export function updateBranch(
  businessId: string,
  branchId: string,
  branch: BranchRecord,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("branches").update(branch).eq("business_id", businessId).eq("id", branchId),
  );
}

/** The drawer, orders and stock still under way at a branch, to name them before it closes. */
export function getBranchOpenWork(
  businessId: string,
  branchId: string,
): Promise<CallResult<BranchOpenWork>> {
  return callProcedure(
    "get_branch_open_work",
    { target_business_id: businessId, target_branch_id: branchId },
    branchOpenWorkRow,
  );
}
