// The receipt's public address and its e-mail, as the server's procedures answer them.
import * as v from "valibot";
import { callProcedure, type CallResult } from "../shared/backend.ts";

const sharedRow = v.object({
  url: v.string(),
  expires_at: v.string(),
  customer_email: v.nullable(v.string()),
  customer_phone: v.nullable(v.string()),
});
export type SharedReceipt = v.InferOutput<typeof sharedRow>;

export function shareReceipt(saleId: string): Promise<CallResult<SharedReceipt>> {
  return callProcedure("share_sale_receipt", { target_sale_id: saleId }, sharedRow);
}

export function revokeReceipt(saleId: string): Promise<CallResult<{ revoked: boolean }>> {
  return callProcedure(
    "revoke_sale_receipt",
    { target_sale_id: saleId },
    v.object({ revoked: v.boolean() }),
  );
}

export function sendReceipt(
  saleId: string,
  email: string,
): Promise<CallResult<{ url: string; email: string }>> {
  return callProcedure(
    "send_sale_receipt",
    { target_sale_id: saleId, target_email: email },
    v.object({ url: v.string(), email: v.string() }),
  );
}
