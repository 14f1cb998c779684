import { useEffect, useState } from "react";
import { listActiveBranches, type Branch } from "../session/index.ts";
import { chooseBranch } from "./posRules.ts";

export interface BranchChoice {
  /** The business the list belongs to; screens load nothing for a list of another business. */
  businessId: string | null;
  branches: Branch[];
  selectedId: string | null;
  select(branchId: string): void;
}

/**
 * The active branches of the current business with one selected: the first of a new business's list,
 * or the one already selected when it is still listed.
 */
export function useBranchChoice(businessId: string | null): BranchChoice {
  const [state, setState] = useState<Omit<BranchChoice, "select">>({
    businessId: null,
    branches: [],
    selectedId: null,
  });

  useEffect(() => {
    setState({ businessId: null, branches: [], selectedId: null });
    if (businessId === null) return;
    let active = true;
    void listActiveBranches(businessId).then(({ data }) => {
      if (!active) return;
      const branches = data ?? [];
      setState((previous) => ({
        businessId,
        branches,
        selectedId: chooseBranch(previous.selectedId, branches),
      }));
    });
    return () => {
      active = false;
    };
  }, [businessId]);

  return {
    ...state,
    select: (selectedId) => setState((previous) => ({ ...previous, selectedId })),
  };
}
