// One small typed function per backend call of the payment-link screen, and the read it declares.
import { FunctionsHttpError } from "@supabase/supabase-js";
import { backend, callProcedure, notConfiguredText, type CallResult } from "../shared/backend.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { paymentRequestRows, type PaymentRequest } from "./answers.ts";
import {
  bodySentence,
  chargeOfAnswer,
  failureSentence,
  type ChargeBody,
  type PaymentCharge,
} from "./rules.ts";

/** One page of the business's charges, newest first: the latest, or those numbered below `before`. */
export function listPaymentRequests(
  businessId: string,
  page: { before: number | null; size: number },
): Promise<CallResult<PaymentRequest[]>> {
  return callProcedure(
    "list_payment_requests",
    {
      target_business_id: businessId,
      target_limit: page.size,
      ...(page.before !== null ? { target_before_number: page.before } : {}),
    },
    paymentRequestRows,
  );
}

export function paymentRequestsOf(businessId: string): PagedDefinition<PaymentRequest, number> {
  return {
    businessId,
    reads: ["payments"],
    key: ["payment-requests"],
    call: (before, size) => listPaymentRequests(businessId, { before, size }),
    cursorOf: (request) => request.entry_number,
  };
}

async function responseSentence(error: unknown): Promise<string> {
  if (!(error instanceof FunctionsHttpError) || !(error.context instanceof Response)) return "";
  try {
    return bodySentence(await error.context.json());
  } catch {
    return "";
  }
}

/** Has the processor make a checkout for the charge: the charge to share, or the sentence to show. */
export async function createPaymentRequest(
  body: ChargeBody,
): Promise<{ charge: PaymentCharge } | { error: string }> {
  if (!backend) return { error: notConfiguredText };
  try {
    const { data, error } = await backend.functions.invoke("create-payment-request", {
      body: { ...body },
    });
    const charge = error ? null : chargeOfAnswer(data as unknown);
    if (charge) return { charge };
    const answerError =
      typeof data === "object" && data !== null ? (data as { error?: unknown }).error : undefined;
    return {
      error: failureSentence({
        answerError,
        responseSentence: await responseSentence(error),
        failureMessage: error instanceof Error ? error.message : "",
      }),
    };
  } catch (thrown) {
    return {
      error: failureSentence({
        answerError: undefined,
        responseSentence: "",
        failureMessage: thrown instanceof Error ? thrown.message : "",
      }),
    };
  }
}
