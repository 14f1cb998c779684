// The shapes of the session area's answers, checked where they enter the interface.
import * as v from "valibot";
import { rowsOf } from "../shared/answers.ts";

export const businessAccessRows = rowsOf(
  v.object({
    business_id: v.string(),
    trade_name: v.string(),
    permission_codes: v.array(v.string()),
  }),
);

export type BusinessAccess = v.InferOutput<typeof businessAccessRows>[number];

export const branchRows = v.array(v.object({ id: v.string(), name: v.string() }));

export type Branch = v.InferOutput<typeof branchRows>[number];

export const branchIdRows = v.array(v.object({ id: v.string() }));
