// The shapes of the audit answers, checked where they enter the interface.
import * as v from "valibot";
import { maybeText, numeric, rowsOf } from "../shared/answers.ts";

const values = v.nullish(v.record(v.string(), v.unknown()), {});

export const auditEventRows = rowsOf(
  v.object({
    seq: numeric,
    occurred_at: v.string(),
    actor_account_id: maybeText,
    actor_name: v.string(),
    actor_role: v.string(),
    action: v.string(),
    subject_kind: v.string(),
    subject_id: v.string(),
    subject_label: v.string(),
    before: values,
    after: values,
    reason: maybeText,
    hash: v.string(),
  }),
);

export type AuditEvent = v.InferOutput<typeof auditEventRows>[number];

/** The people of the business, for the person filter. */
export const auditPeopleRows = rowsOf(
  v.object({ account_id: v.string(), full_name: v.string(), email: v.string() }),
);

export type AuditPerson = v.InferOutput<typeof auditPeopleRows>[number];
