import { describe, expect, it } from "vitest";
import type { PaymentRequest } from "./answers.ts";
import {
  canShowQr,
  chargeBody,
  chargeOfAnswer,
  chargeOfRow,
  createFailedText,
  failureSentence,
  invalidChargeText,
  statusLook,
  whatsappAddress,
} from "./rules.ts";

const business = "b1";

describe("chargeBody", () => {
  it("sends whole pesos, the trimmed description and a blank e-mail as null", () => {
    expect(
      chargeBody(business, { description: "  Pedido 1042 ", amount: "25000.4", payerEmail: "  " }),
    ).toEqual({
      body: { businessId: business, amount: 25000, description: "Pedido 1042", payerEmail: null },
    });
    expect(
      chargeBody(business, { description: "Seña", amount: "0.5", payerEmail: " a@b.cl " }),
    ).toEqual({
      body: { businessId: business, amount: 1, description: "Seña", payerEmail: "a@b.cl" },
    });
  });

  it.each([
    ["0", "Pedido"],
    ["0.4", "Pedido"],
    ["-3", "Pedido"],
    ["", "Pedido"],
    ["abc", "Pedido"],
    ["1000", "a"],
    ["1000", "   "],
    ["1000", " a "],
  ])("refuses amount %j with description %j", (amount, description) => {
    expect(chargeBody(business, { description, amount, payerEmail: "" })).toEqual({
      error: invalidChargeText,
    });
  });
});

describe("status looks", () => {
  it.each([
    ["pending", "Pendiente", "payment-pending", "clock"],
    ["approved", "Pagado", "payment-approved", "check"],
    ["rejected", "Rechazado", "payment-closed", "cross"],
    ["cancelled", "Cancelado", "payment-closed", "cross"],
    ["expired", "Vencido", "payment-closed", "cross"],
    ["refunded", "", "payment-unknown", "cross"],
  ])("%s reads %j", (status, label, tone, icon) => {
    expect(statusLook(status)).toEqual({ label, tone, icon });
  });
});

const row: PaymentRequest = {
  id: "r1",
  entry_number: 7,
  reference: "COB-000007",
  description: "Pedido 1042",
  amount: 25000,
  status: "pending",
  created_at: "2026-05-02T10:00:00.000Z",
  checkout_url: "http://127.0.0.1:54321/pagos/sandbox/abc",
  expires_at: "2026-05-03T10:00:00.000Z",
  is_test: true,
};

describe("rows and the share dialog", () => {
  it("offers the QR again only for a pending row with an address", () => {
    expect(canShowQr(row)).toBe(true);
    expect(canShowQr({ ...row, status: "approved" })).toBe(false);
    expect(canShowQr({ ...row, status: "expired" })).toBe(false);
    expect(canShowQr({ ...row, checkout_url: null })).toBe(false);
  });

  it("builds the charge of a row", () => {
    expect(chargeOfRow(row)).toEqual({
      reference: "COB-000007",
      amount: 25000,
      description: "Pedido 1042",
      checkoutUrl: row.checkout_url,
      expiresAt: row.expires_at,
      isTest: true,
    });
  });

  it("shares on WhatsApp with the description, the amount and the address", () => {
    const address = whatsappAddress(chargeOfRow(row));
    expect(address.startsWith("https://wa.me/?text=")).toBe(true);
    expect(decodeURIComponent(address.slice("https://wa.me/?text=".length))).toBe(
      "Pedido 1042: paga $25.000 de forma segura aquí: http://127.0.0.1:54321/pagos/sandbox/abc",
    );
    expect(address).not.toContain(" ");
  });
});

describe("creation answers", () => {
  it("takes an answer only with its checkout address", () => {
    expect(
      chargeOfAnswer({
        checkoutUrl: "https://x/pagos/sandbox/a",
        reference: "COB-000001",
        amount: 1500,
        description: "Pan",
        expiresAt: "2026-05-03T10:00:00.000Z",
      }),
    ).toMatchObject({ checkoutUrl: "https://x/pagos/sandbox/a", amount: 1500, isTest: false });
    expect(chargeOfAnswer({ checkoutUrl: "https://x/pagos/sandbox/a", isTest: true })?.isTest).toBe(
      true,
    );
    expect(chargeOfAnswer({ error: "El procesador no respondió." })).toBeNull();
    expect(chargeOfAnswer({ checkoutUrl: "" })).toBeNull();
    expect(chargeOfAnswer("texto")).toBeNull();
  });

  it("says the first sentence it has", () => {
    const none = { answerError: undefined, responseSentence: "", failureMessage: "" };
    expect(failureSentence({ ...none, answerError: "Sin cupo.", responseSentence: "x" })).toBe(
      "Sin cupo.",
    );
    expect(failureSentence({ ...none, responseSentence: "El monto no es válido." })).toBe(
      "El monto no es válido.",
    );
    expect(failureSentence({ ...none, failureMessage: "Failed to fetch" })).toBe("Failed to fetch");
    expect(failureSentence({ ...none, answerError: 42 })).toBe(createFailedText);
    expect(failureSentence(none)).toBe(createFailedText);
  });
});
