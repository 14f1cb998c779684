// The shapes of the payment-link answers, checked where they enter the interface.
import * as v from "valibot";
import { maybeText, numeric, rowsOf } from "../shared/answers.ts";

export const paymentRequestRows = rowsOf(
  v.object({
    id: v.string(),
    entry_number: numeric,
    reference: v.string(),
    description: v.string(),
    amount: numeric,
    status: v.string(),
    created_at: v.string(),
    checkout_url: maybeText,
    expires_at: v.string(),
    // Made with the server's test processor: no money moves.
    is_test: v.optional(v.boolean(), false),
  }),
);

export type PaymentRequest = v.InferOutput<typeof paymentRequestRows>[number];

/** What `create-payment-request` answers, or a failed answer's body; only what is read is checked. */
export const chargeAnswer = v.looseObject({
  checkoutUrl: v.optional(v.unknown()),
  reference: v.optional(v.unknown()),
  amount: v.optional(v.unknown()),
  description: v.optional(v.unknown()),
  expiresAt: v.optional(v.unknown()),
  isTest: v.optional(v.unknown()),
  error: v.optional(v.unknown()),
  message: v.optional(v.unknown()),
});
